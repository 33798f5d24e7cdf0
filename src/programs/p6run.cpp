// p6run: runs a tape in MAME with no hands, checks memory and the screen
// afterwards, and answers with a status: a test harness for PC-6001
// programs, and the edit-and-run loop in one command.
#include "cli/cli.h"
#include "cli/known.h"
#include "cli/json.h"
#include "cli/options.h"
#include "formats/p6t.h"
#include "formats/program.h"
#include "formats/rom.h"
#include "formats/symbols.h"
#include "machine/mame.h"
#include "machine/plan.h"
#include "machine/verdict.h"
#include "model/charset.h"
#include "model/listing.h"
#include "model/problems.h"
#include "model/tape.h"
#include "platform/files.h"
#include "platform/process.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Everything but main is this program's own: one module may hold every
// program of the family.
namespace {

// An option with a letter has the letter for its code.
enum {
    // The codes without a letter start at 256, above every ASCII character, so they can share the
    // switch in apply with the letter codes and not collide.
    optPages = 'p', optKeys = 'k', optForce = 'f',
    optMachine = 256, optRompath, optMame, optExpect, optUntilText, optUntilPc,
    optSeconds, optScreen, optSnapshot, optJson, optWindow, optAllowError, optRun, optSymbols, optRealTape,
    optExitPort, optPrintPort
};

// Each row gives the code that apply receives, the letter (0 for none), the long name (null for
// none) and whether an argument follows. A row marked true is one whose argument apply reads. The
// row of zeros ends the table, so new options go before it.
static const CliOption options[] = {
    {'1', '1', nullptr, false},          {'2', '2', nullptr, false},
    {'5', '5', nullptr, false},          {optMachine, 0, "machine", true},
    {optPages, 'p', "pages", true},        {optRompath, 0, "rompath", true},
    {optMame, 0, "mame", true},          {optExpect, 0, "expect", true},
    {optUntilText, 0, "until-text", true}, {optUntilPc, 0, "until-pc", true},
    {optSeconds, 0, "seconds", true},    {optKeys, 'k', "keys", true},
    {optScreen, 0, "screen", false},     {optSnapshot, 0, "snapshot", true},
    {optJson, 0, "json", true},          {optWindow, 0, "window", false},
    {optAllowError, 0, "allow-error", false}, {optRun, 0, "run", true},
    {optSymbols, 0, "symbols", true},    {optRealTape, 0, "real-tape", false},
    {'m', 'm', "mode", true},            {optExitPort, 0, "exit-port", true},
    {optPrintPort, 0, "print-port", true}, {optForce, 'f', "force", false},
    P6_KNOWN_OPTIONS,                    {0, 0, nullptr, false}};

// The defaults in the help text are written out by hand, while the values live elsewhere: 30
// seconds in Settings, the two ports in testExitPort and testPrintPort. Change both together.
// writeOutputs also takes its status for an unwritable output from this table.
static const CliProgram program = {
    "p6run",
    "usage: p6run [-1|-2|-5] [--machine pc6001|pc6001mk2] [--pages N] [--rompath DIR]\n"
    "             [--mame PATH] [--symbols FILE] [--expect ADDR=HEXBYTES]...\n"
    "             [--until-text TEXT] [--until-pc ADDR] [--seconds N] [--run TEXT]\n"
    "             [--keys TEXT] [--screen] [--snapshot FILE.png] [--json FILE]\n"
    "             [--allow-error] [--window] [--real-tape] [--exit-port PORT]\n"
    "             [--print-port PORT] [-f] [--hashpath DIR] [-v]\n"
    "             FILE.cas|FILE.p6t|FILE.hex|FILE.rom\n"
    "       p6run --rompath DIR\n",
    "Runs the tape in MAME as a user would (mode menu, \"How Many Pages?\", CLOAD, RUN)\n"
    "and checks what the program did.\n"
    "  -1, -2, -5, -m N      the mode a HEX file is converted for (default 2), or a tape\n"
    "                        is started in (default: as MAME's software list says for a\n"
    "                        known tape, else its loader's)\n"
    "  --machine SYSTEM      pc6001 or pc6001mk2 (default: the mode's)\n"
    "  -p, --pages N         the answer to \"How Many Pages?\" (default: as the list says,\n"
    "                        else the smallest that fits)\n"
    "  --rompath DIR         the ROMs (default: P6RUN_ROMPATH, else MAME's configuration)\n"
    "  --mame PATH           MAME (default: mame on the PATH, else /usr/games/mame)\n"
    "  --symbols FILE        the program's symbols (.map or .noi of SDCC and sdldz80, pasmo's\n"
    "                        symbol file): ADDR may then be a name\n"
    "  --expect ADDR=HEX     memory that must hold these bytes at the end (0x optional)\n"
    "  --until-text TEXT     stop when the program writes TEXT on the screen\n"
    "  --until-pc ADDR       stop when the CPU fetches the instruction at ADDR, before it runs\n"
    "  --seconds N           stop N emulated seconds after RUN (default 30)\n"
    "  --run TEXT            the command typed at Ok in place of RUN (LIST lists the program)\n"
    "  -k, --keys TEXT       keys typed after RUN: \\r is Return, \\n Return and a wait\n"
    "                        until BASIC is back at Ok, \\\\ a backslash\n"
    "  --screen              print the text screen at the end\n"
    "  --snapshot FILE.png   save a picture of the screen at the end\n"
    "  --json FILE           write the report as JSON (- for standard output; the text\n"
    "                        report then goes to standard error)\n"
    "  --exit-port PORT      the I/O port whose first byte written ends the run: 0 passed,\n"
    "                        else failed (default 0x3E, which no machine decodes)\n"
    "  --print-port PORT     the I/O port whose bytes are what the program printed, shown\n"
    "                        after the report (default 0x3F)\n"
    "  -f, --force           run a page answer that BASIC's CLEAR refuses (else refused)\n"
    "  --allow-error         a BASIC error after RUN ends the run as Ok does, not as a failure\n"
    "  --window              show MAME's window and leave the machine running\n"
    "  --real-tape           play the tape at its own pace (CLOAD is given it at once\n"
    "                        otherwise, where it reads all the tape holds)\n"
    "  --hashpath DIR[;DIR...]  where MAME's software lists are, to name a known tape or\n"
    "                        cartridge by (else where MAME finds them)\n"
    "  -v, --verbose         say which software lists were read, and what the file is\n"
    "  --help, --version     this help, or the version\n"
    "With --rompath and no file, lists the ROM files found in DIR for each machine and\n"
    "those missing.\n"
    "Status: 0 every expectation held, 1 one failed, BASIC reported an error, or the input\n"
    "will not load or start as p6check says, 2 the --until condition was not met, 3 the\n"
    "tape did not load, 4 it could not run, 5 keys were never typed, 130 interrupted, 143\n"
    "terminated.\n",
    options,
    1,
    "input file",
    4,
    4,
    true,
    cliAnyOrder,
    nullptr,
};

// apply fills this one option at a time, resolveAddresses turns the address texts into numbers,
// and main may then put in the mode and pages a software list gives. The char pointers are the
// option arguments themselves, not copies, so those must outlive the settings.
struct Settings {
    int mode = 0;      // 0 until given
    KnownSettings known;
    std::string machine;
    long pages = 0;    // 0 until given
    std::string rompath;
    std::string mame;
    // Filled by resolveAddresses from expectTexts, in the order given. The report pairs each entry
    // with the bytes found by index, so the order has to be kept.
    std::vector<Expectation> expects;
    std::vector<std::string> expectTexts; // as given, read once the symbols are known
    std::string untilText;
    // -1 stands for not given, since 0 is an address one may ask for.
    long untilPc = -1;
    // Kept as text until every option is read, because --symbols may come after --until-pc on the
    // command line.
    const char *untilPcText = nullptr;
    const char *symbols = nullptr;
    bool realTape = false;
    double seconds = 30;
    std::string keys;
    bool screen = false;
    const char *snapshot = nullptr;
    const char *json = nullptr;
    bool window = false;
    bool allowError = false;
    // Null until given. planFor then passes an empty string on, which cannot be mistaken for a
    // command, as apply refuses an empty --run.
    const char *run = nullptr;
    int exitPort = testExitPort;
    int printPort = testPrintPort;
    bool force = false;
};

// A port as given: 0 to 255, hex with 0x or decimal.
static bool readPort(const char *text, int *port)
{
    // Base 0 lets the prefix choose the base, so 0x3E and 62 both give port 62.
    char *end = nullptr;
    long value = std::strtol(text, &end, 0);
    // An empty text needs its own test: strtol would leave end at the terminator and return 0,
    // which looks like port 0. The test of *end turns away trailing characters as in 62x, and the
    // sign test catches -0 and +5, which the range alone would let through. On failure *port keeps
    // its value.
    if (*text == '\0' || *end != '\0' || value < 0 || value > 0xFF || *text == '-' || *text == '+')
        return false;
    *port = static_cast<int>(value);
    return true;
}

// Called by cliOptions for the options as they are read, so it can judge only what an argument
// shows by itself. Whatever depends on another option waits: names for resolveAddresses, a clash
// of mode, pages and machine for planFor. A repeated --machine or --seconds replaces the earlier
// one, while --expect adds to a list.
static Next apply(const CliGiven &given, Settings *s)
{
    const char *text = given.argument;
    Expectation expectation;
    std::string why;
    // A true answer means the option was one of the mode or page options and has been dealt with,
    // with why saying whether its argument was wrong. That is the reason the switch below has no
    // case for optPages, the digits or m.
    if (readModeOption(given.code, text, &s->mode, &s->pages, &why))
        return why.empty() ? goOn() : cliWrong(program, why);
    switch (given.code) {
    case optMachine:
        s->machine = text;
        if (s->machine != "pc6001" && s->machine != "pc6001mk2")
            return cliWrong(program, std::string("the machine must be pc6001 or pc6001mk2, not ") + text);
        break;
    case optRompath:
        s->rompath = text;
        break;
    case optMame:
        s->mame = text;
        break;
    case optExpect:
        s->expectTexts.push_back(text);
        break;
    case optSymbols:
        s->symbols = text;
        break;
    case optUntilText:
        s->untilText = text;
        // An empty untilText is how the settings say that no text is waited for, so an empty
        // argument would pass for the option not being given.
        if (s->untilText.empty())
            return cliWrong(program, "the text to wait for must not be empty");
        break;
    case optUntilPc:
        s->untilPcText = text;
        break;
    case optSeconds:
        // The form is tested as well as the range: both must pass before the value is used.
        if (!isPlainDecimal(text) || !parseSeconds(text, 0.1, 3600, &s->seconds))
            return cliWrong(program, std::string("the seconds must be 0.1 to 3600, written as "
                                                 "plain seconds such as 30 or 2.5, not ") + text);
        break;
    case optKeys:
        if (!unescapeKeys(text, &s->keys))
            return cliWrong(program, std::string("the keys may hold only the escapes \\r, \\n and "
                                                 "\\\\: ") + text);
        break;
    case optScreen:
        s->screen = true;
        break;
    case optSnapshot:
        s->snapshot = text;
        break;
    case optJson:
        s->json = text;
        break;
    case optWindow:
        s->window = true;
        break;
    case optRun:
        s->run = given.argument;
        // The text stands in for RUN as a single command typed at Ok. A line end inside it would
        // make it more than one.
        if (*s->run == '\0' || std::strchr(s->run, '\r') != nullptr || std::strchr(s->run, '\n') != nullptr)
            return cliWrong(program, "--run takes one command, not empty and without line ends");
        break;
    case optAllowError:
        s->allowError = true;
        break;
    case optRealTape:
        s->realTape = true;
        break;
    case optForce:
        s->force = true;
        break;
    case optHashpath:
    case 'v':
        applyKnownOption(given, &s->known);
        break;
    case optExitPort:
    case optPrintPort:
        // Both ports obey the same rule, so the code only picks which setting is written. The
        // default stays in the other one.
        if (!readPort(text, given.code == optExitPort ? &s->exitPort : &s->printPort))
            return cliWrong(program, std::string("a port is 0 to 255 (0x00 to 0xFF), not ") + text);
        break;
    }
    return goOn();
}

// An address as given: a name of the symbol file (when one is given and
// holds it), else hex. Returns an empty string, or what is wrong.
static std::string addressOf(const std::string &text, const std::vector<Symbol> &symbols,
                             const char *symbolFile, long *address)
{
    // The symbols are asked first, so a name made of hex digits means the symbol: with BEEF at
    // 0x8100 in the file, BEEF gives 0x8100 and not 0xBEEF. Without a symbol file the list is
    // empty and the text is read as hex.
    const Symbol *symbol = findSymbol(symbols, text);
    if (symbol != nullptr) {
        // A symbol file can hold values wider than the 16-bit address space, such as 0x12000.
        // These are refused by name and value, not cut to their low 16 bits. symbolFile cannot be
        // null here, since a symbol was found in it.
        if (symbol->value > 0xFFFF) {
            char value[32];
            std::snprintf(value, sizeof value, "0x%lX", symbol->value);
            return text + " is " + value + " in " + symbolFile + ", past 0xFFFF";
        }
        *address = symbol->value;
        return "";
    }
    // The expectation parser is borrowed to read a bare address: C000 becomes C000=00, and only
    // the address of the result is kept. This way --until-pc and --expect accept the same
    // spellings of hex.
    Expectation e;
    if (parseExpectation((text + "=00").c_str(), &e).empty()) {
        *address = e.address;
        return "";
    }
    // This has to come before the message below, which adds symbolFile to a string and so needs it
    // not to be null.
    if (symbolFile == nullptr)
        return text + " is not a 16-bit hex address; a name needs --symbols FILE";
    std::string why = text + " is neither a 16-bit hex address nor a name in " + symbolFile;
    // At most three names are offered, as in "; nearest: START, START2, STAR". With none near, the
    // message ends after the file's name.
    std::vector<std::string> near = nearestSymbols(symbols, text, 3);
    for (std::size_t i = 0; i < near.size(); i++)
        why += (i == 0 ? "; nearest: " : ", ") + near[i];
    return why;
}

// The addresses of --expect and --until-pc, once the symbols are read.
static Next resolveAddresses(Settings *s)
{
    // Stays empty without --symbols, and addressOf then accepts hex alone. main calls this after
    // all options are read, so the order of --symbols and --expect on the command line does not
    // matter.
    std::vector<Symbol> symbols;
    if (s->symbols != nullptr) {
        std::vector<unsigned char> text;
        std::string why;
        // A file that cannot be read takes its status from cliFileFail, while one that was read
        // but makes no sense as symbols ends with 4.
        if (readTapeFile(s->symbols, &text, &why) != 0)
            return cliFileFail(program, why);
        if (!readSymbols(text.data(), text.size(), &symbols, &why))
            return cliFail(program, 4, std::string(s->symbols) + " " + why);
    }
    for (const std::string &given : s->expectTexts) {
        std::size_t equals = given.find('=');
        Expectation e;
        // The bytes are checked apart from the address, which may be a name the parser does not
        // know. The part from the equals sign on is put behind a 0, so START=C9 is parsed as 0=C9.
        // Without an equals sign only the 0 is left.
        std::string why = parseExpectation(("0" + given.substr(equals == std::string::npos ? given.size() : equals))
                                               .c_str(), &e);
        // The text as the user gave it is parsed again here for the sake of the message, so that
        // it does not speak of the 0 put in above.
        if (equals == std::string::npos || !why.empty())
            return cliWrong(program, parseExpectation(given.c_str(), &e));
        // Replaces the 0 that stood in for the address, leaving the bytes already parsed in e.
        why = addressOf(given.substr(0, equals), symbols, s->symbols, &e.address);
        if (!why.empty())
            return cliWrong(program, "--expect " + given + ": " + why);
        // The sum is the address after the last byte, so 0x10000 itself is allowed: one byte at
        // 0xFFFF passes, two bytes there give 0x10001 and are refused.
        if (e.address + static_cast<long>(e.bytes.size()) > 0x10000)
            return cliWrong(program, "--expect " + given + " runs past 0xFFFF");
        s->expects.push_back(e);
    }
    if (s->untilPcText != nullptr) {
        // untilPc is written only when the address is good, and a bad one stops the program before
        // it is used.
        std::string why = addressOf(s->untilPcText, symbols, s->symbols, &s->untilPc);
        if (!why.empty())
            return cliWrong(program, std::string("--until-pc ") + why);
    }
    return goOn();
}

// The gap goes between bytes and not around them: C9 and 00 give "C9 00" with a space, as in the
// text report, and "C900" with an empty gap, as in the JSON. No bytes give an empty string.
static std::string hexBytes(const std::vector<unsigned char> &bytes, const char *gap)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i++) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += (i == 0 ? "" : gap) + std::string(pair);
    }
    return text;
}

