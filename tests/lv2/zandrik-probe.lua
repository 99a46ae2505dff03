ardour {
	["type"] = "dsp",
	name = "Zandrik Probe",
	category = "Utility",
	license = "MIT",
	author = "Zandrik",
	description = [[Stereo delay by the latency it reports to Ardour; records the sizes of the blocks it is run with.]]
}

-- Shared with the session script: [1] calls, [2] smallest block, [3] largest
-- block, [4] number of distinct sizes, [5 ..] the distinct sizes in the order
-- first seen.
local distinct_max = 32
local latency = 0
local ring = {}
local at = 1

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

function dsp_params ()
	return { { ["type"] = "input", name = "Latency", min = 0, max = 16384, default = 0, integer = true } }
end

function dsp_init (rate)
	self:shmem ():allocate (4 + distinct_max)
	self:shmem ():clear ()
end

function dsp_latency ()
	return latency
end

local function set_latency (n)
	latency = n
	at = 1
	for c = 1, 2 do
		ring[c] = {}
		for i = 1, math.max (n, 1) do ring[c][i] = 0 end
	end
end

set_latency (0)

local function record (n)
	local s = self:shmem ():to_int (0):array ()
	s[1] = s[1] + 1
	if s[1] == 1 or n < s[2] then s[2] = n end
	if n > s[3] then s[3] = n end
	for i = 1, s[4] do
		if s[4 + i] == n then return end
	end
	if s[4] < distinct_max then
		s[4] = s[4] + 1
		s[4 + s[4]] = n
	end
end

function dsp_run (ins, outs, n_samples)
	record (n_samples)
	local wanted = math.floor (CtrlPorts:array ()[1])
	if wanted ~= latency then set_latency (wanted) end
	for c = 1, 2 do
		local i, o = ins[c]:array (), outs[c]:array ()
		if latency == 0 then
			if not ins[c]:sameinstance (outs[c]) then
				for s = 1, n_samples do o[s] = i[s] end
			end
		else
			local r, k = ring[c], at
			for s = 1, n_samples do
				local x = i[s]
				o[s] = r[k]
				r[k] = x
				k = k + 1
				if k > latency then k = 1 end
			end
			if c == 2 then at = k end
		end
	end
end
