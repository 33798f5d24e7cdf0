/*
 * Runs a PC-6001 tape in MAME and brings back what happened. machineSetup, parseExpectation and
 * untypeable check parts of a request; mameScript then writes the plan as a Lua table in front of
 * a fixed script, and mameArguments builds the command line. runMame puts script, tape and log
 * into a temporary folder, waits for MAME, and reads back the result file with readReport and the
 * log with missingRoms. The C++ and the Lua share two formats, the fields of the plan table and
 * the lines of the result file, so a change to either must be made on both sides.
 */
#include "mame.h"

#include "files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>

namespace {

// A character and the key that types it: the port and field of MAME's
// keyboard matrix, and whether SHIFT is held. This is the matrix of MAME's
// pc6001 and pc6001mk2; <, >, \ and | have no key there.
struct Key {
    char c;
    // port and field are looked up as they stand in MAME's tables, so a wrong spelling shows only
    // when the script types that key.
    const char *port;
    const char *field;
    bool shift;
};

// The order of the entries does not matter to the callers, but a character may be listed only
// once: mameScript makes it the index of a Lua table, where a second entry would displace the
// first.
std::vector<Key> keyTable()
{
    std::vector<Key> keys;
    static const char *const letters[26] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                            "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                            "S", "T", "U", "V", "W", "X", "Y", "Z"};
    for (int i = 0; i < 26; i++) {
        // Capitals are typed without SHIFT and small letters with it, the reverse of a usual
        // keyboard.
        keys.push_back({static_cast<char>('A' + i), ":key3", letters[i], false});
        keys.push_back({static_cast<char>('a' + i), ":key3", letters[i], true});
    }
    static const char *const digits[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // Indexed by the digit on the same key: SHIFT with 0 gives =, with 1 gives !, and so on up to
    // ) on 9.
    const char shifted[] = "=!\"#$%&'()";
    for (int i = 0; i < 10; i++) {
        keys.push_back({static_cast<char>('0' + i), ":key2", digits[i], false});
        keys.push_back({shifted[i], ":key2", digits[i], true});
    }
    // The field is named after the character typed without SHIFT, so ; is the "," field with
    // SHIFT. RETURN is listed as \r; a \n has no entry, because mameScript splits the keys there.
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
    // unsigned char keeps bytes from 0x80 up positive, so 0xB1 is written as \177 and not as a
    // negative number.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            // Lua reads up to three decimal digits after a backslash, so all three are written: \r
            // followed by the character 1 becomes \0131, where \131 would be another single byte.
            std::snprintf(escape, sizeof escape, "\\%03u", c);
            out += escape;
        }
    }
    return out + "\"";
}

// An int fits the long, double and bool overloads equally well and would not compile, which is why
// callers cast it to long.
std::string lua(long value) { return std::to_string(value); }

