#include "formats/program.h"

#include "formats/cas.h"
#include "formats/wavread.h"
#include "model/tape.h"

std::string readProgram(const char *path, const std::vector<unsigned char> &bytes, int mode, const char *name,
                        ProgramInput *out)
{
    out->tape.clear();
    out->hex.reset();
    if (looksLikeRom(bytes.data(), bytes.size())) {
        out->kind = programRom;
        out->rom = checkRom(bytes.data(), bytes.size());
        out->tape = bytes;
        return "";
    }
    std::string why;
    if (findP6t(bytes.data(), bytes.size(), &out->footer, &why)) {
        if (!out->footer.valid)
            return std::string(path) + ": " + why;
        out->kind = programP6t;
        out->tape.assign(bytes.begin(), bytes.begin() + static_cast<long>(out->footer.offset));
        return "";
    }
    if (findHeader(bytes.data(), bytes.size()) < bytes.size()) {
        out->kind = programCas;
        out->tape = bytes;
        return "";
    }
    if (looksLikeWav(bytes.data(), bytes.size()))
        return recordingNotTape(path);
    if (!looksLikeHex(bytes.data(), bytes.size()))
        return std::string(path) + " is neither a cassette image, a P6T tape, an Intel HEX file nor a cartridge image";
    out->kind = programHex;
    out->hex.reset(new HexImage);
    hexLoad(out->hex.get(), bytes.data(), bytes.size());
    out->lowest = hexLowestAddress(bytes.data(), bytes.size());
    unsigned char tapeName[tapeNameLength] = {0};
    for (std::size_t i = 0; name != nullptr && i < tapeNameLength && name[i] != '\0'; i++)
        tapeName[i] = static_cast<unsigned char>(name[i]);
    out->tape.resize(casImageMax);
    int length = mem2image(*out->hex, tapeName, static_cast<uint8_t>(mode != 0 ? mode : defaultMode), out->tape.data());
    out->tape.resize(static_cast<std::size_t>(length));
    return "";
}
