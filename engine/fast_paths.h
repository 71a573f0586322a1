// The in-place answers of the infix operators on numbers: integer and
// float arithmetic, comparison.
//
// The evaluator opens an operator's frame with both operands in it; when
// they are numbers the answer is computed here, without the call's set-up,
// and every other case takes the full call, so its errors and events stay
// the same. The decoded programs use the cases that cannot raise, which
// need no frame at all.
#pragma once

#include <array>
#include <cstdint>

#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "runtime/cell.h"
#include "runtime/registry.h"

namespace vyr::fast_paths {

// ---- The evaluator's operators -------------------------------------------------

// What an infix operator does when both operands are numbers: an arithmetic
// op (integer_t::MathOp code) or a comparison (registry::CompareOp code).
struct InPlace {
    enum Kind : uint8_t { none, math, compare };
    Kind kind = none;
    int8_t code = 0;
};
// The in-place operations are those of add, subtract, multiply, divide,
// remainder, and~, or~, xor~ (actions) and the seven comparison natives.
namespace detail {
// The in-place operation by the slot of the callable an op! wraps, one row
// per callable type: [0] for a native!, [1] for an action!.
inline constexpr uint32_t op_slots = 32;
static_assert(type_action == type_native + 1);
extern const std::array<std::array<InPlace, op_slots>, 2> op_table;
}  // namespace detail
// The in-place operation of an op! (the callable it wraps), in one table
// look; `none` for every other callable.
[[gnu::always_inline]] inline InPlace op_kind(const Cell& op) {
    uint32_t row = ((op.header & header::op_type_mask) >> header::op_type_shift) - type_native;
    uint32_t slot = op.w1 + 1;
    if (row > 1 || slot >= detail::op_slots) return {};
    return detail::op_table[row][slot];
}
// Computes the operation into `out` when the operands are two integer!s,
// two float!s, (arithmetic) an integer! and a float!, or (comparison) two
// char!s; false when the
// generic action must run. Integer overflow gives the float! of the exact
// result, as the integer action does; a zero divisor raises the action's
// own math error (the caller's frame names the operator).
bool apply_in_place(InPlace op, const Cell& left, const Cell& right, Cell& out);
// An operation's kind and code as one switch key.
constexpr uint32_t in_place_key(InPlace::Kind kind, int32_t code) { return uint32_t(kind) << 4 | uint32_t(code); }
static_assert(integer_t::op_xor < 16 && registry::op_greater_or_equal < 16);
// answer_quietly's most frequent case, two integer!s, computed inline: an
// add, subtract or multiply that does not overflow, a remainder by
// anything but 0 and -1, a comparison. False for the rest (left to
// answer_quietly), `out` untouched.
[[gnu::always_inline]] inline bool answer_integers(InPlace op, int32_t a, int32_t b, Cell& out) {
    using K = InPlace;
    int32_t r;
    switch (in_place_key(op.kind, op.code)) {
        case in_place_key(K::math, integer_t::op_add): if (__builtin_add_overflow(a, b, &r)) return false; break;
        case in_place_key(K::math, integer_t::op_subtract): if (__builtin_sub_overflow(a, b, &r)) return false; break;
        case in_place_key(K::math, integer_t::op_multiply): if (__builtin_mul_overflow(a, b, &r)) return false; break;
        case in_place_key(K::math, integer_t::op_remainder): if (b == 0 || b == -1) return false; r = a % b; break;
        case in_place_key(K::compare, registry::op_equal):
        case in_place_key(K::compare, registry::op_strict_equal): out = logic_t::value_of(a == b); return true;
        case in_place_key(K::compare, registry::op_not_equal): out = logic_t::value_of(a != b); return true;
        case in_place_key(K::compare, registry::op_lesser): out = logic_t::value_of(a < b); return true;
        case in_place_key(K::compare, registry::op_lesser_or_equal): out = logic_t::value_of(a <= b); return true;
        case in_place_key(K::compare, registry::op_greater): out = logic_t::value_of(a > b); return true;
        case in_place_key(K::compare, registry::op_greater_or_equal): out = logic_t::value_of(a >= b); return true;
        default: return false;
    }
    // In one store: the answer is often copied whole at once (store_whole).
    store_whole(out, Cell{type_integer, 0, uint32_t(r), 0});
    return true;
}

// apply_in_place for the cases that cannot raise (no integer divide or
// remainder by 0 or -1): false for every other case. Such an answer needs
// no frame.
bool answer_quietly(InPlace op, const Cell& left, const Cell& right, Cell& out);

// answer_quietly with two integer!s inline: the one course of every quiet
// answer of an operator on two values (`out` meaning nothing on false).
// A sum, the commonest (a recursion's two calls added), before the other
// operators' switch.
[[gnu::always_inline]] inline bool answer(InPlace op, const Cell& left, const Cell& right, Cell& out) {
    if (type_of(left) == type_integer && type_of(right) == type_integer) {
        int32_t r;
        if (op.kind == InPlace::math && op.code == integer_t::op_add) {
            if (!__builtin_add_overflow(int32_t(left.w2), int32_t(right.w2), &r)) {
                store_whole(out, Cell{type_integer, 0, uint32_t(r), 0});
                return true;
            }
        } else if (answer_integers(op, int32_t(left.w2), int32_t(right.w2), out)) {
            return true;
        }
    }
    Cell answered;  // a cell of its own: `out` may be one of the operands
    if (!answer_quietly(op, left, right, answered)) return false;
    out = answered;
    return true;
}

}  // namespace vyr::fast_paths
