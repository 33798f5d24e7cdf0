-- Runs a PC-6001 tape as a user would: answers the mode menu and "How Many
-- Pages?", types the keys through the keyboard matrix, waits for the screen
-- rather than the clock, and writes what it found for p6run.
local m = manager.machine
local cpu = m.devices[":maincpu"]
local mem = cpu.spaces["program"]
local region = m.memory.regions[":maincpu"]
local ports = m.ioport.ports

local function now() return m.time:as_double() end
local phase = plan.cartridge >= 0 and "cartridge" or plan.menu > 0 and "menu" or "pages"

local function wall() return emu.osd_ticks() / emu.osd_ticks_per_second() end

-- A 16 KiB machine: the CPU finds no memory at 0x8000-0xBFFF.
if plan.hide16k then
  p6run_hide = mem:install_read_tap(0x8000, 0xBFFF, "p6run-16k", function(offset, data, mask)
    return 0xFF
  end)
end
-- CLOAD at once: every BASIC reads the tape through GETCMT,
-- which waits for the byte the sub-CPU hears. Until RUN it is answered at
-- once with the tape's next byte: the fetch of its first instruction is
-- turned into RET, with A the byte and Z set (no error), so that CLOAD
-- itself looks for the header, compares the name, stores and ends at the
-- ten zeros as it does at the tape's pace. ROPEN, which would
-- start the recorder and the sub-CPU's reading, returns at once: with no
-- tape in it the sub-CPU would report an error. What the machine does
-- when CLOAD reads past the tape's end is the sub-CPU's: the run ends
-- ("tapeout"), to be made again at the tape's pace.
local feeding_allowed, tape_out = true, false
if plan.fast_tape then
  local f = io.open(plan.tape_path, "rb")
  local tape = f:read("a")
  f:close()
  local at = 1
  local curpc, af = cpu.state["CURPC"], cpu.state["AF"]
  p6run_fast = mem:install_read_tap(plan.basic.read_byte, plan.basic.read_byte, "p6run-fast", function(offset, data, mask)
    if not feeding_allowed or curpc.value ~= plan.basic.read_byte then return data end
    if at > #tape then
      tape_out = true
      return data
    end
    af.value = tape:byte(at) * 256 + (af.value & 0xFF | 0x40)
    at = at + 1
    return 0xC9
  end)
  p6run_ropen = mem:install_read_tap(plan.basic.read_open, plan.basic.read_open, "p6run-ropen", function(offset, data, mask)
    if not feeding_allowed or curpc.value ~= plan.basic.read_open then return data end
    return 0xC9
  end)
end

-- Reached when the CPU fetches the instruction that starts there: what
-- the report says of memory, the screen and the time is taken then, before
-- the instruction runs, though the frame runs on to its end.
-- It counts from when the last command (RUN) is typed.
local reached, captured, armed = false, nil, false
local frame = 0
local capture
if plan.until_pc >= 0 then
  p6run_pc = mem:install_read_tap(plan.until_pc, plan.until_pc, "p6run-pc", function(offset, data, mask)
    if not reached and armed and cpu.state["CURPC"].value == plan.until_pc then
      reached = true
      captured = capture()
    end
    return data
  end)
end

