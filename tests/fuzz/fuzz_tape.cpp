// libFuzzer target: any bytes as a cassette image, a P6T tape and a WAV
// recording, the way p6check, p6wav and p6auto read them. The sanitizers
// watch every access; the checks below hold the results to what the
// formats allow.
#include "formats/p6t.h"
#include "formats/probe.h"
#include "formats/program.h"
#include "formats/rom.h"
#include "model/problems.h"
#include "model/tape.h"
#include "signal/csave.h"
#include "signal/subcpu.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TapeCheck check = checkTape(data, size);
    // Every problem has words, every kind a name, and every value is one
    // its kind carries.
    auto worded = [](const std::vector<Problem> &problems) {
        for (const Problem &p : problems)
            if (describe(p).empty() || describe(p, wordedAsWarning).empty() ||
                std::string(problemName(p.kind)) == "unknown" || !valuesFit(p))
                std::abort();
    };
    worded(check.problems);
    for (const FileCheck &file : check.files) {
        if (file.file.next > size || file.file.data + file.file.stored > size)
            std::abort();
        if (file.last > topOfMemory)
            std::abort();
        worded(file.problems);
        worded(file.notes);
        FileCheck asked = file;
        askPages(&asked, 1 + data[size - 1] % 4);
        worded(asked.problems);
    }

    P6tFooter footer;
    std::string why;
    if (findP6t(data, size, &footer, &why)) {
        if (footer.offset > size)
            std::abort();
        TapeCheck tape = checkTape(data, footer.offset);
        worded(p6tProblems(footer, tape));
        if (footer.valid) {
            // Only blocks that lie inside the tape may be played.
            WavSettings settings;
            wavDefaults(&settings);
            for (const TapeStretch &piece : p6tStretches(footer))
                if (piece.offset + piece.size > footer.offset && footer.broken.empty())
                    std::abort();
        }
    }

    // The bytes as a cartridge image, and the first file's program made
    // into one: it reads back as what it was made of.
    RomCheck rom = checkRom(data, size);
    worded(romProblems(rom));
    if (!check.files.empty() && check.files[0].file.stored > 0) {
        const FileCheck &first = check.files[0];
        int mode = size > 0 && data[0] % 3 == 0 ? 5 : 2;
        std::vector<unsigned char> image;
        if (romFromProgram(data + first.file.data, first.file.stored, first.name, mode, 1, 0, &image).empty()) {
            RomCheck made = checkRom(image.data(), image.size());
            if (!made.sized || !made.marked || !made.entryInside || !made.ours || made.program.mode != mode ||
                made.program.length != static_cast<long>(first.file.stored) || !romProblems(made).empty())
                std::abort();
        }
    }

    // What the file is, and what p6run and p6rom read of it: a cartridge
    // read from it is judged as p6check judges one.
    FileProbe probe = probeFile("fuzz.rom", data, size);
    if (probe.kind != fileUnknown && probe.evidence.empty())
        std::abort();
    ProgramInput input;
    if (readProgram("fuzz.rom", std::vector<unsigned char>(data, data + size), 0, nullptr, &input).empty()) {
        ProgramVerdict v = judgeProgram(input, 2, 1);
        worded(v.problems);
        worded(v.notes);
        if (input.kind == programRom && v.problems.empty() && !input.rom.entryInside)
            std::abort();
    }

    std::FILE *f = std::tmpfile();
    if (f == nullptr)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::rewind(f);
    WavFormat format;
    DecodedTape decoded;
    decodeWav(f, &format, &decoded, &why);
    std::fclose(f);
    return 0;
}
