#include "formats/rom.h"

#include "model/tape.h"
#include "model/workarea.h"

#include <cstdio>
#include <cstring>

namespace {

// Where BASIC keeps what the start-up uses: entry points that N60-BASIC
// documents and both compatible BASICs keep, and its work area (what
// p6run reads as well is in model/workarea.h).
const long okText = 0x0390;    // "Ok", CR, LF
const long blinkStar = 0x1B2A; // CLOAD's asterisk, called for each zero stored
const long foundText = 0x2576; // "Found:"
const long putName = 0x2583;   // prints HL, then the file name, then a line end
const long newLineIfNeeded = 0x272D;
const long putString = 0x30CF;
const long serialBuffer = 0xFBF9;   // 64 bytes no one uses without RS-232C
const long portF0 = 0xFE64;         // the mkII's memory map as its BASIC keeps it
const long restoreBank = 0xFE98;    // sets that map again, and enables interrupts
const long fileName = 0xFED1;
const long programAddress = 0xFF4E; // the mkII's BASIC takes a mode-1 below 5 here as chosen
const long variables = 0xFF56;
const long editHook = 0xFF93;       // called as BASIC enters its edit loop
const long changeShown = 0x13ED, changeActive = 0x140C, clearScreen = 0x1DFB; // CHGDSP, CHGACT, CLS

// Where our start-up keeps what p6check and p6run read back.
const char signature[] = "p6rom";
const long descriptor = romBase + 4, startUp = romBase + 0x20;

// Z80 code assembled as it is written, at its address.
struct Code {
    long org;
    std::vector<unsigned char> bytes;
    long here() const { return org + static_cast<long>(bytes.size()); }
    void op(std::initializer_list<int> b)
    {
        for (int x : b)
            bytes.push_back(static_cast<unsigned char>(x));
    }
    void word(long w) { op({static_cast<int>(w & 0xFF), static_cast<int>((w >> 8) & 0xFF)}); }
    void ldHl(long w) { op({0x21}); word(w); }
    void ldDe(long w) { op({0x11}); word(w); }
    void ldBc(long w) { op({0x01}); word(w); }
    void ldA(int v) { op({0x3E, v & 0xFF}); }
    void storeA(long at) { op({0x32}); word(at); }
    void storeHl(long at) { op({0x22}); word(at); }
    void call(long at) { op({0xCD}); word(at); }
    void jump(long at) { op({0xC3}); word(at); }
    void copy() { op({0xED, 0xB0}); } // LDIR
    void text(const char *s, bool terminated)
    {
        for (; *s != '\0'; s++)
            op({static_cast<unsigned char>(*s)});
        if (terminated)
            op({0});
    }
};

// What runs at BASIC's first Ok, at base: the program put where CLOAD
// puts it (from image; 0 where it is in place already), then what CLOAD
// and RUN typed at that Ok would print and set.
std::vector<unsigned char> hookCode(long base, long image, long text, long length, const unsigned char name[6],
                                    long zeros)
{
    // Laid twice: the first time to learn where the data after the code go.
    Code c{base, {}};
    long named = base;
    for (int pass = 0; pass < 2; pass++) {
        c.bytes.clear();
        long cload = named + 6, run = cload + 8, end = run + 5;
        c.ldA(0xC9); // once only, and the hook as BASIC left it
        c.storeA(editHook);
        c.ldHl(0);
        c.storeHl(editHook + 1);
        if (image != 0) {
            c.ldHl(image);
            c.ldDe(text);
            c.ldBc(length);
            c.copy();
        }
        c.ldHl(named);
        c.ldDe(fileName);
        c.ldBc(6);
        c.copy();
        c.call(newLineIfNeeded);
        c.ldHl(okText);
        c.call(putString);
        c.ldHl(cload);
        c.call(putString);
        c.ldHl(foundText);
        c.call(putName);
        // The asterisk ends as an odd or even count of zeros leaves it.
        c.op({0x06, zeros % 2 == 1 ? 1 : 2}); // ld b, n
        c.call(blinkStar);                    // blink: call BLNKAST
        c.op({0x10, 0xFB});                   // djnz blink
        c.ldHl(text + length);
        c.storeHl(variables);
        c.ldHl(okText);
        c.call(putString);
        c.ldHl(run);
        c.call(putString);
        c.ldHl(end + 1); // RUN's statement ends at the zero there
        c.jump(basicAt::runCommand);
        named = c.here();
    }
    for (int i = 0; i < 6; i++)
        c.op({name[i]});
    c.text("CLOAD\r\n", true);
    c.text("RUN\r\n", false);
    c.op({0, 0});
    return c.bytes;
}

long word(const unsigned char *b) { return b[0] | (b[1] << 8); }

std::string hex4(long v)
{
    char t[16];
    std::snprintf(t, sizeof t, "0x%04lX", v);
    return t;
}

} // namespace