// Three decimals for the text report, so 1.5 is shown as 1.500. The JSON is given the numbers
// themselves.
static std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Gives back the raw bytes beside the parsed program, because main identifies a known tape or
// cartridge by the file as it is on disk. The mode is the command line's, 0 when none was given,
// as no list has been consulted yet.
static Next readInput(const char *path, int mode, ProgramInput *input, std::vector<unsigned char> *bytes)
{
    std::string why;
    int read = readTapeFile(path, bytes, &why, "a tape, a cartridge image or a program's HEX file");
    if (read != 0)
        return cliFileFail(program, why);
    why = readProgram(path, *bytes, mode, nullptr, input);
    if (!why.empty())
        return cliFail(program, 4, why);
    return goOn();
}

// The run the settings ask for with this tape: its start as the model
// chooses it, then the machine's plan, then the model asked about the run
// as it will be. Stops after saying why it cannot be run.
static Next planFor(const char *inName, const Settings &s, const ProgramInput &input, RunPlan *plan, TapeCheck *check)
{
    // A cartridge has no tape to check and no page question to answer, so this branch plans it
    // completely and returns. It leaves check empty, and summarize then finds no BASIC listing in
    // it.
    if (input.kind == programRom) {
        // A cartridge starts by itself, in the mode its start-up gives.
        const RomCheck &rom = input.rom;
        RunRequest request{};
        // A cartridge with rom.ours set states its own mode and pages, and these win. For another,
        // the options count, then the default mode and one page.
        request.mode = rom.ours ? rom.program.mode : s.mode != 0 ? s.mode : defaultMode;
        request.pages = rom.ours ? rom.program.pages : s.pages != 0 ? static_cast<int>(s.pages) : 1;
        // An option that agrees with the cartridge is accepted and one that contradicts it is
        // refused, not ignored. For a cartridge of mode 5 with 4 pages, -5 passes and -p 2 stops
        // here. A 0 means not given and does not contradict.
        if (rom.ours && ((s.mode != 0 && s.mode != rom.program.mode) ||
                         (s.pages != 0 && s.pages != rom.program.pages)))
            return cliWrong(program, std::string(inName) + " starts its program in mode " +
                                         std::to_string(rom.program.mode) + " with " +
                                         counted(rom.program.pages, "page", "pages") + " itself");
        if (rom.ours && rom.program.mode == 2 && s.machine == "pc6001mk2")
            return cliWrong(program, std::string(inName) + " starts its program in mode 2, and the mkII starts "
                                         "an \"AB\" cartridge in mode 1: run it on the pc6001");
        request.system = s.machine;
        request.run = s.run != nullptr ? s.run : "";
        request.after = s.keys;
        request.untilText = s.untilText;
        request.untilPc = s.untilPc;
        request.seconds = s.seconds;
        request.expects = s.expects;
        request.window = s.window;
        request.allowError = s.allowError;
        request.snapshot = s.snapshot != nullptr;
        request.cartridge = rom.entry;
        request.cartridgeRuns = rom.ours;
        PlanRefusal refusal = planRun(request, plan);
        if (!refusal.why.empty())
            return cliWrong(program, refusal.why);
        // The ports are set on the plan itself and not on the request, so this comes after planRun
        // has filled the plan. The tape branch below does the same.
        plan->exitPort = s.exitPort;
        plan->printPort = s.printPort;
        *check = TapeCheck{};
        return goOn();
    }
    const P6tFooter &footer = input.footer;
    // This first check looks at the tape with no mode or pages decided, to help choose them. The
    // checkRun further down judges it again with the mode and pages the plan ended up with, which
    // are the ones the machine will have.
    TapeCheck first = checkTape(input.tape.data(), input.tape.size());
    // The command line and the footer are passed separately, with 0 for what neither gives. The
    // footer is read only for a P6T file, the one kind that carries it.
    TapeStart start = chooseStart(first, s.mode, static_cast<int>(s.pages), input.kind == programP6t ? footer.mode : 0,
                                  input.kind == programP6t ? footer.pages : 0, true);
    RunRequest request{};
    request.mode = start.mode != 0 ? start.mode : defaultMode;
    request.pages = start.pages;
    request.system = s.machine;
    // These keys get the machine as far as loading the tape: the footer's if it has some, else the
    // default ones. The user's --keys are a different thing and go into after, to be typed once
    // the program has been started.
    request.keys = input.kind == programP6t && !footer.keys.empty() ? footer.keys : std::string(p6tDefaultKeys);
    request.run = s.run != nullptr ? s.run : "";
    request.after = s.keys;
    request.untilText = s.untilText;
    request.untilPc = s.untilPc;
    request.seconds = s.seconds;
    request.tapeBytes = input.tape.size();
    // Only the first file counts, as it is the one CLOAD reads. The test for an empty list guards
    // the index.
    request.machineCode = !first.files.empty() && first.files[0].loader.exec;
    // CLOAD is given the tape at once where it reads all of it; a tape with
    // more is for a program that reads on, which hears it at its pace.
    bool whole = first.files.size() == 1 && first.files[0].file.lost == 0;
    // The tape is given at once only when it holds exactly one file and nothing of it was lost.
    // Two files, or one with lost bytes, go at the tape's own pace, and --real-tape forces that
    // pace in any case.
    request.fastTape = !s.realTape && whole;
    // Said only when the slower pace was not asked for. It goes to standard error, so that JSON on
    // standard output stays parsable.
    if (!s.realTape && !whole)
        std::fprintf(stderr, "p6run: %s holds more than the file CLOAD reads, for a program that reads "
                             "the tape itself: it is played at its own pace\n", inName);
    request.expects = s.expects;
    request.window = s.window;
    request.allowError = s.allowError;
    request.snapshot = s.snapshot != nullptr;
    PlanRefusal refusal = planRun(request, plan);
    // A refusal over the keys the tape brings is the file's doing and ends with 4, naming the
    // file. Any other comes from the options and is reported as a wrong command line.
    if (!refusal.why.empty())
        return refusal.tapeKeys ? cliFail(program, 4, std::string(inName) + ": " + refusal.why)
                                : cliWrong(program, refusal.why);
    plan->exitPort = s.exitPort;
    plan->printPort = s.printPort;
    *check = checkRun(input.tape.data(), input.tape.size(), plan->setup.mode, plan->setup.pages);
    // A page answer that the program's CLEAR makes BASIC refuse is refused
    // here, unless it is to be seen failing.
    for (const FileCheck &file : check->files)
        for (const Problem &p : file.problems)
            if (p.kind == problemPagesShort && numberOf(p, pv::clear) > 0 && !s.force)
                return cliWrong(program, describe(p, wordedAsWarning) + " (-f runs it all the same)");
    return goOn();
}

