local Counter = {}
Counter.__index = Counter
function Counter.new(start) return setmetatable({n = start, step = 1}, Counter) end
function Counter:bump() self.n = self.n + self.step; return self.n end
function Counter:add_to(k) self.n = self.n + k; return self.n end
function Counter:value() return self.n end
local a = Counter.new(0)
local b = Counter.new(100)
for i = 1, 300000 do
  a:bump()
  b:add_to(i % 3)
  if a:value() % 1000 == 0 then b:bump() end
end
print(a:value())
print(b:value())
