/*
 * Runs a PC-6001 program in MAME without a user at the keys and collects what happened.
 * machineSetup and parseExpectation help prepare a plan; runMame writes it as a Lua table in front
 * of the bundled script, starts MAME on it in a temporary folder, waits, and reads back the log
 * and the result file before it removes the folder. The script and readReport share a line format
 * of a key and its values, and the plan's field names and paths are a contract with the script as
 * well. The last functions find MAME and explain what is wrong with a ROM folder before a run.
 */
#include "machine/mame.h"

#include "model/digits.h"
#include "model/workarea.h"
#include "platform/files.h"
#include "platform/process.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>

// The script that runs in MAME, made from p6run.lua at build time.
extern const char p6runLua[];

namespace {

// A character and the key that types it: the port and field of MAME's
// keyboard matrix, and whether SHIFT is held. This is the matrix of MAME's
// pc6001 and pc6001mk2; <, >, \ and | have no key there.
struct Key {
    // c is the character as BASIC is to receive it; port and field have to match MAME's own names
    // letter for letter, as the script gets them as plain strings.
    char c;
    const char *port;
    const char *field;
    bool shift;
};

std::vector<Key> keyTable()
{
    std::vector<Key> keys;
    static const char *const letters[26] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                            "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                            "S", "T", "U", "V", "W", "X", "Y", "Z"};
    // Capitals are the plain keys and small letters take SHIFT, the reverse of a PC keyboard.
    for (int i = 0; i < 26; i++) {
        keys.push_back({static_cast<char>('A' + i), ":key3", letters[i], false});
        keys.push_back({static_cast<char>('a' + i), ":key3", letters[i], true});
    }
    static const char *const digits[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // Position i is what SHIFT gives on digit i: '=' on 0, '!' on 1, '"' on 2 and so on to ')' on
    // 9.
    const char shifted[] = "=!\"#$%&'()";
    for (int i = 0; i < 10; i++) {
        keys.push_back({static_cast<char>('0' + i), ":key2", digits[i], false});
        keys.push_back({shifted[i], ":key2", digits[i], true});
    }
    const Key others[] = {
        {' ', ":key2", "Space", false}, {'*', ":key2", "*", false}, {'+', ":key2", "+", false},
        {',', ":key2", ",", false},     {'-', ":key2", "-", false}, {'.', ":key2", ".", false},
        {'/', ":key2", "/", false},     {';', ":key2", ",", true},  {':', ":key2", ".", true},
        {'?', ":key2", "/", true},      {'@', ":key3", "@", false}, {'[', ":key3", "[", false},
        {']', ":key3", "]", false},     {'^', ":key3", "^", false}, {'_', ":key3", "_", false},
        {'{', ":key3", "[", true},      {'}', ":key3", "]", true},  {'\r', ":key1", "RETURN", false},
    };
    keys.insert(keys.end(), others, others + sizeof others / sizeof others[0]);
    return keys;
}

// text as a Lua string literal.
std::string lua(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        // Quotes, backslashes and bytes outside printable ASCII become decimal escapes, so the
        // literal can't be ended early by its content. Three digits are written each time because
        // Lua reads up to three: a carriage return followed by 5 must be \0135, as \135 would be
        // another character.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03u", c);
            out += escape;
        }
    }
    return out + "\"";
}

// With overloads for long, double and bool, a plain int is ambiguous, hence the casts to long at
// the calls. A bare const char * would even pick bool, since that conversion is preferred to
// building a std::string.
std::string lua(long value) { return std::to_string(value); }

std::string lua(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

std::string lua(bool value) { return value ? "true" : "false"; }

} // namespace

