-- fills a 10 MB buffer, then counts each byte value's occurrences five times
local floor = math.floor
local N = 10000000
local buf = {}
for i = 0, N - 1 do buf[i] = (i * 7 + floor(i / 512)) % 256 end
local count = {}
for v = 0, 255 do count[v] = 0 end
for pass = 1, 5 do
  for i = 0, N - 1 do
    local v = buf[i]
    count[v] = count[v] + 1
  end
end
local s = 0
for v = 0, 255 do s = s + count[v] * (v % 8) end
print(string.format("%d", s))
