local t = os.clock()
local s = 0
local abs = math.abs
for i = 0, 9999999 do s = s + abs(-i) end
print(string.format("%.6f %d", os.clock() - t, s & 0xFFFFFFFF))