// Returns an empty string on success and the message to show otherwise. "842A=BA13" gives the
// address 0x842A and the bytes BA and 13. *out may be partly filled after an error.
std::string parseExpectation(const char *text, Expectation *out)
{
    const char *equals = std::strchr(text, '=');
    if (equals == nullptr)
        return std::string("an expectation is ADDR=HEXBYTES, such as 842A=BA13, not ") + text;
    if (!parseHex(std::string(text, equals), 4, &out->address))
        return std::string("the address of ") + text + " is not a 16-bit hex address";
    std::string bytes(equals + 1);
    // A 0x in front of the bytes is dropped before the digits are counted, so it doesn't count as
    // a byte.
    if (bytes.compare(0, 2, "0x") == 0 || bytes.compare(0, 2, "0X") == 0)
        bytes = bytes.substr(2);
    if (bytes.empty() || bytes.size() % 2 != 0)
        return std::string("the bytes of ") + text + " must be an even number of hex digits";
    out->bytes.clear();
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        long value;
        if (!parseHex(bytes.substr(i, 2), 2, &value))
            return std::string("the bytes of ") + text + " must be an even number of hex digits";
        out->bytes.push_back(static_cast<unsigned char>(value));
    }
    // The sum is the address just behind the last byte, which may be 0x10000 itself: FFFF=00
    // passes and FFFF=0011 does not.
    if (out->address + static_cast<long>(out->bytes.size()) > 0x10000)
        return std::string(text) + " runs past 0xFFFF";
    return "";
}

std::string machineSetup(int mode, const std::string &system, int pages, MachineSetup *setup)
{
    *setup = MachineSetup{};
    // The fields are filled in before the checks, so after an error *setup is not blank; the
    // returned text is what tells whether to use it.
    setup->mode = mode;
    setup->pages = pages;
    // With no system named, mode 5 picks the mkII and the other modes the pc6001. A system that
    // was given is kept, and the checks below judge it.
    setup->system = system.empty() ? (mode == 5 ? "pc6001mk2" : "pc6001") : system;
    setup->promptBase = 0x8200;
    setup->cols = 32;
    setup->rows = 16;
    if (setup->system != "pc6001" && setup->system != "pc6001mk2")
        return "the machine must be pc6001 or pc6001mk2, not " + setup->system;
    bool mk2 = setup->system == "pc6001mk2";
    if (mode == 5 && !mk2)
        return "mode 5 is N66-BASIC, which only the pc6001mk2 has";
    // menu stays at its default on the pc6001; on the mkII it carries the mode to the script.
    if (mk2)
        setup->menu = mode;
    // A 16 KiB machine keeps its text screen at 0xC000; the pc6001 is one
    // when the second 16 KiB are hidden.
    setup->hide16k = mode == 1 && !mk2;
    setup->textBase = mode == 1 ? 0xC200 : 0x8200;
    if (mode == 1)
        setup->promptBase = 0xC200;
    if (mode == 5) {
        // N66-BASIC writes 40 columns by 20 rows into the mkII's work RAM,
        // which the CPU's region holds from 0x28000.
        // Its visible page moves with the answer: page 1 of N is at
        // 0x4000 * (N - 1) + 0x0400 (measured in MAME).
        setup->textBase = 0x28000 + 0x4000 * (pages > 1 ? pages - 1 : 0) + 0x0400;
        setup->cols = 40;
        setup->rows = 20;
        setup->textInRegion = true;
    }
    return "";
}

int untypeable(const std::string &keys)
{
    std::vector<Key> table = keyTable();
    for (char c : keys) {
        // A newline has no entry in the table but is accepted, because stepsOf turns it into a
        // Return step.
        bool found = c == '\n';
        for (const Key &k : table)
            found = found || k.c == c;
        if (!found)
            return static_cast<unsigned char>(c);
    }
    return 0;
}

// Keys as a Lua list of steps: text to type, and "\n" where a Return is
// followed by a wait until BASIC is back at Ok.
static std::string stepsOf(const std::string &keys)
{
    std::string steps;
    std::string text;
    for (char c : keys) {
        if (c == '\n') {
            // "CLOAD\nRUN" becomes three steps: CLOAD with a carriage return, the wait mark, and
            // RUN. RUN is then typed without a Return, since no newline follows it.
            steps += lua(text + "\r") + ", \"\\n\", ";
            text.clear();
        } else {
            text += c;
        }
    }
    if (!text.empty())
        steps += lua(text) + ", ";
    return steps;
}

