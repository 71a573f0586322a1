def map_block(f, b):
    out = []
    for v in b:
        out.append(f(v))
    return out


def fold(f, acc, b):
    for v in b:
        acc = f(acc, v)
    return acc


def keep_if(f, b):
    out = []
    for v in b:
        if f(v):
            out.append(v)
    return out


def square(x):
    return x * x % 1000


def plus(a, b):
    return a + b


def odd(x):
    return x % 2 == 1


nums = list(range(1, 1001))
total = 0
for _ in range(200):
    total = total + fold(plus, 0, keep_if(odd, map_block(square, nums)))
print(total)
