// Where both compatible BASICs keep what the family reads and sets from
// outside: entry points N60-BASIC documents and N66-BASIC keeps, and its
// work area (the ROM sources' names in brackets). The cartridge start-up
// and p6run's script in MAME use the same addresses from here.
#ifndef P6TAPE_MODEL_WORKAREA_H
#define P6TAPE_MODEL_WORKAREA_H

namespace basicAt {

const long edit = 0x0442;       // the edit loop, entered as a command is done [EDIT]
const long runCommand = 0x0781; // RUN, with HL at the end of its statement
const long readOpen = 0x1A61;   // opens the tape for CLOAD [ROPEN]
const long readByte = 0x1A70;   // a byte from the tape [GETCMT]
const long keysIn = 0xFB8F, keysOut = 0xFB90, keyBuffer = 0xFBB9; // [KYBFIN], [KYBFOUT], [KEYBUF]
const long pages = 0xFD8C;      // the answer to "How Many Pages?", the most until then [PAGES]
const long memoryEnd = 0xFD8D;  // BASIC's memory's end, set with the answer [USREND]
const long screenHigh = 0xFD91; // where BASIC writes its screen, the high byte [VRAM]
const long mode = 0xFE65;       // the mkII's mode - 1 [MODE]

} // namespace basicAt

#endif
