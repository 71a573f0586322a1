// The read-only primitives: the natives, actions and routines a decoded
// program (eval.cpp) calls as operations, without the evaluator.
//
// Each one is answered from its argument values alone, as the callable's
// own code answers them: it allocates nothing, changes nothing, runs no
// code and raises nothing. Wherever that code would do anything else (an
// error, a type or an index the entry does not cover) the entry gives up,
// and the evaluator makes the call itself.
//
// A callable is known by what it runs (a native's or action's slot, a
// routine's entry), so one made anew with the same slot is the same
// primitive, called only with the arguments its own spec takes, all
// evaluated.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/cell.h"

namespace vyr::eval::pure {

// The answer of a primitive for `args` (its argument values, in spec order;
// `param` is what the call gave with it) into `out`; false to give up.
using Answer = bool (*)(const Cell* args, uint32_t param, Cell& out);

inline constexpr uint32_t max_primitive_args = 2;

// What a program needs to call a primitive: its answer and parameter, and its
// arguments with the types its spec accepts for each (one bit per type id).
struct PrimitiveCall {
    Answer answer = nullptr;
    uint32_t param = 0;
    uint32_t args = 0;
    std::array<std::array<uint64_t, 2>, max_primitive_args> accepts{};
};

// Fills `out` when a native!, action! or routine! is a primitive; false
// when it is not (nor when its arguments are not compiled yet: they are on
// its first call).
bool primitive_call(const Cell& callable, PrimitiveCall& out);

// Makes the routine at `index` (in the routine table) known as the test for
// type `type`: true exactly for a value of that type. The library tells
// its datatype tests this way when it makes them.
void add_type_test(int32_t index, uint32_t type);

}  // namespace vyr::eval::pure
