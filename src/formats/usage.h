// The usage text of a software list's entry, "Mode 2, Page 4" or "Mode 1,
// Page 1 for all but Demo (Mode 1, Page 1)", read into the BASIC mode and
// the answer to "How Many Pages?" for one part, where the text says them
// plainly. What it does not say plainly is left unread, never guessed.
#ifndef P6TAPE_FORMATS_USAGE_H
#define P6TAPE_FORMATS_USAGE_H

#include <string>

struct UsageReading {
    bool read;       // mode, and pages where given, read for the part
    int mode;        // 1 to 6 as the lists number them
    int pages;       // 0 where not given
    std::string why; // when not read
};

// Reads usage for the part whose part_id (else its name) is partName.
UsageReading readUsage(const std::string &usage, const std::string &partName);

// Whether the family starts programs in this mode of the lists (1, 2, 5);
// modes 3 and 4 are N60 Extended BASIC, 6 is the SR's N66SR BASIC.
bool usageModeRuns(int mode);

// "N60 Extended BASIC (32K)" and so on, as the lists name each mode.
const char *usageModeName(int mode);

// Which machine the lists' mode needs, in words.
const char *usageMachine(int mode);

// The reading in words: "mode 2, 4 pages", "mode 4 (N60 Extended BASIC
// (32K)), which the family does not run", "not read: gives more than one
// answer".
std::string usageWords(const UsageReading &reading);

#endif