std::string mameScript(const RunPlan &plan)
{
    // The plan is written as an assignment to the global plan, and p6runLua is put behind it, so
    // the table exists by the time the script's own code runs. A field renamed here has to be
    // renamed in the script too.
    const MachineSetup &s = plan.setup;
    std::string steps = stepsOf(plan.keys);
    std::string keys;
    for (const Key &k : keyTable())
        keys += "[" + lua(std::string(1, k.c)) + "] = {" + lua(std::string(k.port)) + ", " +
                lua(std::string(k.field)) + ", " + lua(k.shift) + "}, ";
    std::string expects;
    // Only the address and the number of bytes go into the plan, not the bytes hoped for. What
    // memory held comes back through the report's "found" lines.
    for (const Expectation &e : plan.expects)
        expects += "{" + lua(e.address) + ", " + lua(static_cast<long>(e.bytes.size())) + "}, ";
    std::string untilText(plan.untilText.begin(), plan.untilText.end());
    return "plan = {\n"
           "  menu = " + lua(static_cast<long>(s.menu)) + ",\n"
           "  pages = " + lua(static_cast<long>(s.pages)) + ",\n"
           "  hide16k = " + lua(s.hide16k) + ",\n"
           "  prompt_base = " + lua(s.promptBase) + ",\n"
           "  text_base = " + lua(s.textBase) + ",\n"
           "  cols = " + lua(static_cast<long>(s.cols)) + ",\n"
           "  rows = " + lua(static_cast<long>(s.rows)) + ",\n"
           "  text_in_region = " + lua(s.textInRegion) + ",\n"
           "  steps = {" + steps + "},\n"
           "  after = {" + stepsOf(plan.after) + "},\n"
           "  until_text = " + lua(untilText) + ",\n"
           "  until_pc = " + lua(plan.untilPc) + ",\n"
           "  seconds = " + lua(plan.seconds) + ",\n"
           "  load_seconds = " + lua(plan.loadSeconds) + ",\n"
           "  expects = {" + expects + "},\n"
           "  allow_error = " + lua(plan.allowError) + ",\n"
           "  window = " + lua(plan.window) + ",\n"
           "  snapshot = " + lua(plan.snapshot) + ",\n"
           "  result = " + lua(plan.resultPath) + ",\n"
           "  fast_tape = " + lua(plan.fastTape) + ",\n"
           "  cartridge = " + lua(plan.cartridge) + ",\n"
           "  cartridge_runs = " + lua(plan.cartridgeRuns) + ",\n"
           "  exit_port = " + lua(static_cast<long>(plan.exitPort)) + ",\n"
           "  print_port = " + lua(static_cast<long>(plan.printPort)) + ",\n"
           "  basic = {edit = " + lua(basicAt::edit) + ", run = " + lua(basicAt::runCommand) +
           ", read_open = " + lua(basicAt::readOpen) + ", read_byte = " + lua(basicAt::readByte) +
           ", keys_in = " + lua(basicAt::keysIn) + ", keys_out = " + lua(basicAt::keysOut) +
           ", pages = " + lua(basicAt::pages) + ", memory_end = " + lua(basicAt::memoryEnd) +
           ", screen_high = " + lua(basicAt::screenHigh) + ", mode = " + lua(basicAt::mode) + "},\n"
           "  tape_path = " + lua(plan.tapePath) + ",\n"
           "  load_progress = " + lua(plan.resultPath + ".load") + ",\n"
           "  keys = {" + keys + "},\n"
           "}\n" +
           p6runLua;
}

