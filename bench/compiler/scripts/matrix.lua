local t = os.clock()
local a = {}
for i = 0, 511 do
  local row = {}
  for j = 0, 511 do row[j] = 0 end
  a[i] = row
end
local s = 0
for pass = 1, 10 do
  for i = 0, 511 do
    local row = a[i]
    for j = 0, 511 do
      local v = row[j] + (i ~ j)
      row[j] = v
      s = s + v
    end
  end
end
print(string.format("%.6f %d", os.clock() - t, s & 0xFFFFFFFF))
