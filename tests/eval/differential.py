#!/usr/bin/env python3
"""Runs random programs in both evaluator modes and compares what they leave.

    differential.py VYR [COUNT] [SEED]

Each program (arithmetic, locals, loops, conditionals, calls of functions
with refinements and /local, paths into objects of one layout and blocks,
stores into fields with and without a change handler, methods and
functions storing into fields and globals, errors, and code run again after
what it rests on changed: a function, operator, conditional or action
rebound, a global of another kind, an object of another layout, a loop
body edited; and, for the larger share, shaped programs whose loops and
recursions run long enough for the quicker courses to take them over before
something they rest on changes in the middle of the run, see Shaped) runs
under `try` in one script; after each, the script prints the value or the
error (its id, arguments, near and where) and the state of every word and
series the programs change (and the events of a trace turned on in the
middle of a run). The script runs once as usual and once with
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
mp: make map! [k1 1 k2 2]
cnt: 0 x1: 2 s2: [1 2 3 4 5]
ev: copy [] cb: func [[call return] event code offset value ref frame] [append ev event]
"""

# The natives and operators a program may rebind, kept at the start and put
# back after each program (the prelude makes everything else afresh).
SAVED = ["+", "-", "<", "if", "either", "pick", "*", "absolute", "negate", "select", "max"]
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

# A field a program removed reads as none.
STATE = ("reduce [:a :b :c :s :f :blk attempt [:obj/x] attempt [:obj/y] attempt [:obj/sub/z] "
         "attempt [:obj2/x] attempt [:obj2/y] told lb :mp cnt :x1 ev]")

CASE = """print "@@ {index}"
{restore}
{prelude}
set/any 'r try [catch [
{code}
]]
{restore}
either error? :r [
    print ["error" r/type r/id mold/all :r/arg1 mold/all :r/arg2 mold/all r/near mold/all r/where]
] [print mold/all :r]
print mold/all {state}
"""

# Disturbances for the shaped programs below, each made while the code it
# touches is in the middle of a run (at one step of a loop, at one call of
# a recursion): (the change[, what puts it back after the run]).
DISTURB_CALLS = [
    ("recycle none",),
    ("h: func [n /twice /local t] [t: n * 3 either twice [t + t] [t]]",),
    ("h: func [n /twice] [n]",),
    ("h: func [n /twice] [n / 0]",),
    ("h: func [n /twice /local t] [t: \"x\" t + n]",),
    ("poke body-of :h 3 '-",),
    ("poke body-of :h 4 5",),
    ("h: 4",),
    ("h: :inc",),
    ("h: make op! :add",),
    ("x1: func [] [5]",),
    ("x1: make op! :max",),
    ("x1: 1.5",),
    ("set 'x1 func [] [6]",),
    ("set [h x1] reduce [:negate 3]",),
    ("unset 'x1",),
    ("set '+ :-", "set '+ :saved0"),
    ("set '* :+", "set '* :saved6"),
    ("set '+ :max", "set '+ :saved0"),
    ("system/words/*: :-", "set '* :saved6"),
    ("system/words/h: :negate",),
    ("set 'absolute :negate", "set 'absolute :saved7"),
    ("set 'either func [t x y] [saved4 t y x]", "set 'either :saved4"),
    ("set 'if :unless", "set 'if :saved3"),
    ("obj: make obj [w: 1]",),
    ("obj: make obj [on-change*: func [w o n] [told: told + 1]]",),
    ("obj: context [y: 1 x: 4 sub: context [z: 8] m: func [d] [d] pt: func [] [1] mm: func [d] [x + d]]",),
    ("obj/m: func [d] [d * 3]",),
    ("obj/x: 2.5",),
]
DISTURB_OBJECTS = [
    ("obj: make obj [w: 1]",),
    ("obj: make obj [on-change*: func [w o n] [told: told + 1]]",),
    ("obj: context [y: 1 x: 4 sub: context [z: 8] m: func [d] [d] pt: func [] [1] mm: func [d] [x + d]]",),
    ("obj: context [x: 3 m: func [d] [x: x - d] mm: func [d] [d]]",),
    ("obj2: make obj2 [w: 1]",),
    ("obj2: context [y: 2 x: 7 m2: func [d] [d]]",),
    ("obj/m: func [d] [d * 3]",),
    ("obj/mm: :negate",),
    ("obj2/on-change*: func [w o n] [told: told - 1]",),
    ("set 'fx :fy",),
    ("obj/sub: context [q: 1 z: 2]",),
    ("obj/x: 1.5",),
    ("set '+ :-", "set '+ :saved0"),
]
DISTURB_SERIES = [
    ("recycle none",),
    ("blk: [9 8 7 6]",),
    ("blk: copy [1 2]",),
    ("poke blk 2 1.5",),
    ("mp: make map! [k2 5 k1 6]",),
    ("put mp 'k1 3.5",),
    ("set 'pick :select", "set 'pick :saved5"),
    ("set 'pick func [s i] [i]", "set 'pick :saved5"),
    ("set 'select func [s k] [7]", "set 'select :saved9"),
    ("set 'max :min", "set 'max :saved10"),
    ("insert blk 0",),
    ("clear blk",),
]
DISTURB_LOOPS = [
    ("recycle none",),
    ("append lb [b: b + 1]",),
    ("poke lb 3 '-",),
    ("poke lb 4 2",),
    ("clear lb",),
    ("lb: [c: c + 2]",),
    ("insert lb [a: a * 2]",),
    ("set '+ :-", "set '+ :saved0"),
    ("set '+ :*", "set '+ :saved0"),
    ("system/words/+: :-", "set '+ :saved0"),
    ("system/words/lb: [b: b - 1]",),
    ("x1: func [] [5]",),
    ("x1: 2.5",),
    ("lf: func [n] [n * 2]",),
    ("lf: :negate",),
    ("obj: make obj [w: 1]",),
    ("obj: make obj [on-change*: func [w o n] [told: told + 1]]",),
    ("set 'max :min", "set 'max :saved10"),
]

