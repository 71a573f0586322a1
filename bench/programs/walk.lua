local vowels = "aeiou"
local function count_vowels(s)
  local n = 0
  for k = 1, #s do
    if vowels:find(s:sub(k, k), 1, true) then n = n + 1 end
  end
  return n
end
local function sum_over(b, limit)
  local s = 0
  for _, v in ipairs(b) do
    if v > limit then s = s + v end
  end
  return s
end
local text = string.rep("the quick brown fox jumps over the lazy dog ", 200)
local nums = {}
for i = 1, 1000 do nums[i] = i * 7 % 101 end
local total = 0
for _ = 1, 40 do total = total + count_vowels(text) end
for _ = 1, 2000 do total = total + sum_over(nums, 50) end
print(total)