// The text screen at the end, row by row, as UTF-8.
static std::vector<std::string> screenRows(const RunReport &report)
{
    // A row is taken only if the whole of it lies within the captured bytes, so a short or empty
    // capture gives fewer rows and is not read past its end. With 32 columns and 40 bytes, row 0
    // is kept and row 1, which would need 64, is dropped.
    std::vector<std::string> rows;
    for (int r = 0; r < report.rows; r++) {
        std::size_t at = static_cast<std::size_t>(r * report.cols);
        if (at + static_cast<std::size_t>(report.cols) <= report.screen.size())
            rows.push_back(pc6001Text(report.screen.data() + at, static_cast<std::size_t>(report.cols)));
    }
    return rows;
}

// What p6run says of a run, worked out once and written as text and JSON.
struct Summary {
    std::string input;
    std::string machine;
    // The mode and pages of the plan at first. For a cartridge that chooses neither itself,
    // summarize puts in what BASIC reported, when it reported something.
    int mode;
    int pages;
    std::vector<Problem> problems;
    std::vector<Problem> notes; // of a cartridge
    std::string model;   // the tape model's verdict
    bool basic;          // a BASIC program, which p6bas lists
    bool fastTape;       // CLOAD was given the tape at once
    bool rom;            // a cartridge image; model says what it does
    RunReport report;
    // Not final when summarize returns: writeOutputs changes it if a file cannot be written, and
    // main exits with the status it holds after that.
    RunVerdict verdict;
    std::vector<Expectation> expects;
    std::vector<std::string> screen;
    std::string printed; // what the program wrote to the print port, as UTF-8 lines
    double wall;         // seconds MAME ran
    // Not owned, and null until main sets it after summarize. jsonSummary dereferences it, so it
    // has to be set before writeOutputs.
    const KnownLists *lists;
    std::vector<KnownMatch> known;
    std::string answerFrom; // where the mode and pages came from, when a list gave them
};

