// The read-only primitives (see pure_primitives.h): each
// one's answer, made as the callable's own code makes it for the values it
// covers, and the table that finds it for a callable.
#include "engine/pure_primitives.h"

#include <cmath>
#include <vector>

#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/series.h"
#include "engine/eval_internal.h"
#include "engine/natives.h"
#include "runtime/memory.h"
#include "runtime/registry.h"

namespace vyr::eval::pure {

namespace {

// The series an entry reads: their elements are the buffer's units from
// the value's index on.
inline bool plain_series(uint32_t t) {
    return t == type_block || t == type_paren || t == type_string || t == type_binary;
}

// pick by an integer! n: the element at index + n - 1 (n above 0) or
// index + n (below 0), from the value's own index; none for 0 or for a
// position outside the buffer, which is left to the evaluator.
bool pick(const Cell* args, uint32_t, Cell& out) {
    const Cell& series = args[0];
    if (!plain_series(type_of(series)) || type_of(args[1]) != type_integer) return false;
    int32_t n = integer_t::get(args[1]);
    if (n == 0) return false;
    int64_t at = int64_t(series_t::index_of(series)) + n - (n > 0 ? 1 : 0);
    if (at < 0 || at >= series_t::buffer_length(series)) return false;
    series_t::element_at(series, uint32_t(at), out);
    return true;
}

// length?: the elements from the index to the tail (0 past the tail).
bool length_q(const Cell* args, uint32_t, Cell& out) {
    Cell series = args[0];
    if (!plain_series(type_of(series))) return false;
    out = Cell{type_integer, 0, uint32_t(series_t::length_at(series)), 0};
    return true;
}

// zero? of an integer! or char!.
bool zero_q(const Cell* args, uint32_t, Cell& out) {
    uint32_t t = type_of(args[0]);
    if (t != type_integer && t != type_char) return false;
    out = logic_t::value_of(args[0].w2 == 0);
    return true;
}

// square-root of an integer! or float!: the host's square root (NaN below
// zero, as the native answers).
bool square_root(const Cell* args, uint32_t, Cell& out) {
    uint32_t t = type_of(args[0]);
    if (t != type_integer && t != type_float) return false;
    double x = t == type_integer ? double(integer_t::get(args[0])) : cell_float(args[0]);
    out = Cell{type_float, 0, 0, 0};
    set_cell_float(out, std::sqrt(x));
    return true;
}

// select in a map! by an integer! key: the value, or none.
bool select_by_integer(const Cell* args, uint32_t, Cell& out) {
    if (type_of(args[0]) != type_map || type_of(args[1]) != type_integer) return false;
    out = map_t::select_integer(args[0], int32_t(args[1].w2));
    return true;
}

bool not_(const Cell* args, uint32_t, Cell& out) {
    out = logic_t::value_of(logic_t::falsy(args[0]));
    return true;
}

// A datatype test: `param` is its type.
bool type_test(const Cell* args, uint32_t type, Cell& out) {
    out = logic_t::value_of(type_of(args[0]) == type);
    return true;
}

struct Entry {
    Answer answer;
    uint32_t args;
};

const Entry pick_entry{pick, 2}, length_entry{length_q, 1}, zero_entry{zero_q, 1}, not_entry{not_, 1},
    square_root_entry{square_root, 1}, type_test_entry{type_test, 1};
const Entry select_entry{select_by_integer, 2};

// The type each datatype test checks, by routine index; `no_test` for the
// other routines.
inline constexpr uint32_t no_test = UINT32_MAX;
std::vector<uint32_t> type_tests;

// The entry a callable runs, and its parameter; null for none.
const Entry* entry_of(const Cell& callable, uint32_t& param) {
    switch (type_of(callable)) {
        case type_native:
            if (callable.w1 == natives::slot_of(natives::no::not_)) return &not_entry;
            if (callable.w1 == natives::slot_of(natives::no::zero_q)) return &zero_entry;
            if (callable.w1 == natives::slot_of(natives::no::square_root)) return &square_root_entry;
            return nullptr;
        case type_action:
            // An action! keeps its slot less one.
            if (callable.w1 + 1 == registry::slot_pick) return &pick_entry;
            if (callable.w1 + 1 == registry::slot_length_q) return &length_entry;
            if (callable.w1 + 1 == registry::slot_select) return &select_entry;
            return nullptr;
        case type_routine: {
            const Cell& at = *memory::cell_at(callable.w3, function_t::record::entry);
            if (type_of(at) != type_integer) return nullptr;
            int32_t index = integer_t::get(at);
            if (index <= 0 || uint32_t(index) >= type_tests.size() || type_tests[index] == no_test) return nullptr;
            param = type_tests[index];
            return &type_test_entry;
        }
        default:
            return nullptr;
    }
}

}  // namespace

bool primitive_call(const Cell& callable, PrimitiveCall& out) {
    uint32_t param = 0;
    const Entry* e = entry_of(callable, param);
    detail::CallShape shape;
    if (!e || !detail::call_shape(callable, shape) || shape.args != e->args) return false;
    out.answer = e->answer;
    out.param = param;
    out.args = e->args;
    for (uint32_t i = 0; i < e->args; ++i) out.accepts[i] = {shape.accepts[i][0], shape.accepts[i][1]};
    return true;
}

void add_type_test(int32_t index, uint32_t type) {
    if (index <= 0) return;
    if (uint32_t(index) >= type_tests.size()) type_tests.resize(uint32_t(index) + 1, no_test);
    type_tests[index] = type;
}

}  // namespace vyr::eval::pure
