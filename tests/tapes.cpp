// The tapes the tests' generator records: a fixed one of two files, and
// one drawn from each seed, with how p6wav was asked to play it.
#include "degrade.h"

#include "noise.h"

#include <string>

// The noise has a fixed seed, so equal arguments give the same tape byte for byte. A code of 0 or
// no lines still leaves both files with their headers and closing zeros.
std::vector<unsigned char> testTape(std::size_t code, int lines)
{
    std::vector<unsigned char> tape;
    auto add = [&](std::initializer_list<int> bytes) {
        for (int b : bytes)
            tape.push_back(static_cast<unsigned char>(b));
    };
    // A program in mode 2: its loader line, a jump at the entry, the code.
    tape.assign(10, 0xD3);
    add({'G', 'A', 'M', 'E', 0, 0});
    add({0x0D, 0x84, 0x0A, 0x00, 0xA5, '&', 'H', '8', '4', '1', '2', 0x00, 0x00, 0x00});
    add({0x00, 0x00, 0x00, 0xC3, 0x1B, 0x84, 0x00, 0x00, 0x00, 0xC9, 0x00, 0x00});
    Noise noise(7);
    for (std::size_t i = 0; i < code; i++)
        tape.push_back(static_cast<unsigned char>(noise.uniform() * 256));
    tape.insert(tape.end(), 12, 0x00);
    // A BASIC program: lines of PRINT and text, linked from 0x8401.
    tape.insert(tape.end(), 10, 0xD3);
    add({'B', 'A', 'S', 'I', 'C', 0});
    unsigned address = 0x8401;
    for (int n = 1; n <= lines; n++) {
        std::string text = "\"LINE " + std::to_string(10 * n) + " ";
        for (int k = 0; k < 8 + n % 13; k++)
            text += static_cast<char>('A' + (n * 7 + k * 3) % 26);
        text += '"';
        unsigned next = address + 4 + 2 + static_cast<unsigned>(text.size()) + 1;
        add({static_cast<int>(next & 0xFF), static_cast<int>(next >> 8), (10 * n) & 0xFF, (10 * n) >> 8, 0x91, ' '});
        tape.insert(tape.end(), text.begin(), text.end());
        tape.push_back(0x00);
        address = next;
    }
    // The last line's link points at the first of these zeros, which therefore stand where another
    // link would.
    tape.insert(tape.end(), 12, 0x00);
    return tape;
}

