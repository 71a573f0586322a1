// The pieces of a call from code (eval_call.cpp): the compiled argument spec
// a callable caches, and the steps that open a call's frame and run the
// callable once its arguments stand in the frame. Nothing else uses it.
#pragma once

#include <cstdint>

#include "datatypes/actions.h"
#include "datatypes/context.h"
#include "datatypes/frames.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/unset.h"
#include "datatypes/unwind.h"
#include "engine/eval.h"
#include "engine/natives.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/routines.h"
#include "runtime/stack.h"

namespace vyr::eval::detail {

// How an argument is fetched.
enum class Fetch : uint8_t {
    evaluated,    // a plain word in an argument block
    unevaluated,  // a get-word: the value as it stands
    quoted,       // a lit-word: quoted, but parens and get-forms evaluate
};

// One argument or refinement of a compiled argument spec.
struct ArgEntry {
    bool refinement;
    Fetch fetch;      // argument: how it is fetched
    uint16_t nargs;   // refinement: its arguments, the entries right after it
    uint32_t slot;    // argument: its frame cell; refinement: a function's flag cell, a native's first argument cell
    uint32_t spec_at; // position of its word in the argument block (errors name it)
    uint32_t ordinal; // refinement: its number among the refinements
    uint32_t symbol;  // refinement: its canonical symbol
    Cell types;       // argument: the accepted types (a typeset)
    uint64_t accepts[2];  // the same types as one bit per type id, ready to test

