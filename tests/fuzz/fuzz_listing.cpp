// libFuzzer target: any bytes as a listing, the way p6bas makes a tape of
// it, and as a tape, the way p6bas lists it. What is made must be a program
// the tape model finds intact, and its listing must make the same bytes
// wherever p6bas does not warn that it will not.
#include "model/listing.h"
#include "model/problems.h"
#include "model/tape.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    for (BasicDialect dialect : {basicN60, basicN66}) {
        std::vector<ListingLine> lines;
        ListingError error{};
        if (!readListing(text, dialect, &lines, &error)) {
            if (error.line < 1 || error.column < 1 || describe(error.problem).empty() || !valuesFit(error.problem))
                std::abort();
            continue;
        }
        long start = textStart(dialect == basicN66 ? 5 : 2);
        std::vector<unsigned char> program = programBytes(lines, start);
        const unsigned char name[6] = {'F', 'U', 'Z', 'Z', 0, 0};
        std::vector<unsigned char> tape = programTape(name, program);
        TapeCheck check = checkTape(tape.data(), tape.size());
        if (!lines.empty() && (check.files.size() != 1 || check.files[0].basic.fault != basicIntact ||
                               check.files[0].basic.lines != static_cast<int>(lines.size())))
            std::abort();
        std::string again;
        for (const ListingLine &line : lines)
            again += listLine(line.number, line.text.data(), line.text.size()) + "\n";
        // Its listing makes the same bytes again, unless p6bas warns that a
        // line of it types back otherwise.
        bool warned = false;
        for (const ListingLine &line : lines)
            warned = warned || line.relists;
        std::vector<ListingLine> remade;
        if (!warned && (!readListing(again, dialect, &remade, &error) || programBytes(remade, start) != program))
            std::abort();
    }
    // As a tape: each line of each file as LIST shows it.
    TapeCheck check = checkTape(data, size);
    for (const FileCheck &file : check.files) {
        std::vector<BasicLineAt> lines;
        walkProgram(data + file.file.data, file.file.stored, file.loader.base, file.file.data, &lines);
        for (const BasicLineAt &line : lines) {
            if (line.text + line.size > file.file.stored)
                std::abort();
            listLine(line.number, data + file.file.data + line.text, line.size);
        }
        shownName(file.name);
    }
    return 0;
}
