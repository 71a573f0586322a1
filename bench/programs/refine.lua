local function walk(n, d)
  if n < 2 then
    if d then return n + d end
    return n
  end
  local a = walk(n - 1, 1)
  local b = walk(n - 2)
  return (a + b) % 100000
end
local total = 0
for i = 1, 5 do total = total + walk(24 + i) end
print(total)
