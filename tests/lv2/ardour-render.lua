-- Renders a WAV file through one plug-in in a headless Ardour session.
--
--   ardour7-lua ardour-render.lua key=value ...
--
-- Two runs: phase=create makes the session (keys session, block, input), and
-- phase=render renders into it.
--
-- Keys: uri (an LV2 URI, "lua:<Lua DSP name>", or "none"), input (stereo
-- 32-bit float WAV at 44.1 kHz), output (WAV path to write), session (folder
-- that must not exist yet), block (engine buffer size), tempo (bpm, optional),
-- control.<port index>=<value> (any number), probe=<latency> (optional: adds
-- the "Zandrik Probe" Lua DSP after the plug-in and prints the block sizes it
-- was run with), preset (UUID of the export preset). The script leaves Ardour
-- with a non-zero status on any failure before it prints "ardour-render:
-- done": 3 when a new session may succeed where this one failed, 1 otherwise.
-- The driver checks the exported file itself.

local rate = 44100

local function leave (message, status)
	io.stderr:write ("ardour-render: " .. message .. "\n")
	io.stderr:flush ()
	os.exit (status, false)
end

local function fail (message) leave (message, 1) end
local function retry (message) leave (message, 3) end

-- True when each of the track's two outputs feeds the master bus's input of
-- the same channel.
local function feeds_master (track)
	local out, master = track:output (), Session:master_out ():input ()
	for c = 0, 1 do
		if not out:nth (c):connected_to (master:nth (c):name ()) then return false end
	end
	return true
end

