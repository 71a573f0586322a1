def make_tree(d):
    if d == 0:
        return [None, None]
    d -= 1
    return [make_tree(d), make_tree(d)]


def check(t):
    if t[0] is None:
        return 1
    return 1 + check(t[0]) + check(t[1])


def main():
    min_depth, max_depth = 4, 16
    print("stretch tree of depth", max_depth + 1, "check:", check(make_tree(max_depth + 1)))
    long_lived = make_tree(max_depth)
    for d in range(min_depth, max_depth + 1, 2):
        n = 1 << (max_depth - d + min_depth - 2)
        c = 0
        for _ in range(n):
            c += check(make_tree(d))
        print(n, "trees of depth", d, "check:", c)
    print("long lived tree of depth", max_depth, "check:", check(long_lived))


main()