    bool accepts_type(uint32_t t) const { return t < 128 && ((accepts[t >> 6] >> (t & 63)) & 1); }
};

// The head of a compiled argument spec; the entries follow it.
struct ArgSpec {
    uint32_t count;        // entries
    uint32_t local_slots;  // function!: cells from /local on (its flag and the locals)
    uint32_t refinements;
    uint32_t plain;        // 1 when every argument is evaluated (call_plain can take the call)
    // The entries from the first refinement on are refinements and their
    // arguments: a call that uses none of them pushes `refinement_cells`
    // cells for them (a function's flags false, every argument none).
    uint32_t first_refinement;
    uint32_t refinement_cells;
    uint32_t pure;  // function!: whether its body runs without the evaluator (pure_calls.h)
    uint32_t direct;  // 1 when call_plain takes the calls from code (0 in reference mode)
    const ArgEntry& entry(uint32_t i) const { return reinterpret_cast<const ArgEntry*>(this + 1)[i]; }
};
static_assert(sizeof(ArgSpec) % alignof(ArgEntry) == 0, "the entries follow the head aligned");

inline constexpr uint32_t max_refinements = 32;

// The refinement positions of a call that uses none.
struct NoRefinements {
    int32_t refs[max_refinements];
    constexpr NoRefinements() : refs() {
        for (int32_t& r : refs) r = -1;
    }
};
inline constexpr NoRefinements no_refinements;
inline constexpr uint32_t record_arg_spec = 1;  // record cell that caches the argument spec

// The compiled spec a cached cell holds (valid until the next safe point).
inline const ArgSpec& spec_at(const Cell& cached) {
    return *reinterpret_cast<const ArgSpec*>(memory::buffer_of(cached.w2)->head_ptr());
}

// The compiled arguments of a callable, or null before its first call
// compiles them (valid until the next allocation).
inline const ArgSpec* compiled_spec(const Cell& callable) {
    const Cell& cached = *memory::cell_at(callable.w3, record_arg_spec);
    return type_of(cached) == type_binary ? &spec_at(cached) : nullptr;
}

// The cached argument spec of a callable, built on first use.
Cell arg_spec_of(const Cell& callable);
// An argument of the wrong type (`entry` its entry, `type` the type given).
[[noreturn]] void raise_expect_arg(const Cell& callable, const Cell& name, const ArgSpec& spec, uint32_t entry,
                                   uint32_t type);
// An argument taken unevaluated or quoted from the code: pushes it.
Status fetch_literal(Cursor& at, Fetch how);
// eval_block of a block whose value lands in the open frame's result slot,
// the stack cut to it.
Status run_for_value(const Cell& block);
// `if`, `unless` and `either` as their natives run them, their arguments in
// the open frame.
Status run_conditional(const Cell& native);

inline const ArgSpec& spec_of(const Cell& callable) {
    return spec_at(*memory::cell_at(callable.w3, record_arg_spec));
}

// Whether a native! is `if`, `unless` or `either`, whose chosen block
// run_conditional runs in place.
inline bool conditional_native(const Cell& native) { return native.w1 <= natives::slot_of(natives::no::either); }

// run_and_close without a trace running, for a native!, action!, routine!
// or function!: the same steps, with a function's body run in place.
[[gnu::always_inline]] inline Status run_plainly(const Cell& callable, const int32_t* refs) {
    switch (type_of(callable)) {
        case type_native: {
            if (conditional_native(callable)) {
                if (Status s = run_conditional(callable); s != Status::ok) return s;
                break;
            }
            natives::NativeFn fn = natives::entry_of(callable);
            if (!fn) raise_error(err_cat::internal, err_id::internal::not_done);
            if (Status s = unwind::catch_status([&] { return fn(false, refs); }); s != Status::ok) return s;
            break;
        }
        case type_action: {
            actions::GenericEntry fn = actions::entry(callable.w1 + 1);
            if (!fn) raise_error(err_cat::internal, err_id::internal::not_done);
            if (Status s = unwind::catch_status([&] { fn(refs); }); s != Status::ok) return s;
            break;  // the close keeps the result slot alone
        }
        case type_routine: {
            int32_t index = integer_t::get(*memory::cell_at(callable.w3, function_t::record::entry));
            uint32_t count = uint32_t(stack::top() - stack::arg_base());
            if (Status s = unwind::catch_status([&] { return routines::call(index, stack::arg_base(), count); });
                s != Status::ok)
                return s;
            stack::stack_keep();
            break;
        }
        default: {  // function!
            Cell body = *memory::cell_at(callable.w3, function_t::record::body);
            context_t::context_cell(callable.w1)->w2 = stack::cell_index(stack::arg_base());
            frames::set_return_target(true);
            if (type_of(body) != type_block) {
                stack::reset_with_result(unset_t::value);
            } else if (Status s = eval_block(frames::markers().body, body, true);
                       s != Status::ok && s != Status::return_ && s != Status::exit) {
                return s;
            }
            // The frame is popped with its return-target bit: nothing reads a
            // popped frame's header.
            frames::frame_close_function();
            return Status::ok;
        }
    }
    frames::frame_close();
    return Status::ok;
}

// Pushes `cells` none cells, with one look at the stack's room (a push that
// overflows raises, so a short stack takes them one by one).
[[gnu::always_inline]] inline void push_nones(uint32_t cells) {
    Cell* c = stack::top();
    if (c + cells >= stack::detail::args_end) [[unlikely]] {
        for (; cells > 0; --cells) none_t::push();
        return;
    }
    for (Cell* end = c + cells; c < end; ++c) *c = none_t::value;
    stack::set_top(c);
}

// frame_open_function, then mark_interpreted, as one store.
[[gnu::always_inline]] inline void open_function_frame(const Cell& word, NodeId context) {
    frames::push_frame_inline(word, frames::opener::interp_function, context,
                              context ? context_t::context_cell(context)->w2 : 0);
}

// Opens the frame of a call from code (its callable's copy just pushed,
// where its result goes), named by `word`.
[[gnu::always_inline]] inline void open_call_frame(const Cell& callable, const Cell& word) {
    if (type_of(callable) == type_function) open_function_frame(word, callable.w1);
    else frames::push_frame_inline(word, frames::opener::interp_native);
}

// The fetch event of the argument just pushed, which ended before the cursor.
inline Status fire_fetch(const Cursor& at) {
    Cell code = at.code;
    return trace::fire(event::fetch, &code, at.pos - 1, stack::top_cell(), nullptr);
}

}  // namespace vyr::eval::detail
