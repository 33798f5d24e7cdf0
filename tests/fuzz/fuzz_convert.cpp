// libFuzzer target: any bytes as a HEX file and as a symbol file, then the cassette image written
// from whatever they loaded, once from the file and once from the bytes in
// memory. The sanitizers watch every access; the checks below hold the
// loader's end address and the writer's file length to what the documented
// layout allows, and the two loads to each other.
#include "formats/cas.h"
#include "formats/hex.h"
#include "formats/rom.h"
#include "formats/symbols.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

std::string scratchPath(const char *what)
{
    const char *tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/p6tape-fuzz-" +
           std::to_string(getpid()) + "-" + what;
}

const std::string inPath = scratchPath("in.hex");
const std::string outPath = scratchPath("out.cas");

void removeScratch()
{
    std::remove(inPath.c_str());
    std::remove(outPath.c_str());
}

const int registered = std::atexit(removeScratch);

long fileSize(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return -1;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    return size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::FILE *in = std::fopen(inPath.c_str(), "wb");
    if (registered != 0 || in == nullptr || std::fwrite(data, 1, size, in) != size || std::fclose(in) != 0)
        std::abort();

    static std::unique_ptr<HexImage> image(new HexImage), again(new HexImage);
    int error = 0;
    if (hex2mem(image.get(), inPath.c_str(), &error) != hexLoaded)
        std::abort();
    if (image->maxAddress < 0 || image->maxAddress > 0xFFFF + 255)
        std::abort();
    hexLoad(again.get(), data, size);
    if (again->maxAddress != image->maxAddress || std::memcmp(again->memory, image->memory, 0x10000) != 0 ||
        again->notes.notes.size() != image->notes.notes.size())
        std::abort();
    for (std::size_t i = 0; i < image->notes.notes.size(); i++)
        if (again->notes.notes[i].line != image->notes.notes[i].line || image->notes.notes[i].line < 1)
            std::abort();

    // The same bytes as a symbol file: every name read is one the text
    // holds, and the nearest names are names of the file.
    std::vector<Symbol> symbols;
    std::string why;
    if (readSymbols(data, size, &symbols, &why)) {
        for (const Symbol &s : symbols)
            if (s.name.empty() || s.value < 0 || s.value > 0xFFFFFFFFL ||
                findSymbol(symbols, s.name) == nullptr)
                std::abort();
        for (const std::string &near : nearestSymbols(symbols, "_result", 3))
            if (findSymbol(symbols, near) == nullptr)
                std::abort();
    } else if (why.empty() || !symbols.empty()) {
        std::abort();
    }

    // The image as code for a cartridge: where one is made, it is what
    // BASIC calls.
    std::vector<unsigned char> rom;
    if (romFromCode(*image, hexLowestAddress(data, size), "fuzz", 0, &rom).empty()) {
        RomCheck c = checkRom(rom.data(), rom.size());
        if (!c.sized || !c.marked || !c.entryInside || std::memcmp(rom.data(), image->memory + 0x4000, 4) != 0)
            std::abort();
    }

    static const uint8_t modes[] = {1, 2, 5};
    static const int32_t starts[] = {0xC41B, 0x841B, 0x801B};
    int which = size > 0 ? data[0] % 3 : 1;
    const unsigned char name[6] = {'F', 'U', 'Z', 'Z', 0, 0};
    if (mem2cas(*image, outPath.c_str(), name, modes[which], &error) != casWritten)
        std::abort();

    int32_t end = image->maxAddress < 0x10000 ? image->maxAddress : 0x10000;
    long expected = 54 + (end > starts[which] ? end - starts[which] : 0);
    if (fileSize(outPath) != expected)
        std::abort();
    return 0;
}
