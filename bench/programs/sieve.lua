local n = 2000000
local flags = {}
for k = 1, n do flags[k] = true end
flags[1] = false
local count = 0
local i = 2
while i <= n do
  if flags[i] then
    count = count + 1
    if i <= 1415 then
      local j = i * i
      while j <= n do flags[j] = false; j = j + i end
    end
  end
  i = i + 1
end
print(count)