// "AB", which BASIC calls, or "CD", which the mkII calls too.
static bool isMark(unsigned char a, unsigned char b)
{
    return (a == 'A' && b == 'B') || (a == 'C' && b == 'D');
}

RomCheck checkRom(const unsigned char *bytes, std::size_t size)
{
    RomCheck c{};
    c.size = size;
    c.sized = size == romSmall || size == romLarge;
    if (size >= 4) {
        c.marked = isMark(bytes[0], bytes[1]);
        c.mark[0] = static_cast<char>(bytes[0]);
        c.mark[1] = static_cast<char>(bytes[1]);
        c.entry = word(bytes + 2);
        c.entryInside = c.entry >= romBase + 4 && c.entry < romBase + static_cast<long>(size);
    }
    std::size_t at = static_cast<std::size_t>(descriptor - romBase);
    if (size >= at + 18 && std::memcmp(bytes + at, signature, 5) == 0 && bytes[at + 5] == 1) {
        RomProgram &p = c.program;
        p.mode = bytes[at + 6];
        p.pages = bytes[at + 7];
        p.text = word(bytes + at + 8);
        p.length = word(bytes + at + 10);
        std::memcpy(p.name, bytes + at + 12, 6);
        c.ours = pagesFit(p.mode, p.pages);
    }
    return c;
}

std::vector<Problem> romProblems(const RomCheck &rom)
{
    std::vector<Problem> out;
    if (rom.size < 4 || rom.size > romLarge) {
        Problem p = problemOf(problemRomSize);
        addNumber(&p, pv::size, static_cast<double>(rom.size));
        out.push_back(p);
    } else if (!rom.sized) {
        // As authors make them: the machine reads what an EPROM holds past
        // what was burned.
        Problem p = problemOf(noteRomUnpadded);
        addNumber(&p, pv::size, static_cast<double>(rom.size));
        addNumber(&p, pv::window, static_cast<double>(romWindow(rom.size)));
        out.push_back(p);
    }
    if (!rom.marked) {
        out.push_back(problemOf(problemRomUnmarked));
    } else {
        if (!rom.entryInside) {
            Problem p = problemOf(problemRomEntryOutside);
            addNumber(&p, pv::entry, static_cast<double>(rom.entry));
            addNumber(&p, pv::last, static_cast<double>(romBase + static_cast<long>(rom.size) - 1));
            out.push_back(p);
        }
        if (rom.mark[0] == 'C' && !(rom.ours && rom.program.mode == 5))
            out.push_back(problemOf(noteRomMkiiOnly));
    }
    return out;
}

std::size_t romWindow(std::size_t size)
{
    return size <= romSmall ? romSmall : romLarge;
}

std::vector<unsigned char> romAsHeld(const std::vector<unsigned char> &image)
{
    std::vector<unsigned char> held = image;
    if (held.size() <= romLarge)
        held.resize(romWindow(held.size()), 0xFF);
    return held;
}

