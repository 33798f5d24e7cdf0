/*
 * Turns a file's bytes into one ProgramInput whatever its format, then judges whether the program
 * would start. The kind from probeFile picks the path: cartridge images and tapes are taken nearly
 * as they stand, while HEX is loaded into memory first and becomes either a cartridge image or a
 * cassette image. The kind set here then decides which checks judgeProgram runs, so it needs an
 * input that readProgram filled and returned an empty string for.
 */
#include "formats/program.h"

#include "formats/cas.h"
#include "formats/probe.h"
#include "model/problems.h"
#include "model/tape.h"

std::string readProgram(const char *path, const std::vector<unsigned char> &bytes, int mode, const char *name,
                        ProgramInput *out)
{
    out->tape.clear();
    out->hex.reset();
    FileProbe probe = probeFile(path, bytes.data(), bytes.size());
    std::string why;
    switch (probe.kind) {
    case fileRom:
        out->kind = programRom;
        // The check sees the file's own length, while tape gets the padded window: a 5000-byte
        // image keeps rom.size 5000 but yields 8192 bytes of tape.
        out->rom = checkRom(bytes.data(), bytes.size());
        out->tape = romAsHeld(bytes);
        return "";
    case fileP6t:
        findP6t(bytes.data(), bytes.size(), &out->footer, &why);
        if (!out->footer.valid)
            return std::string(path) + ": " + why;
        out->kind = programP6t;
        out->tape.assign(bytes.begin(), bytes.begin() + static_cast<long>(out->footer.offset));
        return "";
    case fileCas:
        out->kind = programCas;
        out->tape = bytes;
        return "";
    // The one case that leaves the switch; the others return.
    case fileHex:
        break;
    case fileWav:
    case fileListing:
        return notTaken(path, probe, "a tape, a cartridge image or an Intel HEX file");
    case fileUnknown:
        return std::string(path) + " is neither a cassette image, a P6T tape, an Intel HEX file nor a cartridge image";
    }
    out->hex.reset(new HexImage);
    hexLoad(out->hex.get(), bytes.data(), bytes.size());
    out->lowest = hexLowestAddress(bytes.data(), bytes.size());
    if (isCartridgeCode(*out->hex, out->lowest)) {
        out->kind = programRom;
        // Size 0 picks the window from the code's end: code ending below 0x6000 gives 8 KiB,
        // anything longer 16.
        cartridgeOfCode(*out->hex, 0, &out->tape);
        out->rom = checkRom(out->tape.data(), out->tape.size());
        return "";
    }
    out->kind = programHex;
    unsigned char tapeName[tapeNameLength] = {0};
    for (std::size_t i = 0; name != nullptr && i < tapeNameLength && name[i] != '\0'; i++)
        tapeName[i] = static_cast<unsigned char>(name[i]);
    // mem2image writes into this buffer, so it is given its full size first and cut to the length
    // returned.
    out->tape.resize(casImageMax);
    int length = mem2image(*out->hex, tapeName, static_cast<uint8_t>(mode != 0 ? mode : defaultMode), out->tape.data());
    out->tape.resize(static_cast<std::size_t>(length));
    return "";
}

std::string romVerdict(std::size_t problems)
{
    return problems == 0 ? "will start"
                         : "will NOT start (" + counted(static_cast<long>(problems), "problem", "problems") + ")";
}

ProgramVerdict judgeProgram(const ProgramInput &input, int mode, int pages)
{
    ProgramVerdict v;
    if (input.kind == programRom) {
        // Notes stay out of the count, so an image with notes alone still "will start".
        for (const Problem &p : romProblems(input.rom))
            (isNote(p.kind) ? v.notes : v.problems).push_back(p);
        v.sentence = romVerdict(v.problems.size());
        return v;
    }
    TapeCheck run = checkRun(input.tape.data(), input.tape.size(), mode, pages);
    v.problems = allProblems(run);
    if (input.kind == programP6t && input.footer.valid) {
        // The footer is held against the tape as read in the footer's own mode, not the caller's;
        // an invalid mode becomes 0.
        std::vector<Problem> footer = p6tProblems(input.footer, checkTape(input.tape.data(), input.tape.size(),
                                                                          isMode(input.footer.mode) ? input.footer.mode : 0));
        v.problems.insert(v.problems.end(), footer.begin(), footer.end());
    }
    v.sentence = verdictSentence(static_cast<int>(v.problems.size()), startKnown(run));
    return v;
}
