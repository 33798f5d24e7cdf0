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