std::string romNeeds(const RomCheck &rom)
{
    if (!rom.ours)
        return rom.mark[0] == 'C' ? "a PC-6001mkII" : "a PC-6001 or a mkII, with what memory its code uses";
    switch (rom.program.mode) {
    case 1:
        // The mkII starts an "AB" cartridge in mode 1, past its menu.
        return "a PC-6001 with 16 KiB, or a mkII (mode 1)";
    case 2:
        return "a PC-6001 with 32 KiB (mode 2)";
    default:
        return "a PC-6001mkII (mode 5)";
    }
}

std::string romFromCode(const HexImage &image, long lowest, const char *name, std::size_t size,
                        std::vector<unsigned char> *out)
{
    std::string file(name);
    if (image.maxAddress <= lowest)
        return file + " holds no bytes";
    long low = lowest, high = image.maxAddress - 1;
    if (low < romBase || high >= romBase + static_cast<long>(romLarge))
        return file + " has bytes at " + hex4(low < romBase ? low : high) +
               ", outside the cartridge's 0x4000-0x7FFF: assemble the code for 0x4000 (org 4000h), or "
               "give a program for RAM with -1, -2 or -5";
    if (size == 0)
        size = high < romBase + static_cast<long>(romSmall) ? romSmall : romLarge;
    if (high >= romBase + static_cast<long>(size))
        return file + " has bytes up to " + hex4(high) + ", past the 8 KiB image's end at 0x5FFF: give -s 16";
    const unsigned char *m = image.memory + romBase;
    if (m[0] != 'A' || m[1] != 'B')
        return file + " does not start with \"AB\" at 0x4000, which BASIC looks for to call a cartridge: "
                      "begin the code with db \"AB\" and the address to call (dw start)";
    long entry = word(m + 2);
    if (entry < romBase + 4 || entry >= romBase + static_cast<long>(size))
        return file + " gives " + hex4(entry) + " at 0x4002 as the address to call, outside the image's code (" +
               hex4(romBase + 4) + "-" + hex4(romBase + static_cast<long>(size) - 1) + ")";
    cartridgeOfCode(image, size, out);
    return "";
}

bool isCartridgeCode(const HexImage &image, long lowest)
{
    return lowest >= romBase && image.maxAddress > lowest && image.maxAddress <= romBase + static_cast<long>(romLarge) &&
           isMark(image.memory[romBase], image.memory[romBase + 1]);
}

void cartridgeOfCode(const HexImage &image, std::size_t size, std::vector<unsigned char> *out)
{
    if (size == 0)
        size = image.maxAddress <= romBase + static_cast<long>(romSmall) ? romSmall : romLarge;
    const unsigned char *m = image.memory + romBase;
    out->assign(m, m + size);
    // Past the code, an EPROM holds what it held unburnt.
    for (long a = image.maxAddress; a < romBase + static_cast<long>(size); a++)
        (*out)[static_cast<std::size_t>(a - romBase)] = 0xFF;
}

