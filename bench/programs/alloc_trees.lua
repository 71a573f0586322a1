local function make_tree(d)
  if d == 0 then return {false, false} end
  d = d - 1
  return {make_tree(d), make_tree(d)}
end
local function check(t)
  if not t[1] then return 1 end
  return 1 + check(t[1]) + check(t[2])
end
local min_depth, max_depth = 4, 16
print("stretch tree of depth " .. (max_depth + 1) .. " check: " .. check(make_tree(max_depth + 1)))
local long_lived = make_tree(max_depth)
for d = min_depth, max_depth, 2 do
  local n = 1 << (max_depth - d + min_depth - 2)
  local c = 0
  for _ = 1, n do c = c + check(make_tree(d)) end
  print(n .. " trees of depth " .. d .. " check: " .. c)
end
print("long lived tree of depth " .. max_depth .. " check: " .. check(long_lived))