static Summary summarize(const char *inName, const ProgramInput &input, const RunPlan &plan, const TapeCheck &check,
                         const RunReport &report, const MameRun &run)
{
    Summary m{};
    m.input = inName;
    m.machine = plan.setup.system;
    m.mode = plan.setup.mode;
    m.pages = plan.setup.pages;
    m.fastTape = plan.fastTape;
    ProgramVerdict judged = judgeProgram(input, plan.setup.mode, plan.setup.pages);
    m.problems = judged.problems;
    m.notes = judged.notes;
    m.model = judged.sentence;
    // Judged by the first file alone: it must have no loader.exec and at least one BASIC line. For
    // a cartridge the check is empty, so this is false.
    m.basic = !check.files.empty() && !check.files[0].loader.exec && check.files[0].basic.lines > 0;
    m.rom = input.kind == programRom;
    if (m.rom) {
        const RomCheck &rom = input.rom;
        char entry[16];
        std::snprintf(entry, sizeof entry, "0x%04lX", rom.entry);
        // A cartridge's sentence tells how it starts and takes the place of the judged one, which
        // the next lines add again when there are problems to tell of.
        m.model = rom.ours ? "its start-up loads " + shownName(rom.program.name) + " as CLOAD does and RUNs it"
                           : std::string("BASIC calls ") + entry + " as it starts";
        if (!m.problems.empty())
            m.model += "; " + judged.sentence;
        // A cartridge of another's is in the mode and pages BASIC chose.
        if (!rom.ours && report.basicBytes[2] != 0)
            basicState(report, plan.setup.system == "pc6001mk2", &m.mode, &m.pages);
    }
    m.report = report;
    m.verdict = judgeRun(plan, report);
    // What will not load or start fails here as in p6check, however the
    // run went.
    if (!m.problems.empty() && m.verdict.status == 0) {
        // Only a run that would have passed is turned into a failure. Where judgeRun already found
        // something wrong, its status and words stay, as they say more about the run itself.
        m.verdict.status = 1;
        m.verdict.said = m.input + " " + judged.sentence;
    }
    m.expects = plan.expects;
    m.screen = screenRows(report);
    m.printed = pc6001Lines(report.printed.data(), report.printed.size());
    m.wall = run.wall;
    return m;
}

