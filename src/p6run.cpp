// p6run: runs a tape in MAME with no hands, checks memory and the screen
// afterwards, and answers with a status: a test harness for PC-6001
// programs, and the edit-and-run loop in one command.
#include "charset.h"
#include "cli.h"
#include "convert.h"
#include "files.h"
#include "mame.h"
#include "options.h"
#include "p6t.h"
#include "tape.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Runs one tape in MAME and turns what was found in memory and on the screen into a report and a
// status. Control goes straight through main: apply gathers the options in Settings, readInput
// yields the tape bytes, and from both come the mode, page count and keys that fill a RunPlan.
// runMame carries out the plan and fills a RunReport, from which main settles the status before it
// prints the text and writes picture and JSON. apply and readInput return -1 to go on; any status
// from 0 up ends the program at once.
enum {
    optMachine = 256, optPages, optRompath, optMame, optExpect, optUntilText, optUntilPc,
    optSeconds, optKeys, optScreen, optSnapshot, optJson, optWindow
};

// Codes from 256 up belong to the long options, out of reach of the characters '1', '2' and '5',
// which apply turns into a mode by subtracting '0'.
static const CliOption options[] = {
    {'1', '1', nullptr, false},          {'2', '2', nullptr, false},
    {'5', '5', nullptr, false},          {optMachine, 0, "machine", true},
    {optPages, 0, "pages", true},        {optRompath, 0, "rompath", true},
    {optMame, 0, "mame", true},          {optExpect, 0, "expect", true},
    {optUntilText, 0, "until-text", true}, {optUntilPc, 0, "until-pc", true},
    {optSeconds, 0, "seconds", true},    {optKeys, 0, "keys", true},
    {optScreen, 0, "screen", false},     {optSnapshot, 0, "snapshot", true},
    {optJson, 0, "json", true},          {optWindow, 0, "window", false},
    {0, 0, nullptr, false}};

static const CliProgram program = {
    "p6run",
    "usage: p6run [-1|-2|-5] [--machine pc6001|pc6001mk2] [--pages N] [--rompath DIR]\n"
    "             [--mame PATH] [--expect ADDR=HEXBYTES]... [--until-text TEXT]\n"
    "             [--until-pc ADDR] [--seconds N] [--keys TEXT] [--screen]\n"
    "             [--snapshot FILE.png] [--json FILE] [--window] FILE.cas|FILE.p6t|FILE.hex\n",
    "Runs the tape in MAME as a user would (mode menu, \"How Many Pages?\", CLOAD, RUN)\n"
    "and checks what the program did.\n"
    "  -1, -2, -5            the mode a HEX file is converted for (default 2), or a tape\n"
    "                        is started in (default: its loader's)\n"
    "  --machine SYSTEM      pc6001 or pc6001mk2 (default: the mode's)\n"
    "  --pages N             the answer to \"How Many Pages?\" (default: the smallest that fits)\n"
    "  --rompath DIR         the ROMs (default: P6RUN_ROMPATH, else MAME's configuration)\n"
    "  --mame PATH           MAME (default: mame on the PATH, else /usr/games/mame)\n"
    "  --expect ADDR=HEX     memory that must hold these bytes at the end (0x optional)\n"
    "  --until-text TEXT     stop when TEXT is on the screen\n"
    "  --until-pc ADDR       stop when the CPU reaches ADDR\n"
    "  --seconds N           stop N emulated seconds after RUN (default 30)\n"
    "  --keys TEXT           keys typed after RUN, \\r for Return\n"
    "  --screen              print the text screen at the end\n"
    "  --snapshot FILE.png   save a picture of the screen at the end\n"
    "  --json FILE           write the report as JSON\n"
    "  --window              show MAME's window and leave the machine running\n"
    "  --help, --version     this help, or the version\n"
    "Status: 0 every expectation held, 1 one failed, 2 the --until condition was not met,\n"
    "3 the tape did not load, 4 it could not run.\n",
    options,
    1,
    "input file",
    4,
};

// Holds the choices made on the command line. Members without an initializer count on the zeroing
// that static storage gives main's object; one on the stack would start with undefined numbers,
// flags and pointers. Zero, false or null there means not given.
struct Settings {
    int mode;          // 0 until given
    std::string machine;
    long pages;        // 0 until given
    std::string rompath;
    std::string mame;
    std::vector<Expectation> expects;
    std::vector<std::string> expectTexts;
    std::string untilText;
    bool haveUntilText;
    // -1 stands for no address, because 0 is a valid one; main tests for 0 or more.
    long untilPc = -1;
    double seconds = 30;
    std::string keys;
    bool screen;
    const char *snapshot;
    const char *json;
    bool window;
};

