vowels = "aeiou"


def count_vowels(s):
    n = 0
    for c in s:
        if c in vowels:
            n = n + 1
    return n


def sum_over(b, limit):
    s = 0
    for v in b:
        if v > limit:
            s = s + v
    return s


text = "the quick brown fox jumps over the lazy dog " * 200
nums = [i * 7 % 101 for i in range(1, 1001)]
total = 0
for _ in range(40):
    total = total + count_vowels(text)
for _ in range(2000):
    total = total + sum_over(nums, 50)
print(total)
