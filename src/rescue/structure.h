// What the shape of a tape tells about the bytes read from it, where the
// format itself has no checksum: a header is ten 0xD3 and a name, a
// loader line has its fixed bytes, a BASIC program's links point just past
// each line and its numbers rise. A byte that breaks such a rule is never
// trusted, however clear it sounded; and what comes before any header is
// no file that CLOAD would read.
#ifndef P6TAPE_RESCUE_STRUCTURE_H
#define P6TAPE_RESCUE_STRUCTURE_H

#include "rescue/recover.h"

#include <vector>

// Whether a block begins as a file's header does: most of its first ten
// bytes are 0xD3.
bool looksLikeHeader(const HeardBlock &block);

// Doubts every byte of the blocks that breaks a rule of the tape's shape.
void doubtByStructure(std::vector<HeardBlock> *blocks);

// Drops the blocks that come before the first header, and gives them: a
// recording that holds no header (one played backwards, say) holds no tape,
// and one that starts inside a file holds only the end of its data.
std::vector<HeardBlock> dropHeaderless(std::vector<HeardBlock> *blocks);

#endif