// Writes the words from the summary alone and decides nothing, so they agree with the JSON made
// from the same summary. Lines about loading and running appear only if the run got that far.
static void printSummary(std::FILE *out, const Summary &m, bool screen)
{
    const RunReport &report = m.report;
    const RunVerdict &v = m.verdict;
    // No pages means the question was left unanswered, which is said in place of a count of 0.
    std::fprintf(out, "%s: %s, mode %d, %s%s\n", m.input.c_str(), m.machine.c_str(), m.mode,
                 m.pages > 0 ? counted(m.pages, "page", "pages").c_str() : "\"How Many Pages?\" not answered",
                 m.answerFrom.empty() ? "" : (" (" + m.answerFrom + ")").c_str());
    printKnown(out, "  ", m.known);
    for (const Problem &problem : m.problems)
        std::fprintf(out, "  problem: %s\n", describe(problem).c_str());
    for (const Problem &note : m.notes)
        std::fprintf(out, "  note: %s\n", describe(note).c_str());
    std::fprintf(out, m.rom ? "  cartridge: %s\n" : "  tape model: %s\n", m.model.c_str());
    if (m.basic)
        std::fprintf(out, "  listing: p6bas %s\n", m.input.c_str());
    if (v.started && !m.rom)
        std::fprintf(out, "  CLOAD: %s s emulated, %s s, %s\n", number(report.loadEmulated).c_str(),
                     number(report.loadWall).c_str(), m.fastTape ? "the tape given at once" : "at the tape's pace");
    if (v.ran)
        std::fprintf(out, "  run: %s s emulated, %s s, %s\n", number(report.runEmulated).c_str(),
                     number(report.runWall).c_str(), v.stopped.c_str());
    // Expectations are shown only if the program ran, since otherwise there is no end state to
    // compare with. found may be shorter than the list of expectations and is tested before each
    // use.
    for (std::size_t i = 0; v.ran && i < m.expects.size(); i++) {
        const Expectation &e = m.expects[i];
        std::fprintf(out, "  expect 0x%04lX = %s: found %s, %s\n", e.address, hexBytes(e.bytes, " ").c_str(),
                     i < report.found.size() ? hexBytes(report.found[i], " ").c_str() : "nothing",
                     v.held[i] ? "holds" : "FAILS");
    }
    // A program may run CLOAD itself, with a name or without. An empty name is worded as the next
    // file, since no particular one was asked for.
    if (report.tapeAsked)
        std::fprintf(out, "  tape: the program ran CLOAD for %s\n",
                     report.asked.empty() ? "the next file"
                                          : ("\"" + pc6001Text(report.asked.data(), report.asked.size()) + "\"").c_str());
    std::fprintf(out, "  status %d: %s\n", v.status, v.said.c_str());
    // Written with fputs because this is the program's own output: a percent sign in it must not
    // be taken as a format.
    std::fputs(m.printed.c_str(), out);
    // graphics is 0 for a text screen. On a graphics screen the rows would not show what was seen,
    // so the mode is named instead.
    if (screen && report.graphics != 0)
        std::fprintf(out, "  screen: graphics, mode %d as SCREEN names it (--snapshot saves a picture)\n",
                     report.graphics);
    else if (screen)
        for (const std::string &row : m.screen)
            std::fprintf(out, "%s\n", row.c_str());
    std::fflush(out);
}

