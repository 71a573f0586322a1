DIGITS = set("0123456789")
LETTERS = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_")
WORD = LETTERS | DIGITS
SPACE = set(" \t\n")


def tokenize(src):
    out = []
    i, n = 0, len(src)
    while i < n:
        c = src[i]
        if c in DIGITS:
            j = i + 1
            while j < n and src[j] in DIGITS:
                j += 1
            out.append(int(src[i:j]))
            i = j
        elif c in LETTERS:
            j = i + 1
            while j < n and src[j] in WORD:
                j += 1
            out.append(src[i:j])
            i = j
        elif c in SPACE:
            i += 1
            while i < n and src[i] in SPACE:
                i += 1
        else:
            out.append(c)
            i += 1
    return out


line = "total = price * 42 + tax_rate * (count - 7); print total "
src = line * 200
n = s = 0
for _ in range(30):
    for t in tokenize(src):
        n += 1
        if isinstance(t, int):
            s += t
print(n)
print(s)
