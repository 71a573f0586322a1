#!/usr/bin/env python3
"""Runs random programs in both evaluator modes and compares what they leave.

    differential.py VYR [COUNT] [SEED]

Each program (arithmetic, locals, loops, conditionals, calls of functions
with refinements and /local, paths into objects of one layout and blocks,
stores into fields with and without a change handler, methods and
functions storing into fields and globals, errors, and code run again after
what it rests on changed: a function, operator, conditional or action
rebound, a global of another kind, an object of another layout, a loop
body edited) runs
under `try` in one script; after each, the script prints the value or the
error (its id, arguments, near and where) and the state of every word and
series the programs change. The script runs once as usual and once with
VYR_REFERENCE=1 (the evaluator's general course alone); both outputs must be
the same. A difference is reported with the program that shows it.
The seed (default fixed) makes a failing run repeatable.
"""
import os
import random
import subprocess
import sys
import tempfile

# What every program starts from; the same in both runs, made afresh per
# program so that one program's changes do not reach the next.
PRELUDE = """
a: 3 b: -7 c: 2147483647 s: "abc" f: 2.5
blk: [1 2 [3 4] 5]
obj: context [x: 10 y: -2 sub: context [z: 4] m: func [d] [x: x + d x] pt: func [] [sub/z]
    mm: func [d] [x: x + 1 y: y * d x + y]]
told: 0
obj2: context [x: 1 y: 5 sub: none on-change*: func [w old new] [told: told + 1]
    m2: func [d] [y: y + d either y > 0 [y] [0]]]
bumpa: func [d] [a: a + d either a > d [a] [d]]
fx: func [o] [o/x]
fy: func [o v] [o/y: v * 2 + o/x]
inc: func [n [integer!]] [n + 1]
add2: func [p q] [p + q]
opt: func [v /more w /less] [either more [v + w] [either less [v - 1] [v]]]
loc: func [n /local t u] [t: n * 2 u: t + 1 t + u]
early: func [n] [if n < 0 [return 0] n * 10]
climb: func [n /by k /twice] [
    if n < 1 [return either by [n + k] [n]]
    if twice [return climb/by n - 1 2]
    either n > 50 [exit] [1 + climb/by n - 2 1]
]
fact: func [n] [either n < 2 [1] [n * fact n - 1]]
apply-to: func [g x] [g x]
walk: func [v /local total] [total: 0 foreach e v [if integer? e [total: total + e]] total]
lb: [a: a + 1]
lf: func [n] [n + a]
"""

# The natives and operators a program may rebind, kept at the start and put
# back after each program (the prelude makes everything else afresh).
SAVED = ["+", "-", "<", "if", "either", "pick"]
SAVE = " ".join(f"saved{i}: get '{w}" for i, w in enumerate(SAVED))
RESTORE = " ".join(f"set '{w} :saved{i}" for i, w in enumerate(SAVED))

# Code that runs, then something it rests on changes, then it runs again:
# (the code, the change[, what puts it back]). The change may also come
# between two steps of a loop running the code. A rebound native or operator
# is put back at once: loops and recursion of the prelude's functions would
# never end with `+` turned to `-`.
REBINDS = [
    ("a: inc a", "inc: func [n [integer!]] [n - 2]"),
    ("b: add2 b 1", "add2: :max"),
    ("a: a + 1", "set '+ :-", "set '+ :saved0"),
    ("c: c - a", "set '- :saved0", "set '- :saved1"),
    ("if a > 0 [b: b + 1]", "set 'if :unless", "set 'if :saved3"),
    ("b: either a < b [a] [b]", "set '< :>", "set '< :saved2"),
    ("b: either a > b [a] [b]", "set 'either func [t x y] [saved4 t y x]", "set 'either :saved4"),
    ("a: obj/x + a obj/y: a", "obj: context [y: 1 x: 4 sub: context [z: 8] m: func [d] [d] pt: func [] [1] mm: func [d] [x + d]]"),
    ("a: obj/m 1", "obj/m: func [d] [d * 3]"),
    ("a: obj2/y + a", "obj2: make obj2 [w: 1]"),
    ("a: a + f", 'f: "x"'),
    ("b: b * a", "a: 1.5"),
    ("loop 2 lb", "append lb [b: b + 1]"),
    ("loop 2 lb", "poke lb 3 '-"),
    ("loop 2 lb", "clear lb"),
    ("a: lf a", "lf: func [n] [n * 2]"),
    ("a: fx obj", "fx: func [o] [o/y]"),
    ("b: pick blk 2", "pick: func [s i] [i]", "set 'pick :saved5"),
    ("a: a + b", "set [a b] [1.5 2]"),
]