std::string lua(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// A bare const char * would choose this overload, as pointer to bool ranks before a conversion to
// std::string. Strings such as k.port must therefore be wrapped in std::string by the caller, or
// the script gets the word true.
std::string lua(bool value) { return value ? "true" : "false"; }

// Takes either case; -1 marks a character that is not a hex digit.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// What the script does with the plan set above it.
const char script[] = R"LUA(
-- Runs a PC-6001 tape as a user would: answers the mode menu and "How Many
-- Pages?", types the keys through the keyboard matrix, waits for the screen
-- rather than the clock, and writes what it found for p6run.
local m = manager.machine
local cpu = m.devices[":maincpu"]
local mem = cpu.spaces["program"]
local region = m.memory.regions[":maincpu"]
local ports = m.ioport.ports

local function now() return m.time:as_double() end
local function wall() return emu.osd_ticks() / emu.osd_ticks_per_second() end

-- A 16 KiB machine: the CPU finds no memory at 0x8000-0xBFFF.
if plan.hide16k then
  p6run_hide = mem:install_read_tap(0x8000, 0xBFFF, "p6run-16k", function(offset, data, mask)
    return 0xFF
  end)
end
local reached = false
if plan.until_pc >= 0 then
  -- Reached when the CPU fetches the instruction that starts there.
  p6run_pc = mem:install_read_tap(plan.until_pc, plan.until_pc, "p6run-pc", function(offset, data, mask)
    if cpu.state["CURPC"].value == plan.until_pc then reached = true end
    return data
  end)
end

-- The mkII shows its mode menu on the 32x16 screen of mode 2, and asks
-- "How Many Pages?" where the chosen mode keeps its screen.
local menu = {base = 0x8200, cols = 32, rows = 16, region = false}
local prompt = {base = plan.prompt_base, cols = 32, rows = 16, region = false}
local text = {base = plan.text_base, cols = plan.cols, rows = plan.rows, region = plan.text_in_region}

local function codes_of(s)
  local codes = {}
  for i = 0, s.cols * s.rows - 1 do
    codes[i + 1] = s.region and region:read_u8(s.base + i) or mem:read_u8(s.base + i)
  end
  return codes
end

local function rows_of(s)
  local codes, rows = codes_of(s), {}
  for row = 0, s.rows - 1 do
    local t = {}
    for col = 1, s.cols do t[col] = string.char(codes[row * s.cols + col]) end
    rows[row + 1] = table.concat(t)
  end
  return rows
end

-- Whether any row holds the bytes.
local function shows(s, bytes)
  for _, row in ipairs(rows_of(s)) do
    if row:find(bytes, 1, true) then return true end
  end
  return false
end

-- The last line BASIC wrote, above the row of function keys.
local function last_line(s)
  local rows = rows_of(s)
  for row = s.rows - 1, 1, -1 do
    local line = rows[row]:gsub("[%s%z]+$", "")
    if line ~= "" then return line end
  end
  return ""
end

-- The keyboard: one key down for three frames, then up for three.
local queue, held, frame, until_frame = {}, nil, 0, 0
local function type_text(t)
  for c in t:gmatch(".") do queue[#queue + 1] = c end
end
local function field(key) return ports[key[1]].fields[key[2]] end
local function shift() return ports[":key_modifiers"].fields["SHIFT"] end
-- Returns whether everything has been typed.
local function keyboard()
  if frame < until_frame then return false end
  if held then
    field(held):clear_value()
    if held[3] then shift():clear_value() end
    held, until_frame = nil, frame + 3
    return false
  end
  if #queue == 0 then return true end
  held = plan.keys[table.remove(queue, 1)]
  if held[3] then shift():set_value(1) end
  field(held):set_value(1)
  until_frame = frame + 3
  return false
end

local phase = plan.menu > 0 and "menu" or "pages"
local step = 0
local load_emulated, load_wall, started, waited = 0, 0, nil, nil
local run_emulated, run_wall

local function hex(address, count)
  local t = {}
  for k = 0, count - 1 do t[#t + 1] = string.format("%02X", mem:read_u8(address + k)) end
  return table.concat(t)
end

local function finish(stop, detail)
  local out = io.open(plan.result, "w")
  out:write("stop ", stop, "\n")
  if detail then out:write("detail ", detail:gsub("[%c]", " "), "\n") end
  out:write(string.format("load %.6f %.6f\n", load_emulated, load_wall))
  if run_emulated then
    out:write(string.format("run %.6f %.6f\n", now() - run_emulated, wall() - run_wall))
  end
  for i, e in ipairs(plan.expects) do
    out:write("found ", i - 1, " ", hex(e[1], e[2]), "\n")
  end
  local codes, t = codes_of(text), {}
  for i = 1, #codes do t[i] = string.format("%02X", codes[i]) end
  out:write("screen ", text.cols, " ", text.rows, " ", table.concat(t), "\n")
  out:write("end\n")
  out:close()
  if plan.snapshot then m.video:snapshot() end
  print("P6RUN-RESULT " .. stop)
  io.stdout:flush()
  if stop ~= "running" then os.exit(0) end
  phase = "done"
end

-- The next of the start's steps: text to type, or a command to wait for.
local function next_step()
  step = step + 1
  local s = plan.steps[step]
  if s == nil then
    phase, run_emulated, run_wall = "running", now(), wall()
    type_text(plan.after)
    if plan.window then finish("running") end
  elseif s == "\n" then
    phase, started, waited = "command", now(), wall()
  else
    type_text(s)
    phase = "typing"
  end
end

local function every_frame()
  frame = frame + 1
  local idle = keyboard()
  local t = now()
  if phase == "menu" then
    if shows(menu, "SELECT BASIC MODE") then
      type_text(tostring(plan.menu))
      phase = "pages"
    elseif t > 30 then
      finish("boottimeout", "the mode menu never came")
    end
  elseif phase == "pages" then
    if idle and shows(prompt, "How Many Pages?") then
      type_text(plan.pages .. "\r")
      phase = "ready"
    elseif t > 30 then
      finish("boottimeout", "How Many Pages? never came")
    end
  elseif phase == "ready" then
    if idle and last_line(text) == "Ok" then
      next_step()
    elseif t > 40 then
      finish("boottimeout", "BASIC never came to Ok")
    end
  elseif phase == "typing" then
    if idle then next_step() end
  elseif phase == "command" then
    local line = last_line(text)
    if line:find("Error", 1, true) then
      load_emulated, load_wall = load_emulated + t - started, load_wall + wall() - waited
      finish("loaderror", line)
    elseif line == "Ok" then
      load_emulated, load_wall = load_emulated + t - started, load_wall + wall() - waited
      next_step()
    elseif t - started > plan.load_seconds then
      load_emulated, load_wall = load_emulated + t - started, load_wall + wall() - waited
      finish("loadtimeout", line)
    end
  elseif phase == "running" then
    if #plan.until_text > 0 and shows(text, plan.until_text) then
      finish("text")
    elseif reached then
      finish("pc")
    elseif idle and last_line(text) == "Ok" then
      finish("ok")
    elseif t - run_emulated >= plan.seconds then
      finish("time")
    end
  end
end

if emu.add_machine_frame_notifier then
  p6run_frames = emu.add_machine_frame_notifier(every_frame)
else
  emu.register_frame_done(every_frame)
end
)LUA";

} // namespace

// Returns an empty string when *out is filled, else the message for the user. After a message *out
// may be half filled and must not be used. 842A=BA13 gives the address 0x842A and the bytes BA and
// 13.
std::string parseExpectation(const char *text, Expectation *out)
{
    // The split is at the first =; a second one ends up among the bytes and is refused there as no
    // hex digit.
    const char *equals = std::strchr(text, '=');
    if (equals == nullptr)
        return std::string("an expectation is ADDR=HEXBYTES, such as 842A=BA13, not ") + text;
    std::string address(text, equals);
    if (address.compare(0, 2, "0x") == 0 || address.compare(0, 2, "0X") == 0)
        address = address.substr(2);
    out->address = 0;
    // Four digits at most keep the address within 0xFFFF, so the sum below cannot overflow. The
    // prefix is gone by now, so "0x" alone counts as empty.
    if (address.empty() || address.size() > 4)
        return std::string("the address of ") + text + " is not a 16-bit hex address";
    for (char c : address) {
        int v = hexDigit(c);
        if (v < 0)
            return std::string("the address of ") + text + " is not a 16-bit hex address";
        out->address = out->address * 16 + v;
    }
    std::string bytes(equals + 1);
    if (bytes.compare(0, 2, "0x") == 0 || bytes.compare(0, 2, "0X") == 0)
        bytes = bytes.substr(2);
    // The even length is also what lets the loop read bytes[i + 1] without a check.
    if (bytes.empty() || bytes.size() % 2 != 0)
        return std::string("the bytes of ") + text + " must be an even number of hex digits";
    out->bytes.clear();
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        int high = hexDigit(bytes[i]), low = hexDigit(bytes[i + 1]);
        if (high < 0 || low < 0)
            return std::string("the bytes of ") + text + " must be an even number of hex digits";
        out->bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    // The sum is the address after the last byte, so 0x10000 itself is allowed: FFFF=01 passes,
    // while FFFF=0102 comes to 0x10001 and is refused.
    if (out->address + static_cast<long>(out->bytes.size()) > 0x10000)
        return std::string(text) + " runs past 0xFFFF";
    return "";
}

// Fills *setup for a BASIC mode and returns an empty string, or the reason why mode and machine do
// not go together. The general values are set first and the special modes overwrite them, so the
// order of the steps matters. *setup is already partly filled when a reason is returned.
std::string machineSetup(int mode, const std::string &system, int pages, MachineSetup *setup)
{
    *setup = MachineSetup{};
    setup->mode = mode;
    setup->pages = pages;
    // Without a name the mode chooses the machine: the pc6001mk2 for mode 5, the pc6001 for the
    // rest.
    setup->system = system.empty() ? (mode == 5 ? "pc6001mk2" : "pc6001") : system;
    setup->promptBase = 0x8200;
    setup->cols = 32;
    setup->rows = 16;
    if (setup->system != "pc6001" && setup->system != "pc6001mk2")
        return "the machine must be pc6001 or pc6001mk2, not " + setup->system;
    bool mk2 = setup->system == "pc6001mk2";
    // As the choice above already suits mode 5, this is reached only when the pc6001 was named
    // outright.
    if (mode == 5 && !mk2)
        return "mode 5 is N66-BASIC, which only the pc6001mk2 has";
    // A menu above 0 makes the script begin by waiting for the mode menu and typing this number;
    // otherwise it begins with the question about pages.
    if (mk2)
        setup->menu = mode;
    // A 16 KiB machine keeps its text screen at 0xC000; the pc6001 is one
    // when the second 16 KiB are hidden.
    setup->hide16k = mode == 1 && !mk2;
    // 0xC200 lies above the range 0x8000-0xBFFF that the script hides, so the screen stays
    // readable on a 16 KiB machine.
    setup->textBase = mode == 1 ? 0xC200 : 0x8200;
    // Only mode 1 moves the prompt along with the text screen. Mode 5 is still asked at 0x8200 on
    // 32 by 16, and just its text screen differs.
    if (mode == 1)
        setup->promptBase = 0xC200;
    if (mode == 5) {
        // N66-BASIC writes 40 columns by 20 rows into the mkII's work RAM,
        // which the CPU's region holds from 0x28000.
        setup->textBase = 0x28000 + 0x0400;
        setup->cols = 40;
        setup->rows = 20;
        // 0x28400 is beyond the CPU's 16-bit addresses. This flag makes the script read the screen
        // from the memory region, where textBase is an offset.
        setup->textInRegion = true;
    }
    return "";
}

// Returns the first character that no key types, as 1 to 255, or 0 when the keys can be typed. It
// belongs before mameScript, which does not check: the script's keyboard() would find no table
// entry for such a character and fail.
int untypeable(const std::string &keys)
{
    std::vector<Key> table = keyTable();
    for (char c : keys) {
        // A newline passes although it has no entry, since it becomes a RETURN and a wait.
        bool found = c == '\n';
        for (const Key &k : table)
            found = found || k.c == c;
        if (!found)
            return static_cast<unsigned char>(c);
    }
    return 0;
}

// Returns the whole Lua program: an assignment to the global plan, then the fixed script that
// reads it. The names on the left are the ones the script uses. Every string goes through lua(),
// so quotes, backslashes and control characters in a path or in the keys cannot end a literal
// early.
std::string mameScript(const RunPlan &plan)
{
    const MachineSetup &s = plan.setup;
    std::string steps;
    std::string text;
    // Each line becomes two steps, the text with its RETURN and a "\n" that tells next_step to
    // wait for BASIC's Ok. The keys CLOAD and a newline give "CLOAD\013", "\n". An empty line
    // still gives a RETURN, and the marker cannot be mistaken for text, which holds no newline.
    for (char c : plan.keys) {
        if (c == '\n') {
            steps += lua(text + "\r") + ", \"\\n\", ";
            text.clear();
        } else {
            text += c;
        }
    }
    // Text without a newline at the end is typed, but nothing waits for an answer to it.
    if (!text.empty())
        steps += lua(text) + ", ";
    std::string keys;
    // The entry for a is ["a"] = {":key3", "A", true}; the script reads the three values by
    // position.
    for (const Key &k : keyTable())
        keys += "[" + lua(std::string(1, k.c)) + "] = {" + lua(std::string(k.port)) + ", " +
                lua(std::string(k.field)) + ", " + lua(k.shift) + "}, ";
    std::string expects;
    // Only address and length go to the script. It reports the bytes it finds there, and the
    // comparison is left to judgeRun.
    for (const Expectation &e : plan.expects)
        expects += "{" + lua(e.address) + ", " + lua(static_cast<long>(e.bytes.size())) + "}, ";
    std::string untilText(plan.untilText.begin(), plan.untilText.end());
    return "plan = {\n"
           "  menu = " + lua(static_cast<long>(s.menu)) + ",\n"
           "  pages = " + lua(std::to_string(s.pages)) + ",\n"
           "  hide16k = " + lua(s.hide16k) + ",\n"
           "  prompt_base = " + lua(s.promptBase) + ",\n"
           "  text_base = " + lua(s.textBase) + ",\n"
           "  cols = " + lua(static_cast<long>(s.cols)) + ",\n"
           "  rows = " + lua(static_cast<long>(s.rows)) + ",\n"
           "  text_in_region = " + lua(s.textInRegion) + ",\n"
           "  steps = {" + steps + "},\n"
           "  after = " + lua(plan.after) + ",\n"
           "  until_text = " + lua(untilText) + ",\n"
           "  until_pc = " + lua(plan.untilPc) + ",\n"
           "  seconds = " + lua(plan.seconds) + ",\n"
           "  load_seconds = " + lua(plan.loadSeconds) + ",\n"
           "  expects = {" + expects + "},\n"
           "  window = " + lua(plan.window) + ",\n"
           "  snapshot = " + lua(plan.snapshot) + ",\n"
           "  result = " + lua(plan.resultPath) + ",\n"
           "  keys = {" + keys + "},\n"
           "}\n" +
           script;
}

// Builds the command line, with the program itself as the first element. dir is the temporary
// folder of this run.
std::vector<std::string> mameArguments(const std::string &mame, const RunPlan &plan,
                                       const std::string &rompath, const std::string &dir,
                                       const std::string &scriptPath, const std::string &tape)
{
    std::vector<std::string> args = {mame, plan.setup.system};
    // With a ROM folder of its own, the run needs nothing of the user's
    // configuration; without one, MAME's own configuration says where the
    // ROMs are.
    if (!rompath.empty())
        args.insert(args.end(), {"-rompath", rompath, "-noreadconfig"});
    const char *folders[][2] = {{"-cfg_directory", "cfg"},       {"-nvram_directory", "nvram"},
                                {"-snapshot_directory", "snap"}, {"-state_directory", "sta"},
                                {"-diff_directory", "diff"},     {"-input_directory", "inp"},
                                {"-comment_directory", "comments"}};
    // Sending these folders below dir keeps the run out of the user's own MAME folders, and lets
    // runMame remove them with the rest.
    for (const auto &folder : folders)
        args.insert(args.end(), {folder[0], dir + "/" + folder[1]});
    // The snapshot's name has to agree with runMame, which reads it back as snap/shot.png below
    // dir.
    args.insert(args.end(), {"-snapname", "shot", "-skip_gameinfo", "-autoboot_script", scriptPath,
                             "-cart2", tape});
    // With a window there is no cap, as the user ends the run by closing it.
    if (plan.window) {
        args.insert(args.end(), {"-window", "-nomaximize"});
    } else {
        // A cap on emulated time, should the script never end the run.
        double budget = 60 + plan.seconds + plan.loadSeconds * 2;
        // With 30 seconds for the run and 100 for loading, the cap is 60 + 30 + 200 = 290. The
        // cast drops a fraction, because the option takes whole seconds.
        args.insert(args.end(), {"-video", "none", "-sound", "none", "-nothrottle",
                                 "-seconds_to_run", std::to_string(static_cast<long>(budget))});
    }
    return args;
}

// Reads the lines that the script's finish() writes. False means no file, no stop line or no end
// line; *report may then hold the part that was read.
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
    bool ended = false;
    std::size_t at = 0;
    while (at < text.size()) {
        // A last line without a newline is taken as well.
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // The first space parts the key from the rest. A line without one, such as end, is all
        // key, since substr with npos takes the whole line.
        std::size_t space = line.find(' ');
        std::string key = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "stop") {
            report->stop = rest;
        } else if (key == "detail") {
            report->detail = rest;
        } else if (key == "load") {
            // Emulated seconds come first and wall seconds second, as in the script. A number that
            // cannot be read leaves its field as it was reset.
            std::sscanf(rest.c_str(), "%lf %lf", &report->loadEmulated, &report->loadWall);
        } else if (key == "run") {
            std::sscanf(rest.c_str(), "%lf %lf", &report->runEmulated, &report->runWall);
        } else if (key == "found" || key == "screen") {
            // The hex digits follow the last space in both kinds of line: "0 BA13" gives BA13, and
            // "32 16 2041" gives 2041.
            std::size_t bytesAt = rest.rfind(' ');
            std::string digits = bytesAt == std::string::npos ? "" : rest.substr(bytesAt + 1);
            std::vector<unsigned char> bytes;
            // The script writes two digits for each byte, so they are not checked again here.
            for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
                bytes.push_back(static_cast<unsigned char>(hexDigit(digits[i]) * 16 + hexDigit(digits[i + 1])));
            if (key == "found") {
                // The index in the line is not used. The script writes the found lines in the
                // order of plan.expects, and judgeRun pairs the two lists by position.
                report->found.push_back(bytes);
            } else {
                std::sscanf(rest.c_str(), "%d %d", &report->cols, &report->rows);
                report->screen = bytes;
            }
        } else if (key == "end") {
            ended = true;
        }
    }
    // end is the last line written, so a file cut short by a MAME that died is refused.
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
        // Two newlines in a row give end == at, which is an empty line and is skipped.
        if (end > at)
            lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Picks the names of missing ROM files out of MAME's log, where each stands at the start of its