std::vector<std::string> mameArguments(const std::string &mame, const RunPlan &plan,
                                       const std::string &rompath, const std::string &dir,
                                       const std::string &scriptPath, const std::string &tape)
{
    // The vector is the command line itself, with the program first and the system name second.
    std::vector<std::string> args = {mame, plan.setup.system};
    // With a ROM folder of its own, the run needs nothing of the user's
    // configuration; without one, MAME's own configuration says where the
    // ROMs are.
    if (!rompath.empty())
        args.insert(args.end(), {"-rompath", rompath, "-noreadconfig"});
    // These folders are all placed under the run's own, so that MAME's settings, saved memory and
    // pictures from earlier runs don't mix with this one and are removed with it.
    const char *folders[][2] = {{"-cfg_directory", "cfg"},       {"-nvram_directory", "nvram"},
                                {"-snapshot_directory", "snap"}, {"-state_directory", "sta"},
                                {"-diff_directory", "diff"},     {"-input_directory", "inp"},
                                {"-comment_directory", "comments"}};
    for (const auto &folder : folders)
        args.insert(args.end(), {folder[0], dir + "/" + folder[1]});
    // The name "shot" goes with snap/shot.png, which runMame reads afterwards; change them
    // together.
    args.insert(args.end(), {"-snapname", "shot", "-skip_gameinfo", "-autoboot_script", scriptPath});
    // A tape given at once is read by the script, not played.
    if (plan.cartridge >= 0)
        args.insert(args.end(), {"-cart1", tape});
    else if (!plan.fastTape)
        args.insert(args.end(), {"-cart2", tape});
    // A window gets neither the time cap nor the full speed. Without one, 10 seconds to run and
    // 100 to load give a cap of 60 + 10 + 200 = 270 emulated seconds.
    if (plan.window) {
        args.insert(args.end(), {"-window", "-nomaximize"});
    } else {
        // A cap on emulated time, should the script never end the run.
        double budget = 60 + plan.seconds + plan.loadSeconds * 2;
        args.insert(args.end(), {"-video", "none", "-sound", "none", "-nothrottle",
                                 "-seconds_to_run", std::to_string(static_cast<long>(budget))});
    }
    return args;
}

void basicState(const RunReport &report, bool mk2, int *mode, int *pages)
{
    // On the mkII 0 gives mode 1, 1 gives mode 2, 3 and up give mode 5, and 2 gives 0 for no known
    // mode. On the pc6001 the third byte decides instead: 0xC0 means mode 1, another value mode 2.
    // The page count stays 0 while basicEnd is 0.
    int modeByte = report.basicBytes[0];
    // The mkII keeps mode - 1, and mode 5 as 4's 3 while it asks for pages.
    if (mk2)
        *mode = modeByte == 0 ? 1 : modeByte == 1 ? 2 : modeByte >= 3 ? 5 : 0;
    else
        *mode = report.basicBytes[2] == 0xC0 ? 1 : 2;
    *pages = report.basicEnd != 0 ? report.basicBytes[1] : 0;
}

bool readReport(const std::string &path, RunReport *report)
{
    *report = RunReport{};
    std::FILE *in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
        return false;
    std::string text;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        text.append(buffer, got);
    std::fclose(in);
    // Set by the line "end". Without it, or without a stop reason, the report is refused, so a
    // file cut off in the middle of writing is not taken for a result.
    bool ended = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // The key runs to the first space and rest is what follows, inner spaces included. Keys
        // not listed below are passed over.
        std::size_t space = line.find(' ');
        std::string key = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "stop") {
            report->stop = rest;
        } else if (key == "detail") {
            report->detail = rest;
        } else if (key == "load") {
            std::sscanf(rest.c_str(), "%lf %lf", &report->loadEmulated, &report->loadWall);
        } else if (key == "run") {
            std::sscanf(rest.c_str(), "%lf %lf", &report->runEmulated, &report->runWall);
        } else if (key == "found" || key == "screen") {
            // The hex digits are the last field, so they are found from the right: "32 16 2041"
            // holds the bytes 20 and 41. A line without that field still adds an empty entry to
            // found, which keeps the entries in step with the lines.
            std::size_t bytesAt = rest.rfind(' ');
            std::string digits = bytesAt == std::string::npos ? "" : rest.substr(bytesAt + 1);
            std::vector<unsigned char> bytes;
            for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
                bytes.push_back(static_cast<unsigned char>(hexDigit(digits[i]) * 16 + hexDigit(digits[i + 1])));
            if (key == "found") {
                report->found.push_back(bytes);
            } else {
                std::sscanf(rest.c_str(), "%d %d", &report->cols, &report->rows);
                report->screen = bytes;
            }
        } else if (key == "exit") {
            report->exitValue = static_cast<int>(std::strtol(rest.c_str(), nullptr, 10));
        } else if (key == "printed") {
            for (std::size_t i = 0; i + 1 < rest.size(); i += 2)
                report->printed.push_back(static_cast<unsigned char>(hexDigit(rest[i]) * 16 + hexDigit(rest[i + 1])));
        } else if (key == "asked") {
            // The flag is kept apart from the bytes because a tape may be asked for with an empty
            // name.
            report->tapeAsked = true;
            for (std::size_t i = 0; i + 1 < rest.size(); i += 2)
                report->asked.push_back(static_cast<unsigned char>(hexDigit(rest[i]) * 16 + hexDigit(rest[i + 1])));
        } else if (key == "graphics") {
            report->graphics = static_cast<int>(std::strtol(rest.c_str(), nullptr, 10));
        } else if (key == "basic") {
            std::sscanf(rest.c_str(), "%d %d %d %ld", &report->basicBytes[0], &report->basicBytes[1],
                        &report->basicBytes[2], &report->basicEnd);
        } else if (key == "untyped") {
            report->untyped = std::strtol(rest.c_str(), nullptr, 10);
        } else if (key == "end") {
            ended = true;
        }
    }
    return ended && !report->stop.empty();
}