STATE = "reduce [:a :b :c :s :f :blk :obj/x :obj/y :obj/sub/z :obj2/x :obj2/y told lb]"

CASE = """print "@@ {index}"
{restore}
{prelude}
set/any 'r try [
{code}
]
either error? :r [
    print ["error" r/type r/id mold/all :r/arg1 mold/all :r/arg2 mold/all r/near mold/all r/where]
] [print mold/all :r]
print mold/all {state}
"""


class Gen:
    def __init__(self, rnd):
        self.r = rnd
        self.locals = []

    def pick(self, *xs):
        return self.r.choice(xs)

    def number(self):
        return self.pick("0", "1", "2", "7", "-3", "100", "2147483647", "-2147483648", "1.5", "0.0")

    def atom(self):
        # Mostly numbers and the words and paths holding them; now and then
        # a value that most operators refuse, or a word with no value.
        k = self.r.randrange(60)
        if k < 18:
            return self.number()
        if k < 36:
            return self.pick("a", "b", "c", "f", *(self.locals or ["a"]))
        if k < 46:
            return self.pick("obj/x", "obj/y", "obj/sub/z", "blk/1", "blk/2", "blk/4", "blk/3/1", "length? blk",
                             "obj2/y", "fx obj", "fx obj2")
        if k == 46:
            return self.pick('"x"', "none", "s", "blk/9", "true", "first blk")
        if k == 47:
            return self.pick("nowhere", "blk/3", ":inc", "obj/nowhere")
        return "(" + self.expr(1) + ")"

    def call(self, depth):
        e = lambda: self.expr(depth + 1)
        return self.pick(
            lambda: f"inc {e()}",
            lambda: f"add2 {e()} {e()}",
            lambda: f"opt {e()}",
            lambda: f"opt/more {e()} {e()}",
            lambda: f"opt/less {e()}",
            lambda: f"opt/less/more {e()} {e()}",
            lambda: f"loc {e()}",
            lambda: f"early {e()}",
            lambda: f"climb {e()}",
            lambda: f"climb/by {e()} {e()}",
            lambda: f"climb/twice/by {e()} {e()}",
            lambda: f"fact {self.r.randrange(-1, 8)}",
            lambda: f"obj/m {e()}",
            lambda: f"obj/mm {e()}",
            lambda: f"obj2/m2 {e()}",
            lambda: f"bumpa {e()}",
            lambda: "obj/pt",
            lambda: f"fy {self.pick('obj', 'obj2')} {e()}",
            lambda: f"apply-to :inc {e()}",
            lambda: f"walk blk",
            lambda: f"pick blk {e()}",
            lambda: f"negate {e()}",
            lambda: f"max {e()} {e()}",
            lambda: f"either {self.cond(depth)} [{e()}] [{e()}]",
            lambda: f"any [if {self.cond(depth)} [{e()}] 0]",
            lambda: f"unless {self.cond(depth)} [{e()}]",
            lambda: f"any [{e()} {self.cond(depth)}]",
            lambda: f"all [{self.cond(depth)} {e()}]",
        )()

    def cond(self, depth):
        return f"{self.atom()} {self.pick('<', '>', '=', '<>', '<=', '>=')} {self.expr(depth + 1)}"

    def expr(self, depth=0):
        if depth > 2:
            return self.atom()
        k = self.r.randrange(10)
        if k < 3:
            return self.atom()
        if k < 7:
            # Arithmetic mostly: a comparison or logic operator in the middle
            # of a chain leaves a logic! that the next operator refuses.
            op = self.pick("+", "-", "*", "/", "%", "+", "-", "*", "+", "-")
            return f"{self.atom()} {op} {self.expr(depth + 1)}"
        return self.call(depth)

    def statement(self, depth=0):
        e = lambda: self.expr(1)
        k = self.r.randrange(17 if depth < 2 else 9)
        if k < 3:
            return f"{self.pick('a', 'b', 'c', 'f', *self.locals)}: {e()}"
        if k == 3:
            return f"{self.pick('obj/x', 'obj/sub/z', 'blk/2', 'blk/3/2', 'obj2/x')}: {e()}"
        if k == 4:
            # Appending to blk inside a loop over it would never end.
            grow = f"append blk {e()}" if depth == 0 else f"poke blk 2 {e()}"
            return self.pick(f"poke blk 1 {e()}", grow, f"s: append copy s {e()}")
        if k == 5:
            return self.pick(f"a: a + {e()}", f"c: c + 1", f"b: b * {e()}")
        if k < 9:
            return self.cond(1) if self.r.randrange(4) == 0 else e()
        body = lambda: self.block(depth + 1)
        if k == 9:
            return f"repeat i {self.r.randrange(0, 4)} [{self.with_local('i', body)}]"
        if k == 10:
            return f"loop {self.r.randrange(0, 4)} [{body()}]"
        if k == 11:
            k = f"k{depth}"  # a counter per depth: an inner loop leaves the outer one's alone
            return f"{k}: 0 while [{k} < {self.r.randrange(0, 4)}] [{k}: {k} + 1 {body()}]"
        if k == 12:
            return f"foreach v blk [{self.with_local('v', body)}]"
        if k == 13:
            return f"if {self.cond(depth)} [{body()}]"
        if k == 14:
            return f"either {self.cond(depth)} [{body()}] [{body()}]"
        if k == 15:
            use, change, *undo = self.r.choice(REBINDS)
            undo = " " + undo[0] if undo else ""
            if self.r.randrange(2):
                return f"loop 3 [{use}] {change} loop 3 [{use}]{undo}"
            return f"loop 3 [{use} {change}]{undo}"
        stop = "break" if depth > 0 or self.r.randrange(4) == 0 else "a"
        return self.pick(stop, f"if {self.cond(depth)} [{stop}]",
                         f"u: 0 until [u: u + 1 a: a + 1 u > {self.r.randrange(0, 4)}]")

    def with_local(self, word, make):
        self.locals.append(word)
        try:
            return make()
        finally:
            self.locals.pop()

    def block(self, depth=0):
        return " ".join(self.statement(depth) for _ in range(self.r.randrange(1, 4)))

    def program(self):
        lines = [self.block() for _ in range(self.r.randrange(1, 4))]
        return "\n".join(lines)


