#include "engine/fast_paths.h"

#include <array>

#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "runtime/registry.h"
#include "engine/natives.h"

namespace vyr::fast_paths {

using namespace registry;

namespace {

bool float_like(uint32_t t) { return t == type_float || t == type_integer; }
double number(const Cell& c) { return type_of(c) == type_integer ? double(integer_t::get(c)) : cell_float(c); }

}  // namespace

// ---- The evaluator's operators ---------------------------------------------------

namespace {
// The callables of the in-place operations by their codes: the arithmetic
// actions' slots (integer_t::MathOp's order) and the comparison natives
// (registry::CompareOp's order).
constexpr uint32_t math_slots[] = {slot_add, slot_subtract, slot_multiply, slot_divide,
                                   slot_remainder, slot_or_t, slot_and_t, slot_xor_t};
constexpr uint32_t compare_natives[] = {natives::no::equal_q, natives::no::not_equal_q, natives::no::strict_equal_q,
                                        natives::no::lesser_q, natives::no::lesser_or_equal_q, natives::no::greater_q,
                                        natives::no::greater_or_equal_q};
static_assert(integer_t::op_xor == 7 && op_greater_or_equal == 6);

// The in-place operations by slot, one table row for each kind of callable
// (the slots of both kinds lie low: op_slots).
constexpr std::array<InPlace, detail::op_slots> op_row(bool native) {
    std::array<InPlace, detail::op_slots> row{};
    if (native)
        for (int8_t code = 0; code <= op_greater_or_equal; ++code) row[compare_natives[code]] = {InPlace::compare, code};
    else
        for (int8_t code = 0; code <= integer_t::op_xor; ++code) row[math_slots[code]] = {InPlace::math, code};
    return row;
}
}  // namespace

constinit const std::array<std::array<InPlace, detail::op_slots>, 2> detail::op_table = {op_row(true), op_row(false)};

bool apply_in_place(InPlace op, const Cell& left, const Cell& right, Cell& out) {
    uint32_t tl = type_of(left), tr = type_of(right);
    // Two integer!s (two char!s compared, by code point): answer_integers'
    // cases, and the integer core for the rest (overflow to float!, its
    // divisor checks).
    bool integers = tl == tr && (tl == type_integer || (tl == type_char && op.kind == InPlace::compare));
    if (integers && answer_integers(op, int32_t(left.w2), int32_t(right.w2), out)) return true;
    if (op.kind == InPlace::math) {
        if (integers) {
            out = Cell{type_integer, 0, 0, 0};
            integer_t::do_math_op(integer_t::get(left), integer_t::get(right), op.code, &out);
            return true;
        }
        // Anything with a float! in float!.
        if (op.code > integer_t::op_remainder || !float_like(tl) || !float_like(tr)) return false;
        double answer = float_t::do_math_op(number(left), number(right), op.code);
        out = Cell{type_float, 0, 0, 0};
        set_cell_float(out, answer);
        return true;
    }
    // The orderings of two float!s (float equality has its near-equality
    // rule: generic).
    if (op.kind != InPlace::compare || tl != type_float || tr != type_float || op.code < op_lesser) return false;
    double x = cell_float(left), y = cell_float(right);
    bool truth = op.code == op_lesser            ? x < y
                 : op.code == op_lesser_or_equal ? x <= y
                 : op.code == op_greater         ? x > y
                                                 : x >= y;
    out = logic_t::value_of(truth);
    return true;
}

bool answer_quietly(InPlace op, const Cell& left, const Cell& right, Cell& out) {
    bool divides = op.kind == InPlace::math && (op.code == integer_t::op_divide || op.code == integer_t::op_remainder);
    if (divides && type_of(right) == type_integer && (right.w2 == 0 || int32_t(right.w2) == -1)) return false;
    return apply_in_place(op, left, right, out);
}

}  // namespace vyr::fast_paths
