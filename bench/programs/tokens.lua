local function tokenize(src)
  local out = {}
  local i, n = 1, #src
  while i <= n do
    local c = src:sub(i, i)
    if c:match("%d") then
      local j = i + 1
      while j <= n and src:sub(j, j):match("%d") do j = j + 1 end
      out[#out + 1] = tonumber(src:sub(i, j - 1))
      i = j
    elseif c:match("[%a_]") then
      local j = i + 1
      while j <= n and src:sub(j, j):match("[%w_]") do j = j + 1 end
      out[#out + 1] = src:sub(i, j - 1)
      i = j
    elseif c:match("[ \t\n]") then
      i = i + 1
      while i <= n and src:sub(i, i):match("[ \t\n]") do i = i + 1 end
    else
      out[#out + 1] = c
      i = i + 1
    end
  end
  return out
end
local line = "total = price * 42 + tax_rate * (count - 7); print total "
local src = string.rep(line, 200)
local n, s = 0, 0
for _ = 1, 30 do
  for _, t in ipairs(tokenize(src)) do
    n = n + 1
    if math.type(t) == "integer" then s = s + t end
  end
end
print(n)
print(s)