// The lines of text, empty ones left out.
static std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::vector<std::string> missingRoms(const std::string &log)
{
    std::vector<std::string> missing;
    for (const std::string &line : linesOf(log)) {
        // A ROM with no good dump known is left out, as its absence is no fault of the user's set.
        // The name is what stands before the line's first space.
        if (line.find(" NOT FOUND") != std::string::npos &&
            line.find("NO GOOD DUMP KNOWN") == std::string::npos)
            missing.push_back(line.substr(0, line.find(' ')));
    }
    return missing;
}

static bool writeAll(const std::string &path, const void *bytes, std::size_t count)
{
    std::FILE *out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    bool ok = std::fwrite(bytes, 1, count, out) == count;
    // Buffered bytes may fail to reach the disk as late as fclose, so its result counts too. It is
    // called before ok is looked at, so the file is closed after a short write as well.
    return std::fclose(out) == 0 && ok;
}

namespace {

// What the script says of CLOAD while it reads: its emulated seconds.
struct LoadWatch {
    // path is the small file that the script rewrites as it loads, total the estimated seconds
    // against which progress is shown.
    std::string path;
    double total;
    void (*progress)(void *context, double done, double total);
    void *context;
};

void watchLoad(void *state)
{
    LoadWatch *w = static_cast<LoadWatch *>(state);
    // Called while MAME runs, so the file may not exist yet or may hold no number at that moment;
    // then no progress is reported in this turn. done is capped at total because total is an
    // estimate that the real load can pass.
    std::FILE *in = std::fopen(w->path.c_str(), "rb");
    if (in == nullptr)
        return;
    double done = 0;
    if (std::fscanf(in, "%lf", &done) == 1)
        w->progress(w->context, std::min(done, w->total), w->total);
    std::fclose(in);
}

} // namespace

