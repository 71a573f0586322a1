-- A small JSON writer and reader (Lua has none built in): objects keep their
-- key order in a `keys` list, JSON null is the `null` table.
local null = {}
local byte, sub, find, format, concat = string.byte, string.sub, string.find, string.format, table.concat

local escapes = {['"'] = '\\"', ['\\'] = '\\\\', ['\b'] = '\\b', ['\f'] = '\\f',
                 ['\n'] = '\\n', ['\r'] = '\\r', ['\t'] = '\\t'}
local function escape(s)
  return (s:gsub('[%c"\\]', function(c) return escapes[c] or format('\\u%04x', byte(c)) end))
end

local function write(v, out)
  local t = type(v)
  if t == 'string' then
    out[#out + 1] = '"' .. escape(v) .. '"'
  elseif t == 'number' then
    out[#out + 1] = tostring(v)
  elseif t == 'boolean' then
    out[#out + 1] = v and 'true' or 'false'
  elseif v == null then
    out[#out + 1] = 'null'
  elseif v.keys then
    out[#out + 1] = '{'
    for i, k in ipairs(v.keys) do
      if i > 1 then out[#out + 1] = ',' end
      out[#out + 1] = '"' .. escape(k) .. '":'
      write(v.values[k], out)
    end
    out[#out + 1] = '}'
  else
    out[#out + 1] = '['
    for i = 1, #v do
      if i > 1 then out[#out + 1] = ',' end
      write(v[i], out)
    end
    out[#out + 1] = ']'
  end
end

local function to_json(v)
  local out = {}
  write(v, out)
  return concat(out)
end

local read
local function skip(s, i) return find(s, '[^ \t\r\n]', i) or #s + 1 end

local function read_string(s, i)  -- i at the opening quote
  local j = i + 1
  local parts = nil
  while true do
    local k = find(s, '["\\]', j)
    if byte(s, k) == 34 then  -- "
      local piece = sub(s, j, k - 1)
      if parts then parts[#parts + 1] = piece; return concat(parts), k + 1 end
      return piece, k + 1
    end
    parts = parts or {}
    parts[#parts + 1] = sub(s, j, k - 1)
    local c = sub(s, k + 1, k + 1)
    if c == 'u' then
      parts[#parts + 1] = utf8.char(tonumber(sub(s, k + 2, k + 5), 16))
      j = k + 6
    else
      parts[#parts + 1] = ({b = '\b', f = '\f', n = '\n', r = '\r', t = '\t'})[c] or c
      j = k + 2
    end
  end
end

function read(s, i)
  i = skip(s, i)
  local c = byte(s, i)
  if c == 123 then  -- {
    local keys, values = {}, {}
    i = skip(s, i + 1)
    if byte(s, i) == 125 then return {keys = keys, values = values}, i + 1 end
    while true do
      local k
      k, i = read_string(s, skip(s, i))
      i = skip(s, i) + 1  -- the colon
      keys[#keys + 1] = k
      values[k], i = read(s, i)
      i = skip(s, i)
      c = byte(s, i)
      i = i + 1
      if c == 125 then return {keys = keys, values = values}, i end
    end
  elseif c == 91 then  -- [
    local a = {}
    i = skip(s, i + 1)
    if byte(s, i) == 93 then return a, i + 1 end
    while true do
      a[#a + 1], i = read(s, i)
      i = skip(s, i)
      c = byte(s, i)
      i = i + 1
      if c == 93 then return a, i end
    end
  elseif c == 34 then
    return read_string(s, i)
  elseif c == 116 then return true, i + 4
  elseif c == 102 then return false, i + 5
  elseif c == 110 then return null, i + 4
  else
    local j = find(s, '[^-+.eE0-9]', i) or #s + 1
    local n = tonumber(sub(s, i, j - 1))
    return math.tointeger(n) or n, j
  end
end

local function load_json(s) return (read(s, 1)) end

local function record(pairs_list)
  local keys, values = {}, {}
  for i = 1, #pairs_list, 2 do
    keys[#keys + 1] = pairs_list[i]
    values[pairs_list[i]] = pairs_list[i + 1]
  end
  return {keys = keys, values = values}
end

local records = {}
for i = 1, 4000 do
  records[i] = record({'id', i, 'name', 'item-' .. i, 'price', i * 3 + 99,
                       'tags', {'red', 'green', 't' .. (i % 7)}, 'ok', i % 2 == 0, 'size', null})
end
local ids, prices, oks, chars = 0, 0, 0, 0
local text, back
for _ = 1, 10 do
  text = to_json(records)
  back = load_json(text)
  for _, r in ipairs(back) do
    local v = r.values
    ids = ids + v.id
    prices = prices + v.price
    if v.ok then oks = oks + 1 end
    for _, t in ipairs(v.tags) do chars = chars + #t end
  end
end
print(#text)
print(#back .. ' ' .. ids .. ' ' .. prices .. ' ' .. oks .. ' ' .. chars)
