# records handled by functions: fields, branch values, appends
class Account:
    def __init__(self, id):
        self.id = id
        self.balance = 0
        self.count = 0
        self.log = []

accounts = [Account(i + 1) for i in range(100)]

def post(a, amount):
    a.count = a.count + 1
    a.balance = a.balance + (amount if amount > 0 else 0 - amount)
    if a.balance > 1000:
        a.balance = a.balance - 1000
    if len(a.log) >= 8:
        a.log.clear()
    a.log.append(amount)
    return a.balance

def report(a, out):
    out.clear()
    out.append(a.id)
    out.append(a.balance * 2 + a.count)
    return out

out = []
total = 0
for i in range(1, 200001):
    a = accounts[i % 100]
    post(a, i % 37 - 10)
    total = total + report(a, out)[1]
print(total)
