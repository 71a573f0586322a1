-- records handled by functions: fields, branch values, appends
local accounts = {}
for i = 1, 100 do
    accounts[i] = {id = i, balance = 0, count = 0, log = {}}
end

local function post(a, amount)
    a.count = a.count + 1
    a.balance = a.balance + (amount > 0 and amount or 0 - amount)
    if a.balance > 1000 then a.balance = a.balance - 1000 end
    if #a.log >= 8 then
        for k = #a.log, 1, -1 do a.log[k] = nil end
    end
    a.log[#a.log + 1] = amount
    return a.balance
end

local function report(a, out)
    for k = #out, 1, -1 do out[k] = nil end
    out[#out + 1] = a.id
    out[#out + 1] = a.balance * 2 + a.count
    return out
end

local out = {}
local total = 0
for i = 1, 200000 do
    local a = accounts[i % 100 + 1]
    post(a, i % 37 - 10)
    total = total + report(a, out)[2]
end
print(total)
