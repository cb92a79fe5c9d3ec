local t = os.clock()
local s = 0
for i = 1, 100000000 do s = s + i end
print(string.format("%.6f %d", os.clock() - t, s & 0xFFFFFFFF))