local function main ()
	local opts = { controls = {} }
	for _, a in ipairs (arg) do
		local k, v = a:match ("^([%w%._]+)=(.*)$")
		if not k then fail ("argument is not key=value: " .. a) end
		local port = k:match ("^control%.(%d+)$")
		if port then
			local x = tonumber (v)
			if not x then fail ("control value is not a number: " .. a) end
			opts.controls[#opts.controls + 1] = { port = tonumber (port), value = x }
		else
			opts[k] = v
		end
	end
	local needed = { "input", "session", "block" }
	if opts.phase == "render" then
		needed = { "uri", "input", "output", "session", "block", "preset" }
	elseif opts.phase ~= "create" then
		fail ("phase= must be create or render")
	end
	for _, k in ipairs (needed) do
		if not opts[k] then fail ("missing " .. k .. "=") end
	end

	-- A RIFF WAVE file's chunks, by id: the file's bytes and where each chunk's
	-- body starts and how long it is.
	local function wav_chunks (path)
		local f = io.open (path, "rb")
		if not f then fail ("cannot open " .. path) end
		local data = f:read ("a")
		f:close ()
		if data:sub (1, 4) ~= "RIFF" or data:sub (9, 12) ~= "WAVE" then fail (path .. " is not a RIFF WAVE file") end
		local chunks, at = {}, 13
		while at + 8 <= #data do
			local id, size = data:sub (at, at + 3), string.unpack ("<I4", data, at + 4)
			chunks[id] = { at = at + 8, size = size }
			at = at + 8 + size + (size % 2)
		end
		return data, chunks
	end

	-- The frame count of a stereo 32-bit float WAV at 44.1 kHz.
	local function wav_frames (path)
		local data, chunks = wav_chunks (path)
		local format, body = chunks["fmt "], chunks["data"]
		if not format or not body then fail (path .. " has no fmt or data chunk") end
		local tag, channels, sr, _, _, bits = string.unpack ("<I2I2I4I4I2I2", data, format.at)
		if tag == 0xFFFE then tag = string.unpack ("<I2", data, format.at + 24) end
		if tag ~= 3 or channels ~= 2 or sr ~= rate or bits ~= 32 then
			fail (string.format ("%s: want stereo 32-bit float at %d Hz, have tag %d, %d channels, %d Hz, %d bits",
				path, rate, tag, channels, sr, bits))
		end
		return body.size // 8
	end

	local frames = wav_frames (opts.input)
	if frames == 0 then fail (opts.input .. " is empty") end

	local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
	if not backend or backend:isnil () then fail ("no dummy back-end") end
	backend:set_device_name ("Silence")
	backend:set_sample_rate (rate)
	backend:set_buffer_size (tonumber (opts.block))
	if AudioEngine:start (false) ~= 0 then fail ("the audio engine did not start") end

	local name = "render"
	if opts.phase == "create" then
		-- A run of its own: closing a session and loading one in the same run
		-- is not reliable in this Ardour.
		if not create_session (opts.session, name, rate) then fail ("cannot create a session in " .. opts.session) end
		local tracks = Session:new_audio_track (2, 2, nil, 1, "render", ARDOUR.PresentationInfo.max_order,
			ARDOUR.TrackMode.Normal, true, false)
		if tracks:size () ~= 1 then fail ("cannot add a stereo track") end
		-- Ardour connects a new track to the master bus on a thread of its own,
		-- late under load; a session saved before that plays into nothing and
		-- exports silence.
		local track = tracks:front ()
		local waited = 0
		while not feeds_master (track) do
			if waited >= 60000 then retry ("the track was not connected to the master bus in 60 s") end
			ARDOUR.LuaAPI.usleep (10000)
			waited = waited + 10
		end
		Session:save_state ("", false, false, false, false, false)
		return
	end

	-- Ardour's Lua has no file import without the editor: the input file goes into
	-- the saved session as an external two-channel source with one region on the
	-- track's playlist, and the session is loaded again.
	local file = opts.session .. "/" .. name .. ".ardour"
	local f = io.open (file, "rb")
	if not f then fail ("no session file " .. file) end
	local xml = f:read ("a")
	f:close ()

	local function attr (s) return (s:gsub ("&", "&amp;"):gsub ("\"", "&quot;"):gsub ("<", "&lt;")) end
	local src = { "990000001", "990000002" }
	local sources = "<Sources>\n"
	for c = 0, 1 do
		sources = sources .. string.format (
			'    <Source name="%s" type="audio" flags="" id="%s" captured-for="" take-id="" channel="%d" origin="%s" gain="1"/>\n',
			attr (opts.input), src[c + 1], c, attr (opts.input))
	end
	sources = sources .. "  </Sources>"
	local length = string.format ("a%d@a0", frames * (Temporal.superclock_ticks_per_second () // rate))
	local region = string.format (
		'<Region name="input" muted="0" opaque="1" locked="0" video-locked="0" automatic="0" whole-file="0" import="0"'
		.. ' external="0" sync-marked="0" left-of-split="0" right-of-split="0" hidden="0" position-locked="0"'
		.. ' valid-transients="0" start="a0" length="%s" position="a0" sync-position="a0" ancestral-start="a0"'
		.. ' ancestral-length="a0@a0" stretch="1" shift="1" layering-index="0" envelope-active="0" default-fade-in="0"'
		.. ' default-fade-out="0" fade-in-active="0" fade-out-active="0" scale-amplitude="1" id="990000003"'
		.. ' type="audio" first-edit="nothing" source-0="%s" source-1="%s" master-source-0="%s" master-source-1="%s"'
		.. ' channels="2"/>', length, src[1], src[2], src[1], src[2])
	local n
	xml, n = xml:gsub ("<Sources/>", sources, 1)
	if n ~= 1 then fail ("session file has no empty <Sources/>") end
	local playlist_id = xml:match ('<Route [^>]*audio%-playlist="(%d+)"')
	if not playlist_id then fail ("session file has no track") end
	local pattern = '(<Playlist id="' .. playlist_id .. '"[^>]-)/>'
	xml, n = xml:gsub (pattern, function (head) return head .. ">\n      " .. region .. "\n    </Playlist>" end, 1)
	if n ~= 1 then fail ("session file has no empty playlist " .. tostring (playlist_id)) end
	f = io.open (file, "wb")
	f:write (xml)
	f:close ()

	if not load_session (opts.session, name) then fail ("cannot load the session again") end

	local track = nil
	for route in Session:get_routes ():iter () do
		if not route:to_track ():isnil () then track = route:to_track () end
	end
	if not track then fail ("the track is gone") end
	if not feeds_master (track) then retry ("the track does not feed the master bus") end
	local regions = {}
	for region in track:playlist ():region_list ():iter () do regions[#regions + 1] = region end
	if #regions ~= 1 then fail ("the track holds " .. #regions .. " regions, not 1") end
	local r = regions[1]:to_audioregion ()
	if r:length ():samples () ~= frames or r:position ():samples () ~= 0 or r:n_channels () ~= 2 then
		fail (string.format ("region is %d samples at %d with %d channels; wanted %d at 0 with 2",
			r:length ():samples (), r:position ():samples (), r:n_channels (), frames))
	end
	r:set_fade_in_active (false)
	r:set_fade_out_active (false)
	r:set_envelope_active (false)
	if r:scale_amplitude () ~= 1 then fail ("region gain is not unity") end
	Session:cfg ():set_use_region_fades (false)

	-- Unity everywhere on the way to the export: the track's and the master's
	-- faders and trims, and no panning.
	for route in Session:get_routes ():iter () do
		route:gain_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
		route:trim_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
		route:panner_shell ():set_bypassed (true)
	end

	if opts.tempo then
		local tm = Temporal.TempoMap.fetch_writable ()
		tm:set_tempo (Temporal.Tempo (tonumber (opts.tempo), tonumber (opts.tempo), 4), Temporal.timepos_t (0))
		Temporal.TempoMap.update (tm)
	end

	local function insert (proc, what)
		if proc:isnil () then fail ("cannot instantiate " .. what) end
		if not track:add_processor_by_index (proc, 0, nil, true) then fail ("cannot add " .. what .. " to the track") end
		return proc
	end

	local probe = nil
	if opts.probe then
		probe = insert (ARDOUR.LuaAPI.new_luaproc (Session, "Zandrik Probe"), "the probe")
		if not ARDOUR.LuaAPI.set_processor_param (probe, 0, tonumber (opts.probe)) then fail ("cannot set the probe's latency") end
	end

	local plugin = nil
	if opts.uri ~= "none" then
		local lua = opts.uri:match ("^lua:(.*)$")
		if lua then
			plugin = insert (ARDOUR.LuaAPI.new_luaproc (Session, lua), lua)
		else
			plugin = insert (ARDOUR.LuaAPI.new_plugin (Session, opts.uri, ARDOUR.PluginType.LV2, ""), opts.uri)
		end
		local p = plugin:to_insert ():plugin (0)
		for _, c in ipairs (opts.controls) do
			local which = nil
			for i = 0, p:parameter_count () - 1 do
				local port, ok = p:nth_parameter (i, false)
				if ok[2] and port == c.port then which = i end
			end
			if not which then fail ("the plug-in has no control port " .. c.port) end
			if not ARDOUR.LuaAPI.set_processor_param (plugin, which, c.value) then
				fail (string.format ("cannot set port %d to %g (out of range or an output?)", c.port, c.value))
			end
		end
	elseif #opts.controls > 0 then
		fail ("control settings without a plug-in")
	end

	-- A few cycles so that latencies the processors report are taken into account.
	if not ARDOUR.LuaAPI.wait_for_process_callback (8, 2000) then fail ("the engine is not processing") end
	ARDOUR.LuaAPI.usleep (200000)

	if probe then
		local s = probe:to_insert ():plugin (0):to_luaproc ():shmem ():to_int (0):array ()
		for i = 1, 4 + s[4] do s[i] = 0 end
	end

	local out_dir, out_name = opts.output:match ("^(.*)/([^/]+)%.wav$")
	if not out_dir then fail ("output must be a path ending in .wav: " .. opts.output) end
	local export = Session:simple_export ()
	if not export:set_preset (opts.preset) then fail ("no export preset " .. opts.preset) end
	export:set_folder (out_dir)
	export:set_name (out_name)
	export:set_range (0, frames)
	if not export:check_outputs () then fail ("the master bus has no outputs to export") end
	local t0 = ARDOUR.LuaAPI.monotonic_time ()
	if not export:run_export () then fail ("export failed") end
	local t1 = ARDOUR.LuaAPI.monotonic_time ()
	-- Its format; the driver checks its length and sound.
	wav_frames (opts.output)

	print (string.format ("ardour-render: engine block %d, session block %d, latency %d, export %.3f s",
		tonumber (opts.block), Session:get_block_size (), track:signal_latency (), (t1 - t0) / 1e6))
	if probe then
		local s = probe:to_insert ():plugin (0):to_luaproc ():shmem ():to_int (0):array ()
		local sizes = {}
		for i = 1, s[4] do sizes[#sizes + 1] = tostring (s[4 + i]) end
		print (string.format ("ardour-render: probe run %d times during the export and its pre-roll, blocks %d..%d, sizes %s",
			s[1], s[2], s[3], table.concat (sizes, " ")))
	end
end

-- Errors in the script end it the same way.
local ok, message = xpcall (main, debug.traceback)
if not ok then fail (tostring (message)) end
-- Ardour 7.3 does not always come down cleanly once a session has exported
-- (closing the session can hang, leaving can crash); the driver takes this
-- line as success and ends the process if it lingers.
print ("ardour-render: done")
io.stdout:flush ()
os.exit (0, false)