void runMame(const std::string &mame, const std::string &rompath, RunPlan plan,
             const std::vector<unsigned char> &tape, RunReport *report, MameRun *run,
             void (*progress)(void *context, double done, double total), void *context)
{
    *run = MameRun{};
    *report = RunReport{};
    std::string dir;
    if (!makeTempDir("p6run-", &dir)) {
        run->outcome = mameNotStarted;
        // errno may be 0 here, and error 0 beside mameNotStarted would tell the caller nothing, so
        // a general code stands in.
        run->error = errno != 0 ? errno : EACCES;
        return;
    }
    // Both paths must be set before mameScript is called, because they are written into the
    // script. plan is taken by value, so the caller's copy keeps its own.
    plan.resultPath = dir + "/result.txt";
    plan.tapePath = dir + "/tape.cas";
    std::string scriptPath = dir + "/p6run.lua", tapePath = plan.tapePath, logPath = dir + "/mame.log";
    std::string lua = mameScript(plan);
    if (!writeAll(scriptPath, lua.data(), lua.size()) || !writeAll(tapePath, tape.data(), tape.size())) {
        run->outcome = mameNotStarted;
        run->error = errno != 0 ? errno : EIO;
        removeFolder(dir);
        return;
    }
    Child child;
    auto begin = std::chrono::steady_clock::now();
    // What MAME and its libraries leave in the temporary folder (a sound
    // server's socket folder) goes into the run's, which is removed.
    run->error = startChild(mameArguments(mame, plan, rompath, dir, scriptPath, tapePath), logPath, &child,
                            {"TMPDIR=" + dir});
    if (run->error != 0) {
        run->outcome = mameNotStarted;
        removeFolder(dir);
        return;
    }
    // MAME runs these machines some 25 times faster than they are; a run
    // that takes longer than a fifth of its emulated budget has hung.
    double limit = plan.window ? 0 : 120 + (plan.seconds + plan.loadSeconds * 2) / 5;
    bool timedOut = false;
    // CLOAD reads some 100 bytes a second, after a leader.
    LoadWatch watch{plan.resultPath + ".load",
                    plan.fastTape || plan.cartridge >= 0 ? 1 : 4 + static_cast<double>(tape.size()) / 100,
                    progress, context};
    // A tape of 5000 bytes is put at 4 + 50 = 54 seconds of loading. For a fast tape or a
    // cartridge total is 1, as there is no CLOAD to time.
    waitChild(&child, limit, &run->signal, &timedOut, progress != nullptr ? watchLoad : nullptr, &watch);
    run->wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    std::string log;
    std::vector<unsigned char> bytes;
    int error = 0;
    if (readWholeFile(logPath.c_str(), &bytes, &error) == readOk)
        log.assign(bytes.begin(), bytes.end());
    // Both are asked for: the mark in the log and a result file that was written to its end.
    bool reported = log.find("P6RUN-RESULT") != std::string::npos && readReport(plan.resultPath, report);
    run->missing = missingRoms(log);
    // The order ranks the causes. An end by signal comes first, even if a report was read; a full
    // report comes before ROMs noted as not found, since MAME can run without some of them. What
    // fits none of these is mameSilent.
    if (run->signal != 0)
        run->outcome = mameStopped;
    else if (reported)
        run->outcome = mameReported;
    else if (!run->missing.empty() && log.find("Required files are missing") != std::string::npos)
        run->outcome = mameMissingRoms;
    else
        run->outcome = mameSilent;
    if (run->outcome == mameSilent) {
        // Its last lines say what went wrong; a hung run says so as well.
        std::vector<std::string> lines = linesOf(log);
        // Keeps the last 8 lines, or all of them when there are fewer; the test avoids a wrap
        // below zero in the unsigned subtraction.
        std::size_t from = lines.size() > 8 ? lines.size() - 8 : 0;
        for (std::size_t i = from; i < lines.size(); i++)
            run->lastLines += lines[i] + "\n";
        if (timedOut)
            run->lastLines += "(p6run ended MAME after " + std::to_string(static_cast<long>(limit)) +
                              " s of wall time)\n";
    }
    // Has to come before removeFolder, which takes the picture with it. A failed read changes no
    // outcome.
    if (plan.snapshot && reported)
        readWholeFile((dir + "/snap/shot.png").c_str(), &run->snapshot, &error);
    removeFolder(dir);
}

std::string findMame(const std::string &given, std::string *why)
{
    // A path that was given is not replaced by another MAME when it can't be run; the message then
    // names it. The PATH and /usr/games/mame are tried only for an empty one.
    std::string mame = given;
    if (mame.empty())
        mame = findOnPath("mame");
    if (mame.empty() && isExecutable("/usr/games/mame"))
        mame = "/usr/games/mame";
    if (!mame.empty() && isExecutable(mame.c_str()))
        return mame;
    *why = (mame.empty() ? std::string("MAME is not installed (no mame on the PATH, nor /usr/games/mame)")
                         : mame + " is not a program that can be run") +
           ": install MAME (Debian: apt-get install mame), or give --mame PATH";
    return "";
}