namespace {

// Appends a file's header: ten 0xD3 and the name, padded with zeros.
void header(std::vector<unsigned char> *tape, const std::string &name)
{
    tape->insert(tape->end(), 10, 0xD3);
    // A name longer than six characters is cut, so the header keeps its 16 bytes.
    for (std::size_t i = 0; i < 6; i++)
        tape->push_back(i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
}

std::string randomName(Noise *noise)
{
    std::string name;
    int length = 1 + static_cast<int>(6 * noise->uniform());
    for (int i = 0; i < length; i++)
        name += static_cast<char>('A' + static_cast<int>(26 * noise->uniform()));
    return name;
}

// Machine code behind p6tape's loader line, for the mode whose base is given.
void codeFile(std::vector<unsigned char> *tape, unsigned base, Noise *noise)
{
    header(tape, randomName(noise));
    // The loader below is 26 bytes long and loads from base + 1, so the code behind it starts at
    // base + 0x1B, for example 0xC41B for 0xC400.
    unsigned start = base + 0x1B;
    // A base other than the three that randomTape draws from would get page "84", which would not
    // agree with its jump.
    const char *page = base == 0xC400 ? "C4" : base == 0x8000 ? "80" : "84";
    const int loader[] = {0x0D, 0x84, 0x0A, 0x00, 0xA5, '&', 'H', page[0], page[1], '1', '2', 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0xC3, static_cast<int>(start & 0xFF), static_cast<int>(start >> 8),
                          0x00, 0x00, 0x00, 0xC9, 0x00, 0x00};
    for (int b : loader)
        tape->push_back(static_cast<unsigned char>(b));
    // Code has its share of zeros and of some bytes it likes, but never
    // ten zeros in a row.
    auto length = static_cast<std::size_t>(20 + 1500 * noise->uniform() * noise->uniform());
    int zeros = 0;
    for (std::size_t i = 0; i < length; i++) {
        double u = noise->uniform();
        // The last case draws a second number, so the draws used per byte vary; changing a
        // threshold here changes the rest of the seed's tape as well.
        int b = u < 0.15 ? 0 : u < 0.25 ? 0xFF : u < 0.3 ? 0xC9 : static_cast<int>(256 * noise->uniform());
        zeros = b == 0 ? zeros + 1 : 0;
        // The ninth zero in a row is turned into a 1, so a run inside the code has at most eight.
        // The count uses the final value of b, as the last case above can give a zero too.
        if (zeros == 9) {
            b = 1;
            zeros = 0;
        }
        tape->push_back(static_cast<unsigned char>(b));
    }
    tape->insert(tape->end(), 12, 0x00);
}

// A BASIC program linked from base + 1: lines of statements and text.
void basicFile(std::vector<unsigned char> *tape, unsigned base, Noise *noise)
{
    header(tape, randomName(noise));
    static const int tokens[] = {0x91, 0x8E, 0x81, 0x82, 0x83, 0x84, 0x88, 0x8B, 0x8C, 0x90, 0x94, 0xA5};
    unsigned address = base + 1;
    int lines = 2 + static_cast<int>(60 * noise->uniform() * noise->uniform());
    unsigned number = 0;
    for (int n = 0; n < lines; n++) {
        number += 1 + static_cast<unsigned>(20 * noise->uniform());
        std::vector<unsigned char> text;
        int parts = 1 + static_cast<int>(4 * noise->uniform());
        for (int k = 0; k < parts; k++) {
            // The index stays within the twelve tokens as long as uniform returns less than 1.
            text.push_back(static_cast<unsigned char>(tokens[static_cast<int>(12 * noise->uniform())]));
            int chars = static_cast<int>(20 * noise->uniform());
            for (int c = 0; c < chars; c++)
                text.push_back(static_cast<unsigned char>(0x20 + static_cast<int>(0x5F * noise->uniform())));
            if (k + 1 < parts)
                text.push_back(':');
        }
        unsigned next = address + 4 + static_cast<unsigned>(text.size()) + 1;
        for (unsigned b : {next & 0xFF, next >> 8, number & 0xFF, number >> 8})
            tape->push_back(static_cast<unsigned char>(b));
        tape->insert(tape->end(), text.begin(), text.end());
        tape->push_back(0x00);
        address = next;
    }
    tape->insert(tape->end(), 12, 0x00);
}

} // namespace

// The tape depends on the seed alone. Base, file count and files draw from one noise in turn, so
// an added draw shifts whatever follows it. All files of a tape share one base.
std::vector<unsigned char> randomTape(unsigned seed)
{
    Noise noise(seed * 7919u + 13);
    static const unsigned bases[] = {0xC400, 0x8400, 0x8000};
    unsigned base = bases[static_cast<int>(3 * noise.uniform())];
    std::vector<unsigned char> tape;
    int files = 1 + static_cast<int>(3 * noise.uniform());
    for (int f = 0; f < files; f++) {
        if (noise.uniform() < 0.5)
            codeFile(&tape, base, &noise);
        else
            basicFile(&tape, base, &noise);
    }
    return tape;
}

Playing randomPlaying(unsigned seed)
{
    Noise noise(seed * 104729u + 7);
    static const long rates[] = {44100, 48000, 22050, 11025};
    Playing p;
    p.rate = rates[noise.uniform() < 0.7 ? static_cast<int>(2 * noise.uniform()) : 2 + static_cast<int>(2 * noise.uniform())];
    p.bits = noise.uniform() < 0.8 ? 16 : 8;
    p.sine = noise.uniform() < 0.3;
    p.leader = 1 + 2.5 * noise.uniform();
    static const int stops[] = {2, 3, 3, 3, 4};
    p.stopBits = stops[static_cast<int>(5 * noise.uniform())];
    // Half the recordings are a real machine's, whose timing p6wav's does
    // not have.
    if (Noise(seed * 31u + 5).uniform() < 0.5)
        p.timing = machineTiming(seed);
    return p;
}