// Puts one option into s and returns -1, or the exit status from cliWrong when its argument is
// refused. A repeated --machine or --mame replaces the earlier value, while each --expect adds to
// the list.
static int apply(const CliGiven &given, Settings *s)
{
    const char *text = given.argument;
    Expectation expectation;
    std::string why;
    switch (given.code) {
    case '1':
    case '2':
    case '5':
        s->mode = given.code - '0';
        break;
    case optMachine:
        s->machine = text;
        if (s->machine != "pc6001" && s->machine != "pc6001mk2")
            return cliWrong(program, std::string("the machine must be pc6001 or pc6001mk2, not ") + text);
        break;
    case optPages:
        if (!parseNumber(text, 1, 4, &s->pages))
            return cliWrong(program, std::string("the pages must be 1 to 4, not ") + text);
        break;
    case optRompath:
        s->rompath = text;
        break;
    case optMame:
        s->mame = text;
        break;
    case optExpect:
        why = parseExpectation(text, &expectation);
        if (!why.empty())
            return cliWrong(program, why);
        s->expects.push_back(expectation);
        s->expectTexts.push_back(text);
        break;
    case optUntilText:
        s->untilText = text;
        s->haveUntilText = true;
        if (s->untilText.empty())
            return cliWrong(program, "the text to wait for must not be empty");
        break;
    case optUntilPc:
        expectation = Expectation{};
        // The address goes through the parser for --expect with a dummy byte behind it: 8000 is
        // parsed as 8000=00. Both options thus take the same forms of address, and only the
        // address is used here.
        why = parseExpectation((std::string(text) + "=00").c_str(), &expectation);
        if (!why.empty())
            return cliWrong(program, std::string("the address to wait for must be a 16-bit hex "
                                                 "address, not ") + text);
        s->untilPc = expectation.address;
        break;
    case optSeconds:
        // Both tests must pass: isPlainDecimal settles how the number may be written, parseSeconds
        // the range.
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
    }
    return -1;
}

static std::string hexBytes(const std::vector<unsigned char> &bytes, const char *gap)
{
    std::string text;
    // The gap goes between bytes only: 3E 01 with a space for the printed report, 3E01 with an
    // empty gap for the JSON. No bytes give an empty string.
    for (std::size_t i = 0; i < bytes.size(); i++) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += (i == 0 ? "" : gap) + std::string(pair);
    }
    return text;
}

static std::string jsonString(const std::string &text) { return cliJson(text, false); }

static std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// The tape to load, and what it tells about how to start it.
struct Input {
    std::vector<unsigned char> tape;
    bool p6t;
    // Filled only when p6t is true, so a use of it must test p6t first.
    P6tFooter footer;
};

static int readInput(const char *path, int mode, Input *input)
{
    std::vector<unsigned char> bytes;
    std::string why;
    int read = readTapeFile(path, &bytes, &why);
    if (read != 0)
        return cliFail(program, 4, why);
    std::string footerWhy;
    // The P6T test comes first because such a file begins with the tape itself. Tested later, it
    // could pass as a plain cassette image, with its footer taken for tape data.
    input->p6t = findP6t(bytes.data(), bytes.size(), &input->footer, &footerWhy);
    if (input->p6t && !input->footer.valid)
        return cliFail(program, 4, std::string(path) + ": " + footerWhy);
    if (input->p6t) {
        input->tape.assign(bytes.begin(), bytes.begin() + input->footer.offset);
    } else if (isTapeMark(bytes.data(), bytes.size())) {
        input->tape = bytes;
    } else if (looksLikeHex(bytes.data(), bytes.size())) {
        // Converted here as p6tape would convert it, with its default name.
        if (hex2mem(path) != 0)
            return cliFail(program, 4, std::string(path) + ": " + std::strerror(ioError));
        static unsigned char image[casImageMax];
        static const unsigned char name[tapeNameLength] = {0};
        // mem2image is given no data: it works on what hex2mem left in shared memory, so the two
        // calls must stay in this order. Mode 0 means that no option was given, and 2 is the
        // default the usage text names.
        int length = mem2image(name, static_cast<uint8_t>(mode != 0 ? mode : 2), image);
        input->tape.assign(image, image + length);
    } else {
        return cliFail(program, 4, std::string(path) +
                                       " is neither a cassette image, a P6T tape nor an Intel "
                                       "HEX file");
    }
    return -1;
}

