def walk(n, d=None):
    if n < 2:
        return n + d if d is not None else n
    a = walk(n - 1, 1)
    b = walk(n - 2)
    return (a + b) % 100000


total = 0
for i in range(1, 6):
    total = total + walk(24 + i)
print(total)
