local N = 10000000
local t = os.clock()
local buf = {}
for i = 0, N - 1 do buf[i] = (i * 7 + (i >> 9)) & 255 end
local count = {}
for v = 0, 255 do count[v] = 0 end
for i = 0, N - 1 do
  local v = buf[i]
  count[v] = count[v] + 1
end
local s = 0
for v = 0, 255 do s = s + count[v] * (v + 1) end
print(string.format("%.6f %d", os.clock() - t, s & 0xFFFFFFFF))
