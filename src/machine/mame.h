// Running a PC-6001 tape in MAME with no hands: which system and memory a
// BASIC mode needs, the Lua script that answers the start-up questions and
// types like a user, watching the screen rather than the clock, and what
// that script reports back. Works with MAME 0.251 and the Lua API of later
// versions.
#ifndef P6TAPE_MACHINE_MAME_H
#define P6TAPE_MACHINE_MAME_H

#include <string>
#include <vector>

struct Expectation {
    long address;
    std::vector<unsigned char> bytes;
};

// Reads ADDR=HEXBYTES: a hex address (0x optional) and an even number of
// hex digits. Returns an empty string, or what is wrong.
std::string parseExpectation(const char *text, Expectation *out);

struct MachineSetup {
    std::string system; // pc6001 or pc6001mk2
    int mode;
    int pages;
    int menu;           // the mkII's answer to its mode menu; 0 for none
    bool hide16k;       // 0x8000-0xBFFF hidden from the CPU: a 16 KiB machine
    long promptBase;    // the 32x16 screen of the menu and the pages question
    long textBase;      // BASIC's text screen
    int cols;
    int rows;
    bool textInRegion;  // the text screen is read from the CPU's memory region
};

// Sets up mode on system (empty: the mode's own). Returns an empty string,
// or why the mode cannot run there.
std::string machineSetup(int mode, const std::string &system, int pages, MachineSetup *setup);

// I/O ports that no machine of the family decodes (MAME's maps of the
// pc6001, pc6001mk2 and pc6001mk2sr leave 0x00-0x3F unmapped), for a
// program under test to report through.
const int testExitPort = 0x3E, testPrintPort = 0x3F;

struct RunPlan {
    MachineSetup setup;
    std::string keys;   // typed from the start: "\n" is Return and a wait until
                        // the command ends, "\r" Return
    std::string after;  // typed once the program runs
    std::vector<unsigned char> untilText; // machine codes; empty for none
    long untilPc;       // -1 for none
    double seconds;     // emulated, from RUN
    double loadSeconds; // the longest a command may take to come back
    std::vector<Expectation> expects;
    bool allowError;    // an error message after RUN ends the run as Ok does
    bool window;        // stay running once the program has started
    bool snapshot;
    bool fastTape;      // GETCMT answered at once from the tape, not played to it
    long cartridge = -1; // the address a cartridge image gives to call, or -1 for a tape
    bool cartridgeRuns; // its start-up ends in RUN, from which the run is timed
    int exitPort = testExitPort;   // the program's first byte written here ends the run
    int printPort = testPrintPort; // what it writes here is what it printed
    std::string resultPath;
    std::string tapePath;
};

// The first character of keys that MAME's PC-6001 keyboard cannot type,
// or 0 when it can type them all.
int untypeable(const std::string &keys);

// The Lua script for plan.
std::string mameScript(const RunPlan &plan);

// MAME's command line for plan: its files go into dir, the tape is at tape.
std::vector<std::string> mameArguments(const std::string &mame, const RunPlan &plan,
                                       const std::string &rompath, const std::string &dir,
                                       const std::string &script, const std::string &tape);

struct RunReport {
    std::string stop;   // ok, text, pc, time, error, exit, loaderror, loadtimeout, boottimeout, running;
                        // tapeout: CLOAD, given the tape at once, read past its end
    std::string detail; // the screen line of an error
    double loadEmulated, loadWall;
    double runEmulated, runWall;
    std::vector<std::vector<unsigned char>> found;
    int cols, rows;
    std::vector<unsigned char> screen;
    long untyped = 0;   // keys the run ended before it typed
    int exitValue = -1; // what the program wrote to the exit port (stop "exit"), or -1
    std::vector<unsigned char> printed; // what it wrote to the print port
    int graphics = 0;   // the screen's graphics mode (3 or 4, as SCREEN names them), or 0 for text
    int basicBytes[3] = {}; // BASIC's work area at the end (model/workarea.h): the mkII's mode, pages,
                            // the screen's high byte
    long basicEnd = 0;      // and its memory's end, 0 before "How Many Pages?" is answered
    bool tapeAsked = false; // the program ran CLOAD itself
    std::vector<unsigned char> asked; // the name it asked for, empty for the next file
};

// The mode and pages BASIC is in, as the run left it: the mkII's mode
// byte, else (the pc6001's N60-BASIC) where its screen is; the answer
// once BASIC took one, else 0.
void basicState(const RunReport &report, bool mk2, int *mode, int *pages);

// How a run went, apart from what the script found.
enum MameOutcome {
    mameReported,   // the script reported
    mameNotStarted, // MAME could not be started
    mameMissingRoms,
    mameSilent,     // MAME ended without the script's report
    mameStopped,    // a signal ended the run
};

struct MameRun {
    MameOutcome outcome;
    int error;                     // why MAME could not start
    int signal;                    // the signal that stopped the run
    std::vector<std::string> missing; // ROM files MAME looked for
    std::string lastLines;         // of MAME's output, when it said nothing
    double wall;                   // seconds MAME ran
    std::vector<unsigned char> snapshot; // the PNG, when one was asked for
};

// Runs tape in MAME in a folder of its own, removed afterwards. The
// caller ends the program by run->signal when it is set.
// progress (if given) is told, while CLOAD reads the tape, the emulated
// seconds it has read and about how many it takes.
void runMame(const std::string &mame, const std::string &rompath, RunPlan plan,
             const std::vector<unsigned char> &tape, RunReport *report, MameRun *run,
             void (*progress)(void *context, double done, double total) = nullptr, void *context = nullptr);

// Reads what the script wrote; false when it wrote nothing whole.
bool readReport(const std::string &path, RunReport *report);

// The ROM files MAME's log says it could not find, or none.
std::vector<std::string> missingRoms(const std::string &log);

// Where MAME is: given, else mame on the PATH, else /usr/games/mame. Empty,
// with *why saying what to do, when none can be run.
std::string findMame(const std::string &given, std::string *why);

// The folder MAME takes the ROMs from: given, else P6RUN_ROMPATH, else
// empty for MAME's own configuration.
std::string romPath(const std::string &given);

// The ROM files MAME needs for system, as its -listroms names them.
std::vector<std::string> romFiles(const std::string &system);

// What a folder list (MAME's -rompath, folders split by ';') holds of a
// system's ROMs: the files found in its folder and those missing. An
// archive (system.zip or .7z) is taken on trust; intoSystem is the folder
// given that is itself a system's folder, one level too deep.
struct RomSurvey {
    std::string folder; // where the system's files were looked for
    std::vector<std::string> found, missing;
    bool archive;
    std::string intoSystem;
};
RomSurvey surveyRoms(const std::string &rompath, const std::string &system);

// Why MAME will not find the system's ROMs in rompath, with what to do;
// empty when they are all there (or MAME's configuration is to say).
std::string romProblem(const std::string &rompath, const std::string &system);

#endif
