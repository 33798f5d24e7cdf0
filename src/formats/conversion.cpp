/*
 * Gathers what there is to tell about turning a HEX image into a tape, as a list of Problems in
 * the order they are pushed. conversionProblems starts with the loader's notes and the tape name,
 * and stops there when no data was loaded. Otherwise it builds the cassette image with mem2image,
 * runs checkTape over it and passes on selected findings. The mode that belowStart suggests is
 * kept in told, so that the tape check does not repeat the advice.
 */
#include "formats/conversion.h"

#include "formats/cas.h"
#include "model/problems.h"
#include "model/tape.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The lowest and highest address holding a non-zero byte outside the nine
// bytes at 0x0100, or false when there is none.
bool programRange(const HexImage &image, long *low, long *high)
{
    *low = -1;
    // The nine bytes at 0x0100 are left out because mem2image copies them separately from the
    // code. A zero byte looks the same as memory no record wrote, so a program of zeros alone
    // counts as none.
    for (long a = 0; a < 0x10000; a++) {
        if (image.memory[a] == 0 || (a >= 0x0100 && a <= 0x0108))
            continue;
        if (*low < 0)
            *low = a;
        *high = a;
    }
    return *low >= 0;
}

// Nothing lies at or above the mode's start address: where the records
// lie, and the mode they fit.
Problem belowStart(const HexImage &image, int chosen)
{
    Problem p = problemOf(problemCodeBelowStart, 1);
    addNumber(&p, pv::start, static_cast<double>(codeStart(chosen)));
    addNumber(&p, pv::mode, chosen);
    long low, high;
    if (!programRange(image, &low, &high)) {
        addNumber(&p, pv::nineOnly, 1);
        return p;
    }
    // The jump at 0x0103 tells best what the program was built for.
    const unsigned char *memory = image.memory;
    // 0xC3 is the Z80's JP, its target stored low byte first: C3 1B 80 gives 0x801B. Without a
    // jump there, the lowest program byte decides.
    long aim = memory[0x0103] == 0xC3 ? memory[0x0104] | memory[0x0105] << 8 : low;
    addNumber(&p, pv::low, static_cast<double>(low));
    addNumber(&p, pv::high, static_cast<double>(high));
    addNumber(&p, pv::fits, modeOfAddress(aim));
    return p;
}

void hexProblems(const HexImage &image, int chosen, std::vector<Problem> *out)
{
    const HexNotes &notes = image.notes;
    for (const HexNote &note : notes.notes) {
        Problem p = problemOf(note.kind == hexChecksum ? problemHexChecksum
                              : note.kind == hexType   ? problemHexRecordType
                              : note.type < 0 || note.address < 0 ? problemHexInputCut
                                                                  : problemHexRecordCut);
        p.line = note.line;
        p.offset = note.offset;
        addNumber(&p, pv::length, note.length);
        addNumber(&p, pv::address, static_cast<double>(note.address));
        addNumber(&p, pv::type, note.type);
        addNumber(&p, pv::given, note.given);
        addNumber(&p, pv::sum, note.sum);
        // The last address the record covers. reaches is 1 when the record touches 0x0100 to
        // 0x0108 or extends to the code start, the areas mem2image copies: address 0x00F8 with
        // length 16 ends at 0x0107 and counts.
        long end = note.address + note.length - 1;
        addNumber(&p, pv::reaches, (note.address <= 0x0108 && end >= 0x0100) || end >= codeStart(chosen) ? 1 : 0);
        out->push_back(p);
    }
    for (int kind = 0; kind < 3; kind++) {
        // Three notes of a kind are taken as already listed above, so a count of 5 reports 2 more.
        // The limit has to match the loader's.
        if (notes.count[kind] > 3) {
            Problem p = problemOf(problemHexMoreRecords);
            addNumber(&p, pv::count, static_cast<double>(notes.count[kind] - 3));
            addNumber(&p, pv::of, kind);
            out->push_back(p);
        }
    }
    // An input without data gets problemNoDataRecord from the caller instead.
    if (!notes.ended && image.maxAddress > 0) {
        Problem p = problemOf(problemHexNoEndRecord);
        p.line = notes.line;
        out->push_back(p);
    }
}

void nameProblem(const unsigned char name[6], std::vector<Problem> *out)
{
    int odd = 0;
    std::string shown;
    for (int i = 0; i < 6; i++) {
        unsigned char c = name[i];
        // Zero bytes are padding and are not counted as odd.
        if (c != 0 && (c < 0x20 || c > 0x7E)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%s0x%02X", odd == 0 ? "" : " ", c);
            shown += hex;
            odd++;
        }
    }
    if (odd > 0) {
        Problem p = problemOf(problemNameUnprintable);
        addNumber(&p, pv::count, odd);
        addWords(&p, pv::shown, shown);
        out->push_back(p);
    }
}

} // namespace

std::vector<Problem> conversionProblems(const HexImage &image, const unsigned char name[6], const char *longName,
                                        int mode)
{
    std::vector<Problem> out;
    int chosen = isMode(mode) ? mode : defaultMode;
    hexProblems(image, chosen, &out);
    nameProblem(name, &out);
    if (image.maxAddress == 0) {
        out.push_back(problemOf(problemNoDataRecord));
        return out;
    }
    int told = 0;
    // maxAddress is one past the last byte, so even when it equals the start address no code would
    // reach the tape.
    if (image.maxAddress <= codeStart(chosen)) {
        out.push_back(belowStart(image, chosen));
        int fits = static_cast<int>(integerOf(out.back(), pv::fits));
        told = fits != chosen ? fits : 0;
    }
    std::unique_ptr<unsigned char[]> tape(new unsigned char[casImageMax]);
    int length = mem2image(image, name, static_cast<uint8_t>(mode), tape.get());
    TapeCheck check = checkTape(tape.get(), static_cast<std::size_t>(length));
    const FileCheck &c = check.files[0];
    // The missing block explains a want of a jump; a jump to the mode the
    // records were said to fit says nothing new.
    for (const Problem &p : c.problems) {
        // The loop ends at the first finding it passes on, so at most one of these three kinds is
        // reported. With told 5, an entry aimed at mode 5 is skipped and the search goes on; one
        // aimed at mode 1 is reported.
        if (p.kind == problemBlockMissing || p.kind == problemNothingToRun) {
            out.push_back(p);
            break;
        }
        if (p.kind == problemEntryOutside && (told == 0 || integerOf(p, pv::targetMode) != told)) {
            out.push_back(p);
            break;
        }
    }
    // Separate passes over the same findings fix the order of the list, whatever order checkTape
    // left them in.
    for (const Problem &p : c.problems)
        if (p.kind == problemZeroRunInside)
            out.push_back(p);
    if (longName != nullptr) {
        Problem p = problemOf(problemNameCut);
        addWords(&p, pv::givenName, longName);
        // A name that fills all six bytes has no terminator, so its length is counted up to 6 and
        // passed explicitly.
        std::size_t length = 0;
        while (length < 6 && name[length] != 0)
            length++;
        addWords(&p, pv::name, std::string(reinterpret_cast<const char *>(name), length));
        out.push_back(p);
    }
    for (const Problem &p : c.problems)
        if (p.kind == problemPastTop || p.kind == problemTextAreaFull)
            out.push_back(p);
    return out;
}
