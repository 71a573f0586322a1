local total = 0
for k = 1, 30 do
  local parts = {}
  for i = 1, 3000 do
    parts[#parts + 1] = table.concat({"item", tostring(i), ":", tostring(i * k), ";"})
    if i % 100 == 0 then parts[#parts + 1] = "\n" end
  end
  total = total + #table.concat(parts)
end
print(total)
