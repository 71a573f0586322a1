total = 0
for k in range(1, 31):
    s = ""
    for i in range(1, 3001):
        s += "".join(["item", str(i), ":", str(i * k), ";"])
        if i % 100 == 0:
            s += "\n"
    total = total + len(s)
print(total)