std::string romFromProgram(const unsigned char *text, std::size_t length, const unsigned char name[6], int mode,
                           int pages, std::size_t size, std::vector<unsigned char> *out)
{
    long start = basicTextStart(mode, pages);
    std::vector<unsigned char> stored(text, text + length);
    // CLOAD relinks the text for where it lands, as BASIC links its lines:
    // so is it here.
    {
        std::size_t at = 0;
        while (at + 4 <= stored.size() && (stored[at] != 0 || stored[at + 1] != 0)) {
            std::size_t end = at + 4;
            while (end < stored.size() && stored[end] != 0)
                end++;
            long next = start + static_cast<long>(end + 1);
            stored[at] = static_cast<unsigned char>(next);
            stored[at + 1] = static_cast<unsigned char>(next >> 8);
            at = end + 1;
        }
    }
    long zeros = 0;
    for (unsigned char b : stored)
        zeros += b == 0;
    if (start + static_cast<long>(length) + 0x100 > textEnd(mode, pages))
        return "the program ends at " + hex4(start + static_cast<long>(length) - 1) +
               ", which leaves no room below BASIC's stack";

    // The image: the mark and the address to call, what p6check and p6run
    // read back, the entry, the program's bytes, then what runs at Ok. In
    // modes 1 and 2 that runs from here; in mode 5 the cartridge is not
    // seen there, so a few bytes in RAM bring it in, copy the program and
    // what follows it into RAM, and go on there.
    Code c{romBase, {}};
    long imageAt = startUp;
    std::vector<unsigned char> hook, bring;
    for (int pass = 0; pass < 3; pass++) {
        c.bytes.clear();
        c.text(mode == 5 ? "CD" : "AB", false);
        c.word(startUp);
        c.text(signature, false);
        c.op({1, mode, pages});
        c.word(start);
        c.word(static_cast<long>(length));
        for (int i = 0; i < 6; i++)
            c.op({name[i]});
        while (c.here() < startUp)
            c.op({0xFF});
        long hookRom = imageAt + static_cast<long>(length);
        long ramHook = start + static_cast<long>(length);
        if (mode == 5) {
            hook = hookCode(ramHook, 0, start, static_cast<long>(length), name, zeros);
            Code b{serialBuffer, {}};
            b.op({0xF3});                   // di
            b.op({0x3A}); b.word(portF0);   // ld a,(PORTF0H)
            b.op({0xE6, 0x0F, 0xF6, 0x70}); // and 0Fh: or 70h: the cartridge at 0x4000
            b.op({0xD3, 0xF0});             // out (0F0h),a
            b.ldHl(imageAt);
            b.ldDe(start);
            b.ldBc(static_cast<long>(length + hook.size()));
            b.copy();
            b.call(restoreBank);
            b.jump(ramHook);
            bring = b.bytes;
            // The mkII calls a "CD" cartridge, then shows its menu, which
            // BASIC passes over with a mode chosen here.
            c.ldA(4);
            c.storeA(programAddress);
            c.ldHl(hookRom + static_cast<long>(hook.size()));
            c.ldDe(serialBuffer);
            c.ldBc(static_cast<long>(bring.size()));
            c.copy();
        } else {
            hook = hookCode(hookRom, imageAt, start, static_cast<long>(length), name, zeros);
        }
        if (mode == 1) {
            // The mkII calls an "AB" cartridge with its screen at 0x8000;
            // its menu's mode 1 puts it at 0xC000, clears both pages and
            // shows the first: so does this, as the menu does it.
            c.ldA(0xC0);
            c.storeA(basicAt::screenHigh);
            c.op({0x06, 2});                 // ld b,2
            c.op({0xC5, 0x78, 0x3D});        // page: push bc: ld a,b: dec a
            c.call(changeActive);
            c.call(clearScreen);
            c.op({0xC1, 0x10, 0xF4});        // pop bc: djnz page
            c.op({0xAF});                    // xor a
            c.call(changeShown);
        }
        c.ldA(0xC3);
        c.storeA(editHook);
        c.ldHl(mode == 5 ? serialBuffer : hookRom);
        c.storeHl(editHook + 1);
        // The answer to "How Many Pages?", waiting in the key buffer.
        c.op({0xAF}); // xor a
        c.storeA(basicAt::keysOut);
        c.ldA('0' + pages);
        c.storeA(basicAt::keyBuffer + 1);
        c.ldA(0x0D);
        c.storeA(basicAt::keyBuffer + 2);
        c.ldA(2);
        c.storeA(basicAt::keysIn);
        c.op({0xC9});
        imageAt = c.here();
    }
    c.bytes.insert(c.bytes.end(), stored.begin(), stored.end());
    c.bytes.insert(c.bytes.end(), hook.begin(), hook.end());
    c.bytes.insert(c.bytes.end(), bring.begin(), bring.end());
    std::size_t need = c.bytes.size();
    if (size == 0)
        size = need <= romSmall ? romSmall : romLarge;
    if (need > size)
        return "the program and its start-up are " + std::to_string(need) + " bytes, more than the " +
               std::to_string(size / 1024) + " KiB image holds" + (size == romSmall && need <= romLarge ? ": give -s 16" : "");
    c.bytes.resize(size, 0xFF);
    *out = c.bytes;
    return "";
}