std::string romPath(const std::string &given)
{
    const char *fromEnvironment = std::getenv("P6RUN_ROMPATH");
    // What was given wins over the environment variable; with neither, the result is empty, and
    // then mameArguments leaves the ROM search to MAME's configuration.
    return !given.empty() || fromEnvironment == nullptr ? given : fromEnvironment;
}

std::vector<std::string> romFiles(const std::string &system)
{
    // surveyRoms looks for these names and romProblem lists them, so the first one of a set is
    // also the example shown when the folder is not there.
    if (system == "pc6001mk2")
        return {"basicrom.62", "voicerom.62", "cgrom60.62", "cgrom60m.62", "kanjirom.62"};
    return {"basicrom.60", "cgrom60.60"};
}

RomSurvey surveyRoms(const std::string &rompath, const std::string &system)
{
    RomSurvey survey{};
    std::vector<std::string> folders;
    std::size_t at = 0;
    // Splits at ';' and skips empty pieces, so "a;;b" gives a and b.
    while (at <= rompath.size()) {
        std::size_t end = rompath.find(';', at);
        if (end == std::string::npos)
            end = rompath.size();
        if (end > at)
            folders.push_back(rompath.substr(at, end - at));
        at = end + 1;
    }
    const std::vector<std::string> files = romFiles(system);
    for (const std::string &folder : folders) {
        // An archive ends the survey at once, with found and missing both empty, even when an
        // earlier entry had a plain folder. Its contents are not looked into.
        if (isRegularFile((folder + "/" + system + ".zip").c_str()) ||
            isRegularFile((folder + "/" + system + ".7z").c_str())) {
            survey.archive = true;
            survey.folder = folder;
            return survey;
        }
        std::string inside = folder + "/" + system;
        // The first folder that fits is kept, and the files are checked in that one alone further
        // down.
        if (isFolder(inside.c_str()) && survey.folder.empty())
            survey.folder = inside;
        // Notes a folder that holds ROM files directly, without the system's folder between, so
        // that romProblem can tell the user to name the one above.
        for (const std::string &name : files)
            if (isRegularFile((folder + "/" + name).c_str()) && survey.intoSystem.empty())
                survey.intoSystem = folder;
    }
    for (const std::string &name : files) {
        // Without a folder no file can be there, so every name ends up in missing.
        bool there = !survey.folder.empty() && isRegularFile((survey.folder + "/" + name).c_str());
        (there ? survey.found : survey.missing).push_back(name);
    }
    return survey;
}

std::string romProblem(const std::string &rompath, const std::string &system)
{
    // An empty path gives nothing to survey, as MAME's own configuration then says where the ROMs
    // are. An empty result means that no problem was found.
    if (rompath.empty())
        return "";
    RomSurvey survey = surveyRoms(rompath, system);
    if (survey.archive || survey.missing.empty())
        return "";
    // Joins names as in a sentence: one stands alone, two give "a and b", three "a, b and c".
    auto listed = [](const std::vector<std::string> &names) {
        std::string text;
        for (std::size_t i = 0; i < names.size(); i++)
            text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
        return text;
    };
    // The more telling cause comes first: ROM files lying one level too low, then no folder at
    // all, then single files lacking. missing[0] exists in the second case because an empty list
    // has returned above.
    if (survey.folder.empty() && !survey.intoSystem.empty())
        return survey.intoSystem + " holds the ROM files themselves: give the folder above it, which holds " +
               system + "/, with --rompath";
    if (survey.folder.empty())
        return "there is no folder " + system + " in " + rompath + ": MAME looks for " + system + "/" +
               survey.missing[0] + " (and the other ROM files of " + system + ") there; give the folder that holds " +
               system + "/ with --rompath or P6RUN_ROMPATH";
    return survey.folder + " lacks " + listed(survey.missing) + ", which MAME needs for " + system +
           " (it has " + (survey.found.empty() ? std::string("none of them") : listed(survey.found)) + ")";
}
