local function map_block(f, b)
  local out = {}
  for _, v in ipairs(b) do out[#out + 1] = f(v) end
  return out
end
local function fold(f, acc, b)
  for _, v in ipairs(b) do acc = f(acc, v) end
  return acc
end
local function keep_if(f, b)
  local out = {}
  for _, v in ipairs(b) do if f(v) then out[#out + 1] = v end end
  return out
end
local function square(x) return x * x % 1000 end
local function plus(a, b) return a + b end
local function odd(x) return x % 2 == 1 end
local nums = {}
for i = 1, 1000 do nums[i] = i end
local total = 0
for _ = 1, 200 do total = total + fold(plus, 0, keep_if(odd, map_block(square, nums))) end
print(total)