static std::string verdictOf(const TapeCheck &check)
{
    // Tape-wide problems go in first, so one of them is quoted if there is one. Only the first
    // entry is spelled out: three problems give its text "and 2 more problems".
    std::vector<std::string> problems;
    tapeProblems(check, &problems);
    for (const FileCheck &file : check.files)
        fileProblems(file, &problems);
    if (problems.empty())
        return "will load completely and start";
    return "will NOT load completely and start (" + problems[0] +
           (problems.size() > 1 ? " and " + counted(static_cast<long>(problems.size() - 1),
                                                    "more problem", "more problems")
                                : std::string()) +
           ")";
}

int main(int argc, char *argv[])
{
    CliLine line;
    int status = cliParse(program, argc, argv, &line);
    if (status >= 0)
        return status;
    static Settings s;
    for (const CliGiven &given : line.options)
        if ((status = apply(given, &s)) >= 0)
            return status;
    const char *inName = line.inputs[0];

    Input input;
    if ((status = readInput(inName, s.mode, &input)) >= 0)
        return status;

    // The mode: the option, else the P6T footer's, else the loader's.
    int mode = s.mode;
    const P6tFooter &footer = input.footer;
    bool footerMode = input.p6t && (footer.mode == 1 || footer.mode == 2 || footer.mode == 5);
    // This check runs without a mode, only to learn the one in the first file's loader line. The
    // check that is reported is made below, once the mode is settled.
    TapeCheck first = checkTape(input.tape.data(), input.tape.size());
    // A footer mode counts only if it is 1, 2 or 5. Otherwise the first file's loader line
    // decides, and with neither the mode is 2.
    if (mode == 0)
        mode = footerMode ? footer.mode
                          : !first.files.empty() && first.files[0].loader.exec ? first.files[0].loader.mode
                                                                               : 2;
    TapeCheck check = checkTape(input.tape.data(), input.tape.size(), mode);
    // 0 means not given. The order is --pages, then a footer value from 1 to 4, then the first
    // answer in the model's list for the first file, and at last 1.
    int pages = static_cast<int>(s.pages);
    if (pages == 0 && input.p6t && footer.pages >= 1 && footer.pages <= 4)
        pages = footer.pages;
    if (pages == 0)
        pages = !check.files.empty() && check.files[0].pageCount > 0 ? check.files[0].pages[0] : 1;

    RunPlan plan;
    std::string why = machineSetup(mode, s.machine, pages, &plan.setup);
    if (!why.empty())
        return cliWrong(program, why);
    if ((mode == 1 || mode == 5) && pages > 2)
        return cliWrong(program, "mode " + std::to_string(mode) + " has only 1 or 2 pages, not " +
                                     std::to_string(pages));
    plan.keys = input.p6t && !footer.keys.empty() ? footer.keys : std::string(p6tDefaultKeys);
    plan.after = s.keys;
    // Looping over addresses lets the error tell the two apart: bad keys from --keys are a wrong
    // command line, while bad keys from the footer belong to the input file, whose name goes in
    // front.
    for (const std::string *keys : {&plan.keys, &plan.after}) {
        int c = untypeable(*keys);
        if (c != 0) {
            char text[200];
            std::snprintf(text, sizeof text,
                          c >= 0x20 && c < 0x7F ? "the keys hold '%c', which MAME's PC-6001 keyboard cannot type"
                                                : "the keys hold the byte 0x%02X, which MAME's PC-6001 keyboard cannot type",
                          c);
            return keys == &plan.after ? cliWrong(program, text) : cliFail(program, 4, std::string(inName) + ": " + text);
        }
    }
    if (s.haveUntilText && !pc6001Codes(s.untilText, &plan.untilText))
        return cliWrong(program, "the text to wait for holds a character the machine cannot show: " +
                                     s.untilText);
    plan.untilPc = s.untilPc;
    plan.seconds = s.seconds;
    // The time allowed for loading grows with the tape: 30 seconds plus 1.5 for each 100 bytes, so
    // 3000 bytes get 75 seconds. With a fixed limit, a long tape could be given up while it is
    // still loading.
    plan.loadSeconds = 30 + 1.5 * static_cast<double>(input.tape.size()) / 100;
    plan.expects = s.expects;
    plan.window = s.window;
    plan.snapshot = s.snapshot != nullptr;

    // Nothing may be written over the input.
    if (s.json != nullptr && cliOutputIsInput(program, s.json, line.inputs, "--json"))
        return 4;
    if (s.snapshot != nullptr && cliOutputIsInput(program, s.snapshot, line.inputs, "--snapshot"))
        return 4;

    // --mame wins, then the PATH, then /usr/games/mame. A path from --mame that cannot be run is
    // an error and is not replaced by another MAME.
    std::string mame = s.mame;
    if (mame.empty())
        mame = findOnPath("mame");
    if (mame.empty() && isExecutable("/usr/games/mame"))
        mame = "/usr/games/mame";
    if (mame.empty() || !isExecutable(mame.c_str()))
        return cliFail(program, 4,
                       (mame.empty() ? std::string("MAME is not installed (no mame on the PATH, nor "
                                                   "/usr/games/mame)")
                                     : mame + " is not a program that can be run") +
                           ": install MAME (Debian: apt-get install mame), or give --mame PATH");
    std::string rompath = s.rompath;
    // The variable counts only when --rompath gave nothing. With neither, rompath stays empty and
    // the folders of MAME's own configuration serve.
    const char *fromEnvironment = std::getenv("P6RUN_ROMPATH");
    if (rompath.empty() && fromEnvironment != nullptr)
        rompath = fromEnvironment;

    RunReport report;
    MameRun run;
    runMame(mame, rompath, plan, input.tape, &report, &run);
    if (run.outcome == mameStopped)
        endBySignal(run.signal);
    if (run.outcome == mameNotStarted)
        return cliFail(program, 4, mame + ": " + std::strerror(run.error));
    if (run.outcome == mameMissingRoms) {
        std::string files;
        for (std::size_t i = 0; i < run.missing.size(); i++)
            files += (i == 0 ? "" : i + 1 == run.missing.size() ? " and " : ", ") + run.missing[i];
        return cliFail(program, 4,
                       "MAME cannot run " + plan.setup.system + ": it looked for " + files + " in " +
                           (rompath.empty() ? std::string("the ROM folders of its configuration")
                                            : rompath) +
                           " and found none of them. Give the folder that holds them with "
                           "--rompath or P6RUN_ROMPATH; free compatible ROMs come with the "
                           "PC6001VX emulator project.");
    }
    if (run.outcome == mameSilent)
        return cliFail(program, 4, "MAME ended without a result from the script; its last "
                                   "lines:\n" + run.lastLines);

    // The status.
    const MachineSetup &m = plan.setup;
    bool until = s.haveUntilText || s.untilPc >= 0;
    // Gets one entry for each expectation, so held[i] exists wherever plan.expects[i] does.
    // report.found may be shorter, and what it lacks counts as not held.
    std::vector<bool> held;
    for (std::size_t i = 0; i < plan.expects.size(); i++)
        held.push_back(i < report.found.size() && report.found[i] == plan.expects[i].bytes);
    std::string said;
    // The order of these tests decides the status. A tape that did not load or a machine that did
    // not start leaves nothing to judge, and a program left running gives 0 before the --until
    // condition or the expectations are looked at.
    if (report.stop == "loaderror" || report.stop == "loadtimeout") {
        status = 3;
        said = report.stop == "loaderror" ? "the tape did not load: " + report.detail
                                          : "the tape did not load: CLOAD never came back";
    } else if (report.stop == "boottimeout") {
        status = 4;
        said = "the machine did not start: " + report.detail;
    } else if (report.stop == "running") {
        status = 0;
        said = "the program was started; MAME ran until its window was closed";
    } else if (until && report.stop != "text" && report.stop != "pc") {
        // An unmet condition goes before the expectations: the status is 2 even if one of those
        // failed as well.
        status = 2;
        said = report.stop == "ok" ? "the program returned to Ok before the --until condition was met"
                                   : "the --until condition was not met within " + number(s.seconds) +
                                         " emulated seconds";
    } else {
        status = 0;
        // One failed entry sets 1, and later ones that hold leave it there, so their order makes
        // no difference.
        for (bool h : held)
            status = h ? status : 1;
        said = status == 0 ? (plan.expects.empty() ? "done" : "every expectation held")
                           : "an expectation failed";
    }
    static const char *const stops[][2] = {
        {"ok", "until it returned to Ok"},        {"text", "until the text appeared"},
        {"pc", "until the CPU reached the address"}, {"time", "until the time ran out"},
        {"running", "until it started"}};
    // Stays empty for loaderror, loadtimeout and boottimeout, which are not in the table; the run
    // line that prints it is left out for those.
    const char *stopText = "";
    for (const auto &stop : stops)
        if (report.stop == stop[0])
            stopText = stop[1];

    std::printf("%s: %s, mode %d, %s\n", inName, m.system.c_str(), mode,
                counted(pages, "page", "pages").c_str());
    std::printf("  tape model: %s\n", verdictOf(check).c_str());
    // A stage is reported only if it was reached: a boot timeout drops the CLOAD line too, a load
    // failure only the run and expect lines.
    bool started = report.stop != "boottimeout";
    bool ran = started && report.stop != "loaderror" && report.stop != "loadtimeout";
    if (started)
        std::printf("  CLOAD: %s s emulated, %s s\n", number(report.loadEmulated).c_str(),
                    number(report.loadWall).c_str());
    if (ran)
        std::printf("  run: %s s emulated, %s s, %s\n", number(report.runEmulated).c_str(),
                    number(report.runWall).c_str(), stopText);
    for (std::size_t i = 0; ran && i < plan.expects.size(); i++) {
        const Expectation &e = plan.expects[i];
        std::printf("  expect 0x%04lX = %s: found %s, %s\n", e.address, hexBytes(e.bytes, " ").c_str(),
                    i < report.found.size() ? hexBytes(report.found[i], " ").c_str() : "nothing",
                    held[i] ? "holds" : "FAILS");
    }
    std::printf("  status %d: %s\n", status, said.c_str());
    std::vector<std::string> rows;
    // report.screen is one flat array, row after row: with 32 columns, row 2 starts at 64 and
    // needs 96 codes in all. A row that the array does not fully hold is left out rather than read
    // past the end.
    for (int r = 0; r < report.rows; r++) {
        std::size_t at = static_cast<std::size_t>(r * report.cols);
        if (at + static_cast<std::size_t>(report.cols) <= report.screen.size())
            rows.push_back(pc6001Text(report.screen.data() + at, static_cast<std::size_t>(report.cols)));
    }
    if (s.screen)
        for (const std::string &row : rows)
            std::printf("%s\n", row.c_str());
    // Sends the report out before the files are written, so that it stands even if writing one of
    // them fails.
    std::fflush(stdout);

    if (s.snapshot != nullptr) {
        // A picture that MAME did not save is only a warning and leaves the status alone. One that
        // cannot be written ends the run with 4, before the JSON is made.
        if (run.snapshot.empty()) {
            cliWarn(program, "MAME saved no picture of the screen");
        } else if (cliWriteFile(program, s.snapshot, run.snapshot) != 0) {
            return 4;
        }
    }
    // Only a run that came back with a report gets this far: the earlier exits, such as missing
    // ROMs, write no JSON.
    if (s.json != nullptr) {
        std::string json = "{\n";
        json += "  \"input\": " + jsonString(inName) + ",\n";
        json += "  \"machine\": " + jsonString(m.system) + ",\n";
        json += "  \"mode\": " + std::to_string(mode) + ",\n";
        json += "  \"pages\": " + std::to_string(pages) + ",\n";
        json += "  \"model\": " + jsonString(verdictOf(check)) + ",\n";
        json += "  \"cload\": {\"emulated\": " + number(report.loadEmulated) + ", \"wall\": " +
                number(report.loadWall) + "},\n";
        json += "  \"run\": {\"emulated\": " + number(report.runEmulated) + ", \"wall\": " +
                number(report.runWall) + ", \"stop\": " + jsonString(report.stop) + "},\n";
        json += "  \"wall\": " + number(run.wall) + ",\n";
        json += "  \"expect\": [";
        for (std::size_t i = 0; i < plan.expects.size(); i++) {
            char address[16];
            std::snprintf(address, sizeof address, "0x%04lX", plan.expects[i].address);
            // Each entry brings its separator in front, so no comma trails the last one. An
            // expectation without a result gets an empty "found" here, where the printed report
            // says "nothing".
            json += std::string(i == 0 ? "\n" : ",\n") + "    {\"address\": " + jsonString(address) +
                    ", \"want\": " + jsonString(hexBytes(plan.expects[i].bytes, "")) +
                    ", \"found\": " +
                    jsonString(i < report.found.size() ? hexBytes(report.found[i], "") : "") +
                    ", \"held\": " + (held[i] ? "true" : "false") + "}";
        }
        json += plan.expects.empty() ? "],\n" : "\n  ],\n";
        json += "  \"screen\": [";
        for (std::size_t i = 0; i < rows.size(); i++)
            json += std::string(i == 0 ? "\n" : ",\n") + "    " + jsonString(rows[i]);
        json += rows.empty() ? "],\n" : "\n  ],\n";
        json += "  \"status\": " + std::to_string(status) + ",\n";
        json += "  \"says\": " + jsonString(said) + "\n}\n";
        // The status inside the file is that of the run; a failure to write the file itself shows
        // only in the exit status, 4.
        if (cliWriteFile(program, s.json, std::vector<unsigned char>(json.begin(), json.end())) != 0)
            return 4;
    }
    return status;
}
