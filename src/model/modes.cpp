#include "model/modes.h"

namespace {

// Mode 1 is the 16 KiB machine, which has two pages only. Modes 1 and 2
// put each page below the one before and end the text area above it; mode
// 5 keeps its pages below the text, which ends at the same place for every
// answer, and a third and a fourth page move the text up (measured in MAME:
// 0x8001, 0x8001, 0x8801, 0xC801).
const BasicMode modes[] = {
    {1, "a 16 KiB PC-6001, or a mkII (or later) in mode 1", 0xC400, 0xC41B, 2,
     {0xC401, 0xC401, -1, -1}, {0xF9FF, 0xDFFF, -1, -1}},
    {2, "PC-6001 with 32 KiB, or mkII in mode 2", 0x8400, 0x841B, 4,
     {0x8401, 0x8401, 0x8401, 0x8401}, {0xF9FF, 0xDFFF, 0xBFFF, 0x9FFF}},
    {5, "PC-6001mkII or later in mode 5 (N66-BASIC)", 0x8000, 0x801B, 4,
     {0x8001, 0x8001, 0x8801, 0xC801}, {0xF9D1, 0xF9D1, 0xF9D1, 0xF9D1}},
};

} // namespace

const BasicMode *basicMode(int mode)
{
    for (const BasicMode &m : modes)
        if (m.mode == mode)
            return &m;
    return nullptr;
}

int modeOfBase(long base)
{
    for (const BasicMode &m : modes)
        if (m.base == base)
            return m.mode;
    return 0;
}

bool pagesFit(int mode, int pages)
{
    const BasicMode *m = basicMode(mode);
    return m != nullptr && pages >= 1 && pages <= m->pages;
}

std::string pagesFault(int mode, int pages)
{
    if (pagesFit(mode, pages))
        return "";
    if (pages < 1 || pages > mostPages)
        return "the pages must be 1 to " + std::to_string(mostPages) + ", not " + std::to_string(pages);
    const BasicMode *m = basicMode(mode);
    if (m == nullptr)
        return "mode " + std::to_string(mode) + " is not one the family runs: 1, 2 or 5";
    return "mode " + std::to_string(mode) + " has only 1 or " + std::to_string(m->pages) + " pages, not " +
           std::to_string(pages);
}
