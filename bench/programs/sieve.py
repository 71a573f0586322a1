n = 2000000
flags = [True] * n
flags[0] = False
count = 0
i = 2
while i <= n:
    if flags[i - 1]:
        count += 1
        if i <= 1415:
            j = i * i
            while j <= n:
                flags[j - 1] = False
                j += i
    i += 1
print(count)