-- A program under test reports through two ports no machine decodes: the
-- first byte it writes to the exit port ends the run with that value, and
-- what it writes to the print port is what it printed.
local exit_value, printed = nil, {}
local io_space = cpu.spaces["io"]
p6run_exit = io_space:install_write_tap(plan.exit_port, plan.exit_port, "p6run-exit", function(offset, data, mask)
  if armed and not exit_value then exit_value = data & 0xFF end
end)
p6run_print = io_space:install_write_tap(plan.print_port, plan.print_port, "p6run-print", function(offset, data, mask)
  if armed then printed[#printed + 1] = string.format("%02X", data & 0xFF) end
end)

-- A program that runs CLOAD itself: the name it asks for (C bytes at DE
-- as CLOAD opens the tape; none for the next file).
local asked = nil
p6run_asks = mem:install_read_tap(plan.basic.read_open, plan.basic.read_open, "p6run-asks", function(offset, data, mask)
  if armed and not asked and cpu.state["CURPC"].value == plan.basic.read_open then
    local length, from, t = cpu.state["BC"].value & 0xFF, cpu.state["DE"].value, {}
    for k = 0, length - 1 do t[#t + 1] = string.format("%02X", mem:read_u8((from + k) & 0xFFFF)) end
    asked = table.concat(t)
  end
  return data
end)

-- The mkII shows its mode menu on the 32x16 screen of mode 2, and asks
-- "How Many Pages?" where the chosen mode keeps its screen.
local menu = {base = 0x8200, cols = 32, rows = 16, region = false}
local prompt = {base = plan.prompt_base, cols = 32, rows = 16, region = false}
local text = {base = plan.text_base, cols = plan.cols, rows = plan.rows, region = plan.text_in_region}

-- The text screen is read where the machine shows it: in the 32-column
-- modes the page that port 0xB0 selects for display (bits 2-1: 0xC000,
-- 0xE000, 0x8000, 0xA000), its text 0x200 on; until BASIC first writes
-- the port, where BASIC's own screen address says.
local display_latch = nil
p6run_b0 = cpu.spaces["io"]:install_write_tap(0xB0, 0xB0, "p6run-b0", function(offset, data, mask)
  display_latch = data
end)
local display_pages = {[0] = 0xC000, [2] = 0xE000, [4] = 0x8000, [6] = 0xA000}
local function follow_display()
  if text.region then return end
  local page = display_latch and display_pages[display_latch & 6] or mem:read_u8(plan.basic.screen_high) * 256
  text.base = page + 0x200
end

local function codes_of(s)
  if s == text then follow_display() end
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

-- The lines BASIC has written since a moment, wherever on the screen: a
-- line's text counts as new while more rows show it than did at the fewest
-- since then, so that what was on the screen before (and scrolls up) does
-- not count, and what is written again does.
local fewest = {}
local function lines_now()
  local lines = {}
  for i, row in ipairs(rows_of(text)) do lines[i] = row:gsub("[%s%z]+$", "") end
  return lines
end
local function counts(lines)
  local c = {}
  for _, line in ipairs(lines) do c[line] = (c[line] or 0) + 1 end
  return c
end
-- BASIC enters its edit loop (EDIT, where both BASICs keep it)
-- when a command is done, and prints Ok there: seen even when a program
-- clears the screen and writes it again within one frame. The frame it was
-- reached in; Ok is on the screen from the next.
local edit_seen = nil
-- An error BASIC reported after RUN that the plan allows: the run goes on
-- to Ok, and the report carries it.
local allowed_error = nil
p6run_edit = mem:install_read_tap(plan.basic.edit, plan.basic.edit, "p6run-edit", function(offset, data, mask)
  if cpu.state["CURPC"].value == plan.basic.edit and not edit_seen then edit_seen = frame end
  return data
end)
local function watch_from_now()
  fewest = counts(lines_now())
  edit_seen = nil
end
local function new_lines()
  local lines = lines_now()
  local c = counts(lines)
  for line, n in pairs(fewest) do
    if (c[line] or 0) < n then fewest[line] = c[line] or 0 end
  end
  local fresh, seen = {}, {}
  for _, line in ipairs(lines) do
    seen[line] = (seen[line] or 0) + 1
    if line ~= "" and seen[line] > (fewest[line] or 0) then fresh[#fresh + 1] = line end
  end
  return fresh
end
-- BASIC's error message: ?XX Error, and " in N" in a program.
local function error_in(lines)
  for _, line in ipairs(lines) do
    if line:match("^%?.. Error") then return line end
  end
  return nil
end
local function ok_in(lines)
  for _, line in ipairs(lines) do
    if line == "Ok" then return true end
  end
  return false
end
local function back_at_ok(lines)
  return ok_in(lines) or (edit_seen ~= nil and frame > edit_seen)
end

-- The run is timed from the moment RUN's Return goes down.
local run_emulated, run_wall

-- The keyboard: one key down for three frames, then up for three.
local queue, held, until_frame = {}, nil, 0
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
    held, until_frame = nil, frame + 4
    return false
  end
  if #queue == 0 then return true end
  -- Before RUN a key goes down once BASIC has taken the one before from
  -- its key buffer: typing keeps BASIC's pace, not the clock's.
  if phase ~= "running" and mem:read_u8(plan.basic.keys_in) ~= mem:read_u8(plan.basic.keys_out) then return false end
  held = plan.keys[table.remove(queue, 1)]
  if held[3] then shift():set_value(1) end
  field(held):set_value(1)
  until_frame = frame + 3
  if #queue == 0 and armed and not run_emulated then run_emulated, run_wall = now(), wall() end
  return false
end

local step = 0
local load_emulated, load_wall, started, waited = 0, 0, nil, nil

local function hex(address, count)
  local t = {}
  for k = 0, count - 1 do t[#t + 1] = string.format("%02X", mem:read_u8(address + k)) end
  return table.concat(t)
end

-- What the report says of the machine at this moment.
capture = function()
  local state = {emulated = now(), wall = wall(), found = {}}
  for i, e in ipairs(plan.expects) do state.found[i] = hex(e[1], e[2]) end
  local codes, t = codes_of(text), {}
  for i = 1, #codes do t[i] = string.format("%02X", codes[i]) end
  state.screen = table.concat(t)
  -- A graphics screen (mode 3 or 4, as SCREEN names them): the attribute
  -- of the page's first place says so, 0x8C and up with bit 4 for mode 4.
  if not text.region then
    local attribute = mem:read_u8(text.base - 0x200)
    if attribute & 0x80 ~= 0 then state.graphics = attribute & 0x10 ~= 0 and 4 or 3 end
  end
  -- What BASIC chose: its mode (the mkII's, else by where its screen is),
  -- and the answer to "How Many Pages?" once BASIC has taken one.
  state.basic = string.format("%d %d %d %d", mem:read_u8(plan.basic.mode), mem:read_u8(plan.basic.pages),
                              mem:read_u8(plan.basic.screen_high), mem:read_u16(plan.basic.memory_end))
  return state
end

-- How far the keys after RUN have been typed.
local after_step = 0

local function finish(stop, detail)
  local state = captured or capture()
  local out = io.open(plan.result, "w")
  out:write("stop ", stop, "\n")
  if detail then out:write("detail ", detail:gsub("[%c]", " "), "\n") end
  out:write(string.format("load %.6f %.6f\n", load_emulated, load_wall))
  -- Keys the run ended before it typed: they were never given to BASIC.
  local untyped = #queue + (held and 1 or 0)
  for k = after_step + 1, #plan.after do
    if plan.after[k] ~= "\n" then untyped = untyped + #plan.after[k] end
  end
  if phase == "running" and untyped > 0 then out:write("untyped ", untyped, "\n") end
  if run_emulated then
    out:write(string.format("run %.6f %.6f\n", state.emulated - run_emulated, state.wall - run_wall))
  end
  for i = 1, #plan.expects do
    out:write("found ", i - 1, " ", state.found[i], "\n")
  end
  out:write("screen ", text.cols, " ", text.rows, " ", state.screen, "\n")
  if exit_value then out:write("exit ", exit_value, "\n") end
  if state.graphics then out:write("graphics ", state.graphics, "\n") end
  out:write("basic ", state.basic, "\n")
  if asked then out:write("asked ", asked, "\n") end
  if #printed > 0 then out:write("printed ", table.concat(printed), "\n") end
  out:write("end\n")
  out:close()
  if plan.snapshot then m.video:snapshot() end
  print("P6RUN-RESULT " .. stop)
  io.stdout:flush()
  if stop ~= "running" then os.exit(0) end
  phase = "done"
end

-- The keys after RUN, up to the next wait for Ok; whether one follows. A
-- numbered line is stored without a word: BASIC is ready for the next
-- once its keys are in and a few frames have passed.
local typed_line = false
local function type_after()
  after_step = after_step + 1
  local s = plan.after[after_step]
  typed_line = false
  if s ~= nil and s ~= "\n" then
    type_text(s)
    typed_line = s:match("^ *%d") ~= nil
    after_step = after_step + 1
    s = plan.after[after_step]
  end
  return s == "\n"
end
local idle_from = nil
local after_from = nil

-- The next of the start's steps: text to type, or a command to wait for.
local function next_step()
  step = step + 1
  local s = plan.steps[step]
  if s == nil then
    feeding_allowed = false
    armed = true
    if not run_emulated then run_emulated, run_wall = now(), wall() end
    phase = "running"
    -- The keys after RUN go in once BASIC is back at Ok, or a third of a
    -- second on: a program that returns at once would have BASIC clear
    -- the keys typed meanwhile as it comes back to Ok.
    after_from = frame + 20
    if plan.window then finish("running") end
  elseif s == "\n" then
    phase, started, waited = "command", now(), wall()
  else
    -- What a command writes is looked for from the moment it is typed:
    -- a short program is back at Ok before its last key is up.
    watch_from_now()
    type_text(s)
    phase = "typing"
    armed = step == #plan.steps
  end
end

-- A cartridge: BASIC calls it as it starts, before any question; what it
-- does counts from then, or, for a start-up of ours that ends in RUN, from
-- RUN, as for a tape.
local function cartridge_started()
  armed = true
  run_emulated, run_wall = now(), wall()
  watch_from_now()
  phase = "running"
  after_from = frame + 20
end
local called = false
if plan.cartridge >= 0 then
  local curpc = cpu.state["CURPC"]
  p6run_cart = mem:install_read_tap(plan.cartridge, plan.cartridge, "p6run-cart", function(offset, data, mask)
    if not called and curpc.value == plan.cartridge then
      called = true
      if not plan.cartridge_runs then cartridge_started() end
    end
    return data
  end)
  if plan.cartridge_runs then
    local ran = false
    p6run_run = mem:install_read_tap(plan.basic.run, plan.basic.run, "p6run-run", function(offset, data, mask)
      if called and not ran and curpc.value == plan.basic.run then
        ran = true
        cartridge_started()
      end
      return data
    end)
  end
end

-- The screen's bytes now, to tell a frame that changed nothing.
local function screen_text()
  local codes = codes_of(text)
  local t = {}
  for i = 1, #codes do t[i] = string.char(codes[i]) end
  return table.concat(t)
end
local settling = nil
local function settle(stop, detail)
  settling = {stop = stop, detail = detail, since = frame, shown = screen_text()}
end

local function every_frame()
  if tape_out then finish("tapeout") end
  if #queue > 0 or held then idle_from = nil elseif not idle_from then idle_from = frame end
  frame = frame + 1
  local idle = keyboard()
  local t = now()
  if phase == "cartridge" then
    if t > 30 then
      finish("boottimeout", called and "the cartridge's start-up never came to RUN" or "BASIC never called the cartridge")
    end
  elseif phase == "menu" then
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
    if frame % 30 == 0 then
      local progress = io.open(plan.load_progress, "w")
      if progress then progress:write(string.format("%.3f\n", t - started)) progress:close() end
    end
    -- BASIC prints its error and Ok at once: the error is looked for
    -- first, in every line written since the command.
    local fresh = new_lines()
    local failed = error_in(fresh)
    if failed or ok_in(fresh) or t - started > plan.load_seconds then
      load_emulated, load_wall = load_emulated + t - started, load_wall + wall() - waited
    end
    if failed then
      finish("loaderror", failed)
    elseif ok_in(fresh) then
      next_step()
    elseif t - started > plan.load_seconds then
      finish("loadtimeout", last_line(text))
    end
  elseif phase == "running" and settling then
    -- The stop is known; it is taken once BASIC is done writing: on a
    -- frame that left the screen as the one before (or half a second on).
    local now_shown = screen_text()
    if now_shown == settling.shown or frame - settling.since > 30 then
      local detail = settling.stop == "error" and (error_in(new_lines()) or settling.detail) or settling.detail
      finish(settling.stop, detail)
    else
      settling.shown = now_shown
    end
  elseif phase == "running" then
    local fresh = new_lines()
    local failed = not plan.allow_error and error_in(fresh)
    if plan.allow_error and error_in(fresh) then allowed_error = error_in(fresh) end
    local written = false
    if #plan.until_text > 0 then
      for _, line in ipairs(fresh) do
        if line:find(plan.until_text, 1, true) then written = true end
      end
    end
    if reached then
      finish("pc")
    elseif exit_value then
      finish("exit")
    elseif written then
      finish("text")
    elseif failed then
      settle("error", failed)
    elseif after_step == 0 and plan.after[1] ~= nil and idle and frame >= after_from then
      type_after()
    elseif idle and typed_line and plan.after[after_step + 1] ~= nil and idle_from and frame - idle_from >= 10 then
      watch_from_now()
      type_after()
    elseif idle and back_at_ok(fresh) and plan.after[after_step + 1] ~= nil then
      -- Back at Ok where the keys wait for it: on with the next ones.
      watch_from_now()
      type_after()
    elseif idle and back_at_ok(fresh) then
      if allowed_error then settle("error", allowed_error) else settle("ok") end
    elseif t - run_emulated >= plan.seconds then
      settle("time")
    end
  end
end

if emu.add_machine_frame_notifier then
  p6run_frames = emu.add_machine_frame_notifier(every_frame)
else
  emu.register_frame_done(every_frame)
end