# The share (in percent) of programs made by Shaped rather than at random.
SHAPED_SHARE = 65


class Shaped:
    """Programs that run loops and recursions long enough for the quicker
    courses to take them over (decoded loop bodies, decoded function bodies,
    frameless calls, bound fields), then disturb them in the middle of the
    run, and read what they leave."""

    def __init__(self, rnd):
        self.r = rnd
        self.traced = False  # the part being made runs under a trace

    def pick(self, *xs):
        return self.r.choice(xs)

    def some(self, options, low, high):
        return " ".join(self.r.sample(options, self.r.randint(low, min(high, len(options)))))

    def disturb(self, table, counter, limit, inline=False):
        # At one step, made by the loop's own code, by a function it calls,
        # by a block it runs or by a change handler a field store of the
        # loop fires; the change is undone after the run, when it must be.
        change, *undo = ("trace true",) if self.traced and self.r.randrange(2) else self.r.choice(table)
        step = self.r.randint(1, limit)
        undo = " " + undo[0] if undo else ""
        how = 0 if inline else self.r.randrange(6)
        if how == 1:
            return f"dz {counter}", undo, f"dz: func [n] [if n = {step} [{change}]]\n"
        if how == 2:
            return f"if {counter} = {step} [do [{change}]]", undo, ""
        if how == 3:
            handler = f"obj2: make obj2 [on-change*: func [w o n] [if all [w = 'y :n = {step}] [{change}]]]\n"
            return f"obj2/y: {counter}", undo, handler
        return f"if {counter} = {step} [{change}]", undo, ""

    def recursion(self):
        n = self.r.randint(3, 8)
        op = self.pick("+", "-", "*", "+")
        other = self.pick("either n > 0 [rf n - 1] [1]", "either n > 0 [rf n - 1] [absolute n]",
                          "if n > 0 [return rf n - 1] 1", "(rf n - 1) + 1")
        shape = self.pick(
            f"either n < 2 [n] [(rf n - 1) {op} (rg n - 2)]",
            f"if n < 2 [return n] (rf n - 1) {op} either n > 3 [rg n - 2] [n]",
            f"either n < 2 [n] [n {op} either odd? n [rf n - 1] [rg n - 1]]",
            f"either (rg n - 3) > 2 [(rf n - 1) {op} 1] [either n < 1 [0] [rf n - 2]]",
            f"if n < 2 [return n] t: rf n - 1 t {op} rg n - 2",
            f"either n < 2 [n] [(rf/twice n - 1) {op} (rg n - 2)]",
        )
        head = "rf: func [n /twice /local t] [cnt: cnt + 1 "
        changes = [
            ("rg: func [n] [n * 2]",), ("rg: 3",), ("rg: :absolute",), ("set '+ :-", "set '+ :saved0"),
            ("set '* :+", "set '* :saved6"), ("set 'absolute :negate", "set 'absolute :saved7"),
            ("poke body-of :rg 1 'any",), ("rf: func [n /twice] [n]",), ("throw n",), ("return 100",),
            ("a: a + n",), ("rg: func [n] [either n > 1 [rf n - 2] [throw 7]]",), ("recycle none",),
            ("rg: func [n] [n / 0]",), ("rg: func [n] [\"x\"]",), ("poke body-of :rf 3 '/",),
            ("set 'either func [t x y] [saved4 t y x]", "set 'either :saved4"), ("exit",),
        ]
        dist, undo, _ = self.disturb(changes, "cnt", self.r.randint(2, 30), inline=True)
        if self.r.randrange(4) == 0:
            dist = ""
        defs = f"rg: func [n] [{other}] {head}{dist} {shape}]"
        run = self.pick(f"a: rf {n}", f"a: catch [rf {n}]", f"repeat i {n} [a: a + rf i]",
                        f"b: 0 loop 3 [b: b + rf {n}]", f"a: add2 rf {n} rg {n}",
                        f"if (rf {n}) > 3 [b: rf 3]")
        return f"{defs}\n{run}{undo}"

    def calls(self):
        n = self.r.randint(4, 9)
        body = self.some([
            "a: a + h i", "h/twice i", "if (h i) > 6 [b: b + 1]", "b: b - h/twice i", "a: add2 a h i",
            "c: loc i", "opt/less/more i 2", "if 3 < h i [c: c + 1]", "either h/twice i [a: a + 1] [a: 0]",
            "b: b + x1", "a: a + early i - 3", "b: climb/by i 1", "a: max a h i", "h i",
            "a: a + absolute b", "b: opt/more h i 1",
        ], 2, 5)
        dist, undo, setup = self.disturb(DISTURB_CALLS, "i", n)
        loop = self.pick("repeat i {n} [{b}]", "i: 0 while [i < {n}] [i: add i 1 {b}]",
                         "i: 0 loop {n} [i: add i 1 {b}]", "i: 0 until [i: add i 1 {b} i >= {n}]")
        h = "h: func [n /twice /local t] [t: n + 1 either twice [t * 2] [t]]"
        return f"{setup}{h}\n" + loop.format(n=n, b=f"{body} {dist}") + undo

    def methods(self):
        n = self.r.randint(4, 9)
        body = self.some([
            "a: obj/m i", "obj/x: obj/x + 1", "obj/y: obj/y - i", "b: b + obj/mm 2", "obj2/x: obj2/x + i",
            "c: obj2/m2 i", "a: fx obj", "fy obj2 i", "if obj/x > 20 [obj/x: 0]", "obj/sub/z: obj/sub/z + 1",
            "obj/m 1", "b: obj/pt", "if obj2/y > 3 [a: a + obj2/y]", "obj2/y: obj/x * 2", "c: c + fx obj2",
        ], 2, 5)
        dist, undo, setup = self.disturb(DISTURB_OBJECTS, "i", n)
        return f"{setup}repeat i {n} [{body} {dist}]{undo}"

    def objects_given(self):
        # The same paths and methods over objects given as arguments or
        # taken in turn, of one layout or of several.
        n = self.r.randint(2, 6)
        body = self.some(["o/x: o/x + 1", "r: r + o/m 1", "r: r + fx o", "if o/y > 0 [r: r + o/y]",
                          "o/y: o/y - 1", "fy o i"], 1, 4)
        many = self.pick("obj obj obj2 obj", "obj2 obj2 obj", "obj obj obj", "obj obj2 mp obj", "obj blk obj")
        return self.pick(
            f"fo: func [o n /local r] [r: 0 repeat i n [{body}] r]\n"
            f"foreach o reduce [{many}] [a: a + fo o {n}]",
            f"r: 0 foreach o reduce [{many}] [repeat i {n} [{body}]] a: r",
            f"r: 0 repeat i {2 * n} [o: either odd? i [obj] [obj2] {body}] a: r",
        )

    def series(self):
        n = self.r.randint(4, 9)
        body = self.some([
            "poke blk 1 (pick blk 1) + i", "b: b + pick blk 2", "blk/2: blk/2 * 2", "a: select mp 'k1",
            "put mp 'k2 i", "mp/k1: mp/k1 + 1", "c: c + length? blk", "b: b + any [select blk 5 0]",
            "poke blk 4 i", "a: a + mp/k2", "if (pick blk 1) > 5 [b: b + 1]", "blk/3/1: i",
            "a: max a pick blk 4", "b: select [x 1 y 2] pick [x y] 1 + (i % 2)",
        ], 2, 5)
        dist, undo, setup = self.disturb(DISTURB_SERIES, "i", n)
        return f"{setup}repeat i {n} [{body} {dist}]{undo}"

    def higher(self):
        n = self.r.randint(4, 9)
        first = self.pick(":inc", ":negate", ":lf", ":absolute", "func [n] [n + 2]")
        body = self.some(["a: g a", "b: apply-to :g i", "c: add2 g 1 g 2", "if (g i) > 3 [b: b + 1]",
                          "g i", "a: a + g i"], 1, 4)
        dist, undo, setup = self.disturb([(f"g: {w}",) for w in (":inc", ":negate", "func [n] [n * 2]", ":add2", "5",
                                                         "make op! :add", ":lf", "func [n /k] [n]")],
                                  "i", n)
        return f"{setup}g: {first}\nrepeat i {n} [{body} {dist}]{undo}"

    def nested(self):
        n = self.r.randint(3, 8)
        inner = self.some([
            "loop 3 [a: a + 1 b: b + x1]", "repeat j 3 [c: c + j]", "foreach w [1 2 3] [a: a + w]",
            "j: 0 while [j < 3] [j: add j 1 b: b + j]", "j: 0 until [j: add j 1 a: a + lf j j >= 2]", "loop 2 lb",
            "s3: copy [1 2 3] forall s3 [b: b + s3/1]", "repeat j 2 [loop 2 [a: max a j]]",
            "foreach v blk [if integer? v [c: c + v]]", "loop 2 [obj/x: obj/x + 1]",
        ], 1, 3)
        dist, undo, setup = self.disturb(DISTURB_LOOPS, "cnt", n)
        outer = self.pick("repeat i {n} [{b}]", "loop {n} [{b}]", "k: 0 while [k < {n}] [k: add k 1 {b}]",
                          "u: 0 until [u: add u 1 {b} u >= {n}]", "s2: copy [1 2 3 4 5 6 7 8] forall s2 [{b}]",
                          "foreach v [1 2 3 4 5 6] [{b}]")
        return setup + outer.format(n=n, b=f"cnt: add cnt 1 {inner} {dist}") + undo

    def exits(self):
        n = self.r.randint(3, 10)
        k = self.r.randint(1, 3 * n)
        return self.pick(
            f"fd: func [n] [repeat i n [foreach v blk [if integer? v [if (i * v) > {k} [return i * 10]]]] -1]\n"
            f"a: fd {n} b: fd {n}",
            f"a: catch [repeat i {n} [loop 3 [j: 0 while [j < 4] [j: j + 1 if i * j > {k} [throw i + j]]]] 0]",
            f"fe: func [n] [loop n [cnt: cnt + 1 if cnt > {k} [exit]] cnt]\nloop 3 [fe {n}] a: cnt",
            f"repeat i {n} [loop 3 [if i > {k} [break] b: b + 1] a: a + i]",
            f"repeat i {n} [j: 0 while [true] [j: j + 1 if j > {k % 4 + 1} [break]] a: a + j]",
            f"rt: func [n] [if n = {k % n} [throw n * 100] either n < 1 [0] [1 + rt n - 1]]\n"
            f"a: catch [rt {n}] b: catch [rt {n} + 1]",
            f"rr: func [n] [either n < 1 [return 0] [loop 2 [if n = {k % n} [return n]] 1 + rr n - 1]]\n"
            f"repeat i 3 [a: a + rr {n}]",
            f"fw: func [n /local m] [m: 0 forall blk [if integer? blk/1 [m: m + blk/1 if m > {k} [return m]]] m]\n"
            f"repeat i {n} [a: a + fw i]",
            f"b: catch [foreach v blk [repeat i {n} [if i = {k} [throw v]]] 0]",
            f"repeat i {n} [fu: func [x] [if x > {k} [exit] a: a + x] fu i]",
        )

    def words(self):
        # The words a loop sets between its steps, set by its body too, or
        # holding what the body calls; a body run again by itself.
        n = self.r.randint(3, 10)
        k = self.r.randint(1, n)
        other = self.pick("2.5", '"x"', "none", ":inc", "func [] [1]", "100", "-1", "make op! :add")
        return self.pick(
            f"repeat i {n} [a: a + i b: b + x1 if i = {k} [i: {other}]]",
            f"repeat i {n} [if i = {k} [i: {other}] a: a + i c: c - 1]",
            f"foreach v blk [if integer? v [a: a + v] if v = {k % 5} [v: {other}] b: b + 1]",
            f"i: 0 while [i < {n}] [i: add i 1 a: a + i if i = {k} [set 'i i + 0.5]]",
            f"repeat x1 {n} [a: a + x1] b: b + x1",
            f"h: func [n] [n * 2] repeat h {n} [a: a + h] b: h",
            f"repeat lf {n} [a: a + lf] b: lf 3",
            f"a: 0 lb: [a: add a 1 if a < {n + 5} [loop 2 lb]] loop 2 lb",
            f"cnt: 0 lb: [cnt: add cnt 1 if cnt < {n} [repeat i 2 lb] b: b + cnt] repeat i 2 lb",
            f"rb: func [n] [loop 2 [a: a + n if n > 0 [rb n - 1]]] rb {n % 5}",
        )

    def forms(self):
        # Loops whose tests call, loops over several words, and the other
        # makers of functions and conditionals inside loop bodies.
        n = self.r.randint(3, 10)
        body = self.some([
            "a: a + h i", "case [i < 3 [b: b + 1] i > 5 [b: b - 1] true [c: c + 1]]",
            "switch i [1 [a: a + 10] 4 [a: a * 2]]", "a: a + apply :h [i]", "b: also b + 1 a: a + 1",
            "attempt [a: a + h i]", "d0 i", "c: c + d1", "a: a + d2 i", "unless i > 4 [b: b + h i]",
        ], 1, 4)
        makers = ("h: func [n] [n + 1] d0: does [a: a + 1] d1: has [t] [t: 2 t * 2] "
                  "d2: function [n] [m: n * 2 m + 1]\n")
        dist, undo, setup = self.disturb(DISTURB_CALLS + [("d1: does [7]",), ("d2: :negate",), ("d0: 3",)], "i", n)
        loop = self.pick("repeat i {n} [{b}]", "i: 0 while [(h i) < {m}] [i: add i 1 {b} if i > {n} [break]]",
                         "i: 0 until [i: add i 1 {b} any [i >= {n} (h i) > {n}]]",
                         "foreach [i j] [1 2 3 4 5 6 7 8] [{b} c: c + j]",
                         "s3: copy [1 2 3 4 5 6] remove-each i s3 [{b} odd? i]",
                         "i: 0 while [all [i < {n} a < 1000]] [i: add i 1 {b}]")
        return setup + makers + loop.format(n=n, m=n + 1, b=f"{body} {dist}") + undo

    def program(self):
        # The first part may run under a trace whose events are off until
        # a disturbance turns them on.
        self.traced = self.r.randrange(8) == 0
        parts = []
        for _ in range(self.r.randint(1, 2)):
            parts.append(self.pick(self.recursion, self.calls, self.methods, self.series, self.higher,
                                   self.nested, self.exits, self.words, self.forms,
                                   self.objects_given)())
            if self.traced:
                parts[0] = f"do/trace [trace false {parts[0]}] :cb"
                self.traced = False
        if self.r.randrange(4) == 0:
            # Run it twice: what was kept from the first run (the decoded
            # loop bodies) meets the state the disturbances left.
            parts[-1] = f"loop 2 [{parts[-1]}]"
        return "\n".join(parts)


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
        if self.r.randrange(100) < SHAPED_SHARE:
            return Shaped(self.r).program()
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
