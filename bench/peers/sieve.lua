-- primes below 2,000,000, five times
local N = 2000000
local flags = {}
local count
for pass = 1, 5 do
  for i = 0, N - 1 do flags[i] = false end
  count = 0
  for i = 2, N - 1 do
    if not flags[i] then
      count = count + 1
      if i < 1415 then
        for j = i * i, N - 1, i do flags[j] = true end
      end
    end
  end
end
print(string.format("%d", count))