// Unlike the text report, this writes its fields even when the program never ran, so that a reader
// can count on them. The exceptions are error and exit, present only when the run stopped for that
// reason. Each jsonBegin needs its jsonEnd, in nested order.
static std::string jsonSummary(const Summary &m)
{
    const RunReport &report = m.report;
    const RunVerdict &v = m.verdict;
    Json j;
    jsonBegin(&j, '{');
    jsonStringField(&j, "input", m.input);
    jsonKnownLists(&j, *m.lists);
    jsonStringField(&j, "machine", m.machine);
    jsonIntegerField(&j, "mode", m.mode);
    jsonIntegerField(&j, "pages", m.pages);
    jsonStringField(&j, "answerFrom", m.answerFrom);
    jsonKnown(&j, m.known);
    jsonStringField(&j, "model", m.model);
    jsonProblems(&j, "problems", m.problems);
    jsonKey(&j, "cload");
    jsonBegin(&j, '{', true);
    jsonNumberField(&j, "emulated", report.loadEmulated);
    jsonNumberField(&j, "wall", report.loadWall);
    jsonBoolField(&j, "fast", m.fastTape);
    jsonEnd(&j);
    jsonKey(&j, "run");
    jsonBegin(&j, '{', true);
    jsonNumberField(&j, "emulated", report.runEmulated);
    jsonNumberField(&j, "wall", report.runWall);
    jsonStringField(&j, "stop", report.stop);
    if (report.stop == "error")
        jsonStringField(&j, "error", report.detail);
    if (report.stop == "exit")
        jsonIntegerField(&j, "exit", report.exitValue);
    jsonEnd(&j);
    jsonStringField(&j, "printed", m.printed);
    jsonBoolField(&j, "tapeAsked", report.tapeAsked);
    jsonStringField(&j, "asked", pc6001Text(report.asked.data(), report.asked.size()));
    jsonNumberField(&j, "wall", m.wall);
    jsonKey(&j, "expect");
    jsonBegin(&j, '[');
    for (std::size_t i = 0; i < m.expects.size(); i++) {
        jsonBegin(&j, '{', true);
        jsonIntegerField(&j, "address", m.expects[i].address);
        jsonStringField(&j, "want", hexBytes(m.expects[i].bytes, ""));
        jsonStringField(&j, "found", i < report.found.size() ? hexBytes(report.found[i], "") : "");
        // held is indexed without a test of its size, and also for a run that never started, so
        // the verdict must carry one entry for each expectation. found is tested and gives an
        // empty string where it has no entry.
        jsonBoolField(&j, "held", v.held[i]);
        jsonEnd(&j);
    }
    jsonEnd(&j);
    jsonIntegerField(&j, "graphics", report.graphics);
    jsonKey(&j, "screen");
    jsonBegin(&j, '[');
    // On a graphics screen the loop ends at once and the array is written empty. The field
    // graphics above tells that case from a blank text screen.
    for (std::size_t i = 0; report.graphics == 0 && i < m.screen.size(); i++)
        jsonString(&j, m.screen[i]);
    jsonEnd(&j);
    jsonIntegerField(&j, "status", v.status);
    jsonStringField(&j, "says", v.said);
    jsonEnd(&j);
    return j.text;
}

