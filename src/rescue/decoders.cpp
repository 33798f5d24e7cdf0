/*
 * Looks decoders up by name with a linear scan over one constant table of pointers.
 */
#include "rescue/decoders.h"

#include "rescue/recover.h"
#include "rescue/survey.h"
#include "signal/subcpu.h"

#include <cstring>

const TapeDecoder *const tapeDecoders[] = {&machineDecoder, &rescueDecoder, &surveyDecoder};
// Taken from the array itself, so an added entry is searched too.
const std::size_t tapeDecoderCount = sizeof tapeDecoders / sizeof tapeDecoders[0];

const TapeDecoder *findDecoder(const char *name)
{
    // The match is case-sensitive, and name must not be null.
    for (std::size_t i = 0; i < tapeDecoderCount; i++)
        if (std::strcmp(tapeDecoders[i]->name, name) == 0)
            return tapeDecoders[i];
    return nullptr;
}