// line: "abc.rom NOT FOUND" gives abc.rom. Files marked as having no known good dump are passed
// over, since no folder could supply them.
std::vector<std::string> missingRoms(const std::string &log)
{
    std::vector<std::string> missing;
    for (const std::string &line : linesOf(log)) {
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
    // Writing no bytes counts as success, as fwrite then returns 0.
    bool ok = std::fwrite(bytes, 1, count, out) == count;
    // fclose stands first so that the file is closed even after a short write. Its own result
    // counts too, because buffered bytes may fail only then.
    return std::fclose(out) == 0 && ok;
}

// Does one whole run and tells how it went in run->outcome; *report is filled only by a run that
// left its result. plan is a copy, because the path of the result file is set in it. Once the
// folder exists, each way out of the function removes it.
void runMame(const std::string &mame, const std::string &rompath, RunPlan plan,
             const std::vector<unsigned char> &tape, RunReport *report, MameRun *run)
{
    *run = MameRun{};
    *report = RunReport{};
    std::string dir;
    if (!makeTempDir("p6run-", &dir)) {
        run->outcome = mameNotStarted;
        // A failure that left errno at 0 still gets an error number, so runProblem has a reason to
        // print.
        run->error = errno != 0 ? errno : EACCES;
        return;
    }
    // This has to come before mameScript, which writes the path into the script.
    plan.resultPath = dir + "/result.txt";
    std::string scriptPath = dir + "/p6run.lua", tapePath = dir + "/tape.cas",
                logPath = dir + "/mame.log";
    std::string lua = mameScript(plan);
    if (!writeAll(scriptPath, lua.data(), lua.size()) || !writeAll(tapePath, tape.data(), tape.size())) {
        run->outcome = mameNotStarted;
        run->error = errno != 0 ? errno : EIO;
        removeFolder(dir);
        return;
    }
    Child child;
    auto begin = std::chrono::steady_clock::now();
    // MAME's output goes to the log, the only source for the missing ROMs and the last lines
    // below.
    run->error = startChild(mameArguments(mame, plan, rompath, dir, scriptPath, tapePath), logPath, &child);
    if (run->error != 0) {
        run->outcome = mameNotStarted;
        removeFolder(dir);
        return;
    }
    // MAME runs these machines some 25 times faster than they are; a run
    // that takes longer than a fifth of its emulated budget has hung.
    double limit = plan.window ? 0 : 120 + (plan.seconds + plan.loadSeconds * 2) / 5;
    bool timedOut = false;
    // With 30 seconds for the run and 100 for loading, the limit is 120 + 230 / 5 = 166 seconds of
    // wall time.
    waitChild(&child, limit, &run->signal, &timedOut);
    run->wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    std::string log;
    std::vector<unsigned char> bytes;
    int error = 0;
    // A log that cannot be read stays empty, and the run then counts as silent unless a signal
    // ended it.
    if (readWholeFile(logPath.c_str(), &bytes, &error) == readOk)
        log.assign(bytes.begin(), bytes.end());
    // The script prints this mark after closing the result file, so the file is opened only when
    // it should be complete.
    bool reported = log.find("P6RUN-RESULT") != std::string::npos && readReport(plan.resultPath, report);
    run->missing = missingRoms(log);
    // The order decides: a signal outweighs even a finished report. A list of missing files is not
    // enough by itself, as MAME can name some and still run; it must also say that required ones
    // are missing.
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
        // The last eight lines are kept: of 20 lines, those from index 12 to 19.
        std::size_t from = lines.size() > 8 ? lines.size() - 8 : 0;
        for (std::size_t i = from; i < lines.size(); i++)
            run->lastLines += lines[i] + "\n";
        if (timedOut)
            run->lastLines += "(p6run ended MAME after " + std::to_string(static_cast<long>(limit)) +
                              " s of wall time)\n";
    }
    // The picture lies in the temporary folder and must be read before that is removed. A failure
    // here does not change the outcome.
    if (plan.snapshot && reported)
        readWholeFile((dir + "/snap/shot.png").c_str(), &run->snapshot, &error);
    // By now log, report and picture have been read into memory, and nothing in the folder is
    // needed again.
    removeFolder(dir);
}