// Writes the picture and the JSON the settings ask for; returns the exit
// status.
// Writes the picture and the JSON before the words, so that the status
// the words and the JSON give is the one p6run exits with.
static void writeOutputs(const Settings &s, Summary *m, const MameRun &run)
{
    // A failed output replaces the verdict, even that of a run that passed, so a script does not
    // go on with a file that is not there.
    auto failed = [m](const char *what) {
        m->verdict.status = program.fileStatus;
        m->verdict.said = std::string(what) + " could not be written (see above)";
    };
    // The picture comes first because its failure changes the verdict, and the JSON built below
    // must already carry the changed status.
    if (s.snapshot != nullptr) {
        // A picture that MAME did not deliver is only warned of and leaves the status alone, while
        // one that was delivered but cannot be written fails the run.
        if (run.snapshot.empty())
            cliWarn(program, "MAME saved no picture of the screen");
        else if (cliWriteFile(program, s.snapshot, run.snapshot).stop)
            failed("the picture");
    }
    if (s.json != nullptr) {
        // The text is made from the verdict as it stands now. If writing it then fails, only the
        // words and the exit status can tell of it.
        std::string json = jsonSummary(*m);
        if (cliWriteFile(program, s.json, std::vector<unsigned char>(json.begin(), json.end())).stop)
            failed("the JSON report");
    }
}

// p6run --rompath DIR: which ROM files each machine finds there.
static int listRoms(const std::string &rompath)
{
    // Both machines are surveyed whatever the first one lacks, and a problem with either gives 4
    // at the end.
    int status = 0;
    for (const char *system : {"pc6001", "pc6001mk2"}) {
        RomSurvey survey = surveyRoms(rompath, system);
        // Joins names as in a sentence: one gives "a", two "a and b", three "a, b and c".
        auto listed = [](const std::vector<std::string> &names) {
            std::string text;
            for (std::size_t i = 0; i < names.size(); i++)
                text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
            return text;
        };
        // An archive is reported as such and not looked into, so it neither lists missing files
        // nor affects the status.
        if (survey.archive) {
            std::printf("%s: an archive of %s, which MAME opens itself\n", survey.folder.c_str(), system);
            continue;
        }
        // The status follows this answer and not the list of missing files, which is printed for
        // information.
        std::string why = romProblem(rompath, system);
        // When no folder was found, the path where it was expected is shown, so the user can see
        // where the files belong. The semicolon appears only between two lists that are both
        // there.
        std::printf("%s: %s%s%s\n", survey.folder.empty() ? (rompath + "/" + system).c_str() : survey.folder.c_str(),
                    survey.found.empty() ? "" : ("found " + listed(survey.found)).c_str(),
                    survey.found.empty() || survey.missing.empty() ? "" : "; ",
                    survey.missing.empty() ? "" : ("missing " + listed(survey.missing)).c_str());
        if (!why.empty()) {
            std::printf("  %s\n", why.c_str());
            status = 4;
        }
    }
    return status;
}

} // namespace