def run(vyr, script, reference):
    env = dict(os.environ)
    env["VYR_REFERENCE"] = "1" if reference else "0"
    env.pop("VYR_GC_STRESS", None)
    proc = subprocess.run([vyr, script], capture_output=True, env=env, timeout=600)
    return proc.returncode, proc.stdout.decode("utf-8", "replace")


def split(out):
    cases, current = {}, None
    for line in out.split("\n"):
        if line == "@@ end":
            current = None
        elif line.startswith("@@ "):
            current = int(line[3:])
            cases[current] = []
        elif current is not None:
            cases[current].append(line)
    return cases


def main():
    vyr = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 400
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 46
    gen = Gen(random.Random(seed))
    programs = [gen.program() for _ in range(count)]
    text = ['Vyr [Title: "evaluator modes compared"]', SAVE]
    for i, p in enumerate(programs):
        text.append(CASE.format(index=i, restore=RESTORE, prelude=PRELUDE, code=p, state=STATE))
    text.append('print "@@ end"')
    with tempfile.NamedTemporaryFile("w", suffix=".vyr", delete=False, encoding="utf-8") as tmp:
        tmp.write("\n".join(text))
        path = tmp.name
    try:
        quick_rc, quick = run(vyr, path, False)
        ref_rc, ref = run(vyr, path, True)
    finally:
        os.unlink(path)
    failures = 0
    for name, rc, out in (("usual", quick_rc, quick), ("reference", ref_rc, ref)):
        if rc != 0 or "@@ end" not in out:
            print(f"the {name} run ended early (status {rc}):\n{out[-2000:]}")
            failures += 1
    a, b = split(quick), split(ref)
    for i, p in enumerate(programs):
        if a.get(i) != b.get(i):
            failures += 1
            if failures <= 5:
                print(f"program {i} differs:\n{p}\n  usual:     {a.get(i)}\n  reference: {b.get(i)}")
    errors = sum(1 for lines in a.values() if lines and lines[0].startswith("error"))
    print(f"{count} programs (seed {seed}, {errors} ending in an error): {failures} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
