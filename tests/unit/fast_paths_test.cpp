// The in-place answers of the infix operators: integer arithmetic with
// overflow to float!, floats and mixed numbers, comparisons, the cases
// that cannot raise, and the operator table read from an op!.
#include "engine/fast_paths.h"

#include "datatypes/integer.h"
#include "engine/natives.h"
#include "tests/unit/engine_fixture.h"

using namespace vyr;
using namespace vyr::test;
using namespace vyr::registry;
namespace fp = vyr::fast_paths;

namespace {
// Builds a float! cell through set_cell_float so the tests can pass floats where cells are
// expected.
Cell f(double d) {
    Cell c{type_float, 0, 0, 0};
    set_cell_float(c, d);
    return c;
}
Cell ch(uint32_t code) { return Cell{type_char, 0, code, 0}; }
// Both wrap an operation code in an InPlace of the given kind; the code is narrowed to int8_t.
fp::InPlace math(int32_t op) { return {fp::InPlace::math, int8_t(op)}; }
fp::InPlace compare(int32_t op) { return {fp::InPlace::compare, int8_t(op)}; }

void expect_float(const Cell& c, double d) {
    ASSERT_EQ(type_of(c), uint32_t(type_float));
    EXPECT_EQ(cell_float(c), d);
}

// An op! wrapping the callable of type `t` in slot `slot`.
Cell op_of(uint32_t t, uint32_t slot) {
    // Stores slot - 1 in the cell's second word (slot 1 becomes 0) and packs the callable's type
    // into the header above op_type_shift.
    Cell op{type_op, slot - 1, 0, 0};
    op.header |= t << header::op_type_shift;
    return op;
}

using FastPathsTest = EngineTest;
}  // namespace

// Overflow cases worked: 2147483647 + 1 = 2^31 and -2^31 * -1 = 2^31 pass the int32 maximum, 65536
// * 65536 = 2^32, while -46341 * 46340 = -2147441940 still fits; -7 rem 3 = -1 takes the
// dividend's sign, and 12 or/and/xor 10 give 14, 8 and 6.
TEST_F(FastPathsTest, IntegerArithmeticOverflowsToFloat) {
    struct Case {
        int32_t op, a, b;
        bool overflows;
        double result;
    } cases[] = {
        {integer_t::op_add, 2, 3, false, 5},
        {integer_t::op_add, 2147483647, 1, true, 2147483648.0},
        {integer_t::op_add, -2147483647 - 1, -1, true, -2147483649.0},
        {integer_t::op_subtract, -2147483647 - 1, 1, true, -2147483649.0},
        {integer_t::op_subtract, 0, -2147483647 - 1, true, 2147483648.0},
        {integer_t::op_subtract, -5, -7, false, 2},
        {integer_t::op_multiply, -2147483647 - 1, -1, true, 2147483648.0},
        {integer_t::op_multiply, 65536, 65536, true, 4294967296.0},
        {integer_t::op_multiply, -46341, 46340, false, -2147441940},
        {integer_t::op_remainder, -7, 3, false, -1},
        {integer_t::op_or, 12, 10, false, 14},
        {integer_t::op_and, 12, 10, false, 8},
        {integer_t::op_xor, 12, 10, false, 6},
    };
    for (const Case& c : cases) {
        Cell out;
        // apply_in_place must answer every case, turning an overflow into a float! instead of
        // declining.
        ASSERT_TRUE(fp::apply_in_place(math(c.op), integer(c.a), integer(c.b), out));
        if (c.overflows) expect_float(out, c.result);
        else EXPECT_EQ(int_of(out), int32_t(c.result)) << c.a << " op " << c.op << " " << c.b;
        // The inline integer core agrees, or leaves the case to the full one.
        Cell quick;
        // answer_integers may decline a case, but only when it overflows or its code is op_or or
        // higher; when it answers, it must agree with apply_in_place.
        if (fp::answer_integers(math(c.op), c.a, c.b, quick)) EXPECT_EQ(int_of(quick), int_of(out));
        else EXPECT_TRUE(c.overflows || c.op >= integer_t::op_or) << c.a << " op " << c.op << " " << c.b;
    }
}

