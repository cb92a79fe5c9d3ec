-- a 3x3 convolution over a 512x512 image, 100 times
local floor = math.floor
local src, dst = {}, {}
for p = 0, 262143 do
  src[p] = (p * 7 + floor(p / 512) * 13) % 256
  dst[p] = 0
end
for pass = 1, 100 do
  for y = 1, 510 do
    for x = 1, 510 do
      local p = y * 512 + x
      dst[p] = src[p - 513] + 2 * src[p - 512] + src[p - 511] +
               2 * src[p - 1] + 4 * src[p] + 2 * src[p + 1] +
               src[p + 511] + 2 * src[p + 512] + src[p + 513]
    end
  end
end
local s = 0
for p = 0, 262143 do s = s + dst[p] end
print(string.format("%d", s))
