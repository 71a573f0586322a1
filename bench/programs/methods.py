class Counter:
    def __init__(self, start):
        self.n = start
        self.step = 1

    def bump(self):
        self.n = self.n + self.step
        return self.n

    def add_to(self, k):
        self.n = self.n + k
        return self.n

    def value(self):
        return self.n


a = Counter(0)
b = Counter(100)
for i in range(1, 300001):
    a.bump()
    b.add_to(i % 3)
    if a.value() % 1000 == 0:
        b.bump()
print(a.value())
print(b.value())