TEST_F(FastPathsTest, FloatsAndMixedNumbers) {
    Cell out;
    ASSERT_TRUE(fp::apply_in_place(math(integer_t::op_add), f(1.5), f(2.25), out));
    expect_float(out, 3.75);
    ASSERT_TRUE(fp::apply_in_place(math(integer_t::op_add), integer(1), f(2.5), out));
    expect_float(out, 3.5);
    // answer_quietly also mixes a float and an integer: 1.5 * 4 = 6 as a float!.
    ASSERT_TRUE(fp::answer_quietly(math(integer_t::op_multiply), f(1.5), integer(4), out));
    expect_float(out, 6);
    ASSERT_TRUE(fp::apply_in_place(compare(op_lesser), integer(1), integer(2), out));
    // A comparison answers a logic! whose w1 is 1 for true.
    EXPECT_EQ(out.w1, 1u);
    // Bitwise ops on floats, float equality (its near-equality rule), mixed
    // comparisons and other types are the full call's.
    Cell cases[][2] = {{f(1), integer(2)}, {integer(1), f(2)}};
    // A bitwise op with a float on either side declines, as do float equality, integer-to-float
    // ordering and a char! added to an integer.
    for (auto& c : cases) EXPECT_FALSE(fp::apply_in_place(math(integer_t::op_or), c[0], c[1], out));
    EXPECT_FALSE(fp::apply_in_place(compare(op_equal), f(2), f(2), out));
    EXPECT_FALSE(fp::apply_in_place(compare(op_lesser), integer(1), f(1.5), out));
    EXPECT_FALSE(fp::apply_in_place(math(integer_t::op_add), ch('a'), integer(1), out));
}

TEST_F(FastPathsTest, ComparisonsOfIntegersCharsAndFloats) {
    struct Case {
        int32_t op, a, b;
        bool truth;
    } cases[] = {
        {op_equal, 3, 3, true},           {op_not_equal, 3, 3, false},      {op_strict_equal, 3, 4, false},
        {op_lesser, -1, 0, true},         {op_lesser_or_equal, 0, 0, true}, {op_greater, 0, 0, false},
        {op_greater_or_equal, 5, 4, true},
    };
    for (const Case& c : cases) {
        // Each case runs on integers and on chars shifted by 100, so -1 becomes code 99 and every
        // char code stays positive.
        Cell pairs[][2] = {{integer(c.a), integer(c.b)}, {ch(uint32_t(c.a + 100)), ch(uint32_t(c.b + 100))}};
        for (auto& p : pairs) {
            Cell out;
            ASSERT_TRUE(fp::answer_quietly(compare(c.op), p[0], p[1], out));
            EXPECT_EQ(type_of(out), uint32_t(type_logic));
            EXPECT_EQ(out.w1 != 0, c.truth) << "op " << c.op << " " << c.a << " " << c.b;
        }
        // Floats are tried only for the ordering ops, codes from op_lesser up, since float
        // equality is declined.
        if (c.op >= op_lesser) {
            Cell out;
            ASSERT_TRUE(fp::apply_in_place(compare(c.op), f(c.a), f(c.b), out));
            EXPECT_EQ(out.w1 != 0, c.truth) << "op " << c.op;
        }
    }
}

// For both divide and remainder, answer_quietly declines divisors 0 and -1, leaving them to the
// full call.
TEST_F(FastPathsTest, QuietAnswersLeaveDivisorsThatRaiseToTheCall) {
    Cell out;
    for (int32_t op : {integer_t::op_divide, integer_t::op_remainder})
        for (int32_t d : {0, -1}) EXPECT_FALSE(fp::answer_quietly(math(op), integer(7), integer(d), out)) << op << " " << d;
    // 7 / 2 does not divide evenly, so divide answers the float 3.5, while 7 rem 2 stays the
    // integer 1.
    ASSERT_TRUE(fp::answer_quietly(math(integer_t::op_divide), integer(7), integer(2), out));
    expect_float(out, 3.5);
    ASSERT_TRUE(fp::answer_quietly(math(integer_t::op_remainder), integer(7), integer(2), out));
    EXPECT_EQ(int_of(out), 1);
}

// op_kind maps the add and xor action slots to math and the lesser_q and strict_equal_q natives to
// compare; append, if, a function! and action slot 200 all map to none.
TEST_F(FastPathsTest, AnOpReadsItsOperationFromTheTable) {
    struct Case {
        uint32_t type, slot;
        fp::InPlace::Kind kind;
        int32_t code;
    } cases[] = {
        {type_action, slot_add, fp::InPlace::math, integer_t::op_add},
        {type_action, slot_xor_t, fp::InPlace::math, integer_t::op_xor},
        {type_native, natives::no::lesser_q, fp::InPlace::compare, op_lesser},
        {type_native, natives::no::strict_equal_q, fp::InPlace::compare, op_strict_equal},
        {type_action, slot_append, fp::InPlace::none, 0},
        {type_native, natives::no::if_, fp::InPlace::none, 0},
        {type_function, 1, fp::InPlace::none, 0},
        {type_action, 200, fp::InPlace::none, 0},
    };
    for (const Case& c : cases) {
        fp::InPlace how = fp::op_kind(op_of(c.type, c.slot));
        EXPECT_EQ(how.kind, c.kind) << c.type << " " << c.slot;
        // The code is checked only when a kind is found, since a none answer carries no operation.
        if (c.kind != fp::InPlace::none) EXPECT_EQ(how.code, c.code) << c.type << " " << c.slot;
    }
}