// The order matters: options, addresses, the input, the software lists and the plan come first,
// then the checks of outputs, window and MAME. A mistake that can be found beforehand thus ends
// the program before the machine is started. Each step hands back a Next whose stop says to leave
// with its status.
int main(int argc, char *argv[])
{
    CliLine line;
    Settings s;
    Next next = cliOptions(program, argc, argv, &line, &s, apply);
    if (next.stop)
        return next.status;
    if ((next = resolveAddresses(&s)).stop)
        return next.status;
    // Without a file the one thing left to do is list the ROMs of --rompath. An environment
    // setting does not count here, as only the option's own text is looked at.
    if (line.inputs.empty()) {
        if (s.rompath.empty())
            return cliWrong(program, "no input file given").status;
        return listRoms(s.rompath);
    }
    const char *inName = line.inputs[0];

    ProgramInput input;
    std::vector<unsigned char> bytes;
    if ((next = readInput(inName, s.mode, &input, &bytes)).stop)
        return next.status;
    // A known tape starts as its list says, unless the command line says otherwise.
    KnownLists known;
    cliFindKnown(program, s.known, s.json != nullptr, &known);
    std::vector<KnownMatch> matches;
    // A program read from a HEX file is not looked up, so matches stays empty and no list can
    // choose its mode or pages.
    if (input.hex == nullptr)
        matches = cliIdentify(program, s.known, &known, inName, bytes.data(), bytes.size(),
                              input.kind == programRom ? fileRom : input.kind == programP6t ? fileP6t : fileCas);
    std::string answerFrom;
    int listMode = 0, listPages = 0;
    // The list's answer is taken only when neither mode nor pages was given. With -p 2 alone it is
    // left aside altogether, and chooseStart settles the mode. Written into the settings before
    // planFor, the answer then counts there just as options would.
    if (input.kind != programRom && s.mode == 0 && s.pages == 0 &&
        knownAnswer(matches, &listMode, &listPages, &answerFrom)) {
        s.mode = listMode;
        s.pages = listPages;
    }
    RunPlan plan;
    TapeCheck check;
    if ((next = planFor(inName, s, input, &plan, &check)).stop)
        return next.status;
    // Nothing may be written over the input.
    if (s.json != nullptr && (next = cliOutputIsInput(program, s.json, line.inputs, "--json")).stop)
        return next.status;
    if (s.snapshot != nullptr && (next = cliOutputIsInput(program, s.snapshot, line.inputs, "--snapshot")).stop)
        return next.status;
    // Both outputs take - for standard output, where a picture and a JSON text would run into each
    // other. This case is refused with its own message before the general comparison of the two
    // names.
    if (s.json != nullptr && s.snapshot != nullptr && std::strcmp(s.json, "-") == 0 && std::strcmp(s.snapshot, "-") == 0)
        return cliWrong(program, "the JSON and the picture cannot both go to standard output").status;
    if (s.json != nullptr && s.snapshot != nullptr &&
        (next = cliOutputsClash(program, s.json, "--json", s.snapshot, "--snapshot")).stop)
        return next.status;
    // A run takes seconds: outputs that cannot be written are found first.
    std::string why;
    // An output not asked for is null and is skipped, so this loop covers one, both or neither.
    for (const char *out : {s.json, s.snapshot})
        if (out != nullptr && (next = cliCheckOutput(program, out)).stop)
            return next.status;
    if (s.window && !canShowWindow(&why))
        return cliFail(program, 4, "--window: " + why + "; run without --window, or where a display is").status;
    // why is set by the search and is the whole message when no MAME is found.
    std::string mame = findMame(s.mame, &why);
    if (mame.empty())
        return cliFail(program, 4, why).status;
    std::string rompath = romPath(s.rompath);

    RunReport report;
    MameRun run;
    // A CLOAD of more than a few seconds shows how far it is, on a terminal.
    CliProgress progress;
    // Progress is wanted only for a tape of more than 500 bytes. A smaller one is over too soon to
    // need it.
    progressStart(&progress, program, input.tape.size() > 500);
    // The progress display counts in whole numbers, so seconds are passed as thousandths: 1.25 of
    // 4 becomes 1250 of 4000. The lambda captures nothing, which is what allows the plus sign
    // below to turn it into a plain function pointer, and the display comes in through context.
    auto loading = [](void *context, double done, double total) {
        progressUpdate(static_cast<CliProgress *>(context), static_cast<uint64_t>(done * 1000),
                       static_cast<uint64_t>(total * 1000));
    };
    // Off a terminal MAME is waited for without polling, as fast as before.
    runMame(mame, rompath, plan, input.tape, &report, &run, progress.shown ? +loading : nullptr, &progress);
    if (run.outcome == mameReported && report.stop == "tapeout") {
        // What a machine does past a tape's end is its recorder's.
        std::fprintf(stderr, "p6run: CLOAD reads past the end of %s: it is run again, played at its own pace\n",
                     inName);
        // Set in the plan itself, so the second run is played at the tape's pace and summarize,
        // which reads the same field later, reports it so. The second result takes the place of
        // the first, and there is no third run.
        plan.fastTape = false;
        runMame(mame, rompath, plan, input.tape, &report, &run, progress.shown ? +loading : nullptr, &progress);
    }
    progressEnd(&progress);
    if (run.outcome == mameStopped) {
        // Ended as the signal ends a program, so that a shell sees it so
        // (130 for Ctrl-C), after a word of why nothing was judged.
        std::fprintf(stderr, "p6run: interrupted: MAME was stopped, and nothing was judged\n");
        endBySignal(run.signal);
    }
    // From here on the report is used as a result, so a run that failed to give one must stop here
    // with 4. An interrupted run was dealt with above and is not described as a fault of MAME.
    why = runProblem(run, mame, plan.setup.system, rompath);
    if (!why.empty())
        return cliFail(program, 4, why).status;
    // summarize has no part in the lookup of known files, so main adds those three fields itself,
    // before writeOutputs and printSummary read them.
    Summary summary = summarize(inName, input, plan, check, report, run);
    summary.lists = &known;
    summary.known = matches;
    summary.answerFrom = answerFrom;
    // With the JSON on standard output, the words go to standard error.
    bool jsonOut = s.json != nullptr && std::strcmp(s.json, "-") == 0;
    writeOutputs(s, &summary, run);
    printSummary(jsonOut ? stderr : stdout, summary, s.screen);
    // Read from the summary only now, as writeOutputs may have changed it. It is the status the
    // words and the JSON have just given.
    return summary.verdict.status;
}
