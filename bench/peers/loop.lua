-- 200M iterations of an integer sum kept below 10^9
local s = 0
for i = 0, 200000000 - 1 do
  s = s + i % 1024
  if s >= 1000000000 then s = s - 1000000000 end
end
print(string.format("%d", s))
