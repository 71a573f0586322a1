// What the evaluator's modules (eval.cpp, eval_call.cpp, eval_trace.cpp)
// share, and the loop natives read for their bodies (natives_loops.cpp) and
// reduce for its values (natives_control.cpp); nothing else uses it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/frames.h"
#include "datatypes/object.h"
#include "engine/fast_paths.h"
#include "runtime/memory.h"
#include "engine/eval.h"

namespace vyr::eval::detail {

// Evaluates one expression at the cursor and pushes its value (the core of
// eval_expression, which moves a value that is not pushed into the result).
// `how`: expr::no_infix.
Status eval_value(Cursor& at, uint32_t how);

// The code a cursor reads: the cells of its block (valid until the next
// allocation or safe point) and where they end (the cursor's end or the
// block's tail, whichever comes first).
struct QuietCode {
    const Cell* cells;
    uint32_t end;
};

// Whether a value's type is called when a word holding it is evaluated.
inline bool callable_type(uint32_t t) {
    return t == type_native || t == type_action || t == type_function || t == type_routine;
}

// Whether a value standing in the code evaluates to itself (no word, path,
// paren, issue or callable).
inline bool self_evaluating(uint32_t t) {
    switch (t) {
        case type_word: case type_set_word: case type_get_word: case type_lit_word: case type_issue:
        case type_native: case type_action: case type_function: case type_routine: case type_op:
        case type_path: case type_lit_path: case type_set_path: case type_get_path: case type_paren:
            return false;
        default:
            return true;
    }
}

// The cells of a block from its head, ending at `end` or at the tail,
// whichever comes first.
[[gnu::always_inline]] inline QuietCode quiet_code(NodeId block, uint32_t end) {
    memory::SeriesBuffer* b = memory::buffer_of(block);
    uint32_t length = uint32_t(b->cells_end() - b->cells());
    return {b->cells(), end < length ? end : length};
}

// The cell at the cursor (null at the end, as Cursor::peek) and the code it
// stands in, in one look at the buffer.
[[gnu::always_inline]] inline const Cell* peek_code(const Cursor& at, QuietCode& code) {
    if (at.pos >= at.tail) return nullptr;
    code = quiet_code(at.code.w2, at.tail);
    return at.pos < code.end ? code.cells + at.pos : nullptr;
}

// Fires an event at a position in the cursor's block.
inline Status fire_at(uint32_t ev, const Cursor& at, uint32_t pos, const Cell* value, const Cell* ref = nullptr) {
    Cell code = at.code;
    return trace::fire(ev, &code, pos, value, ref);
}

// Evaluates a paren! (or block) in its own interpreter frame; the value is
// pushed.
Status eval_paren(const Cell& paren);

// Where the arguments of a call come from: the code at a cursor, or cells
// laid out by C++ code (call_value), taken as they are.
struct ArgSource {
    Cursor* at = nullptr;
    const Cell* cells = nullptr;  // on the argument stack, below the frame
    uint32_t count = 0;
};

// Calls a callable (its op! already retyped). With `infix` the left operand
// is the top cell and becomes the first argument. The result is pushed at
// the top as it was before the call (infix: in place of the left operand).
Status call_callable(const Cell& callable, ArgSource& src, const Cell& name, const Cell* path, uint32_t path_index,
                     uint32_t mode, bool infix);

// call_callable of a native!, action!, function! or routine! from the code
// at the cursor, not infix, not through a path.
Status call_from_code(const Cell& callable, Cursor& at, const Cell& name);

// Refuses the left operand of an infix operator (`callable` its wrapped
// callable, `name` its word) when the operator's first argument does not
// take its type: the left operand is refused before the right one runs, as
// the call's own fetch would refuse it.
void check_left_operand(const Cell& callable, const Cell& name, const Cell& left);

// Completes the call of an infix operator whose frame the evaluator opened
// and filled (its two operands), when the in-place answer did not apply:
// the operands' types are checked and the callable runs; its result is the
// top cell, the frame closed.
Status finish_operator(const Cell& callable, const Cell& name);

// Evaluates a path: `kind` is type_path (read, callables called),
// type_get_path (no calls) or type_set_path (stores `*value`). The result is
// pushed.
Status eval_path(const Cell& path, Cursor* at, uint32_t kind, const Cell* value);


// The value cell of a bound word, or null when it has none to read (the
// caller then goes through word_t::get, which raises the right error).
[[gnu::always_inline]] inline const Cell* word_value_fast(const Cell& word) {
    if (!word.w1 || int32_t(word.w3) < 0) return nullptr;
    Cell* base = word.w1 == context_t::global_context ? context_t::global_values() : context_t::values_base(word.w1);
    return base ? base + word.w3 : nullptr;
}

// The op! that a word in operator position (`next`, null at the end) names,
// or null.
[[gnu::always_inline]] inline const Cell* operator_at(const Cell* next) {
    if (!next || type_of(*next) != type_word) return nullptr;
    const Cell* v = word_value_fast(*next);
    return v && type_of(*v) == type_op ? v : nullptr;
}

// The callable that a word standing in the code holds, or null (for a
// word without one, and anything but a word).
[[gnu::always_inline]] inline const Cell* callable_held(const Cell& c) {
    const Cell* v = type_of(c) == type_word ? word_value_fast(c) : nullptr;
    return v && callable_type(type_of(*v)) ? v : nullptr;
}

// The infix operators after the value pushed at `start`, applied left to
// right; the answer replaces it.
Status infix_after(Cursor& at, Cell* start);

// A statement led by the cell at the cursor, no trace on, as eval_value
// runs it: its safe point having nothing to do, `run` evaluates the lead at
// once (the cursor past it), then (with `infix`) the operators after it.
// While a safe point is due the statement takes eval_value itself.
template <bool infix, typename Run>
[[gnu::always_inline]] inline Status lead_statement(Cursor& at, Run run) {
    if (collector::detail::gate) return eval_value(at, 0);
    Cell* start = stack::top();
    ++at.pos;
    if (Status s = run(); s != Status::ok) return s;
    if constexpr (infix) return operator_at(at.peek()) ? infix_after(at, start) : Status::ok;
    return Status::ok;
}

// A statement led by a word holding a callable (`callable`, the word
// `name`, the cursor at the word) as lead_statement runs it, the call its
// lead. Kept out of line: eval_block's loop stays small.
Status call_statement(Cursor& at, const Cell& callable, const Cell& name);
// call_statement without its look at an operator after the call, for a
// block run, which looks at the code after it itself, and an operator's
// right operand, which takes none.
Status call_opening(Cursor& at, const Cell& callable, const Cell& name);

// The form of a call of `if`, `unless` or `either`, from the native's
// compiled arguments.
struct ConditionalForm {
    uint64_t condition_types[2];  // the condition's accepted types, one bit per type id
    uint32_t branches;            // 2 for either
    bool either;
    bool runs_when;               // if/unless: the truth that runs the branch
    bool takes_blocks;            // every branch argument accepts block!
    bool accepts(uint32_t t) const { return t < 128 && ((condition_types[t >> 6] >> (t & 63)) & 1); }
};
// Whether `native` is if, unless or either whose arguments take blocks as
// branches, its arguments compiled (its first call compiles them), and its
// form.
bool conditional_form(const Cell& native, ConditionalForm& form);
// Whether the conditional's branches stand at `pos` as literal blocks with
// no operator after them, so that fetching them cannot fail or run anything.
[[gnu::always_inline]] inline bool literal_branches(const ConditionalForm& form, QuietCode code, uint32_t pos) {
    if (pos + form.branches > code.end) return false;
    for (uint32_t k = 0; k < form.branches; ++k)
        if (type_of(code.cells[pos + k]) != type_block) return false;
    uint32_t after = pos + form.branches;
    if (after < code.end && type_of(code.cells[after]) == type_word) {
        const Cell* v = word_value_fast(code.cells[after]);
        if (!v || type_of(*v) == type_op) return false;  // an operator would take the last branch as its operand
    }
    return true;
}
// The types a quiet expression computes with.
inline bool number_type(uint32_t t) { return t == type_integer || t == type_float || t == type_char; }

// The value of an expression of two operands and one operator at `pos`,
// `left` the value of the first (a number standing there or held by its
// word), when the second is a number standing or held by a word and no
// operator follows: most conditions and arguments. Computed in place as a
// decoded program computes it (fast_paths::answer); false, nothing
// done, for any other shape or when it is not quiet (the evaluator then
// takes it).
// `op`: the op! the word after the first operand names.
[[gnu::always_inline]] inline bool quiet_pair(QuietCode code, uint32_t& pos, const Cell& op, const Cell& left,
                                              Cell& out) {
    uint32_t p = pos + 1;
    if (p + 1 >= code.end) return false;
    fast_paths::InPlace how = fast_paths::op_kind(op);
    if (how.kind == fast_paths::InPlace::none) return false;
    const Cell* right = code.cells + p + 1;
    if (type_of(*right) == type_word && !(right = word_value_fast(*right))) return false;
    uint32_t rt = type_of(*right);
    if (!number_type(rt)) return false;
    uint32_t after = p + 2;
    if (after < code.end && operator_at(code.cells + after)) return false;
    if (!fast_paths::answer(how, left, *right, out)) return false;
    pos = after;
    return true;
}

// The same, the operator not yet looked up.
[[gnu::always_inline]] inline bool quiet_pair(QuietCode code, uint32_t& pos, const Cell& left, Cell& out) {
    const Cell* op = pos + 1 < code.end ? operator_at(code.cells + pos + 1) : nullptr;
    return op && quiet_pair(code, pos, *op, left, out);
}

// An op! as the callable it wraps (the type kept in its header bits 16-23;
// the op! shares that callable's argument block and record).
inline Cell unwrap_op(const Cell& op) {
    Cell c = op;
    set_type(c, (c.header & header::op_type_mask) >> header::op_type_shift);
    c.header &= ~header::op_type_mask;
    return c;
}

// Tracing state, read on the hot path: whether events are delivered now.
extern bool tracing;
// Counts the starts of loops and the decodings of programs: the ways code
// comes to store into words with no block run counted (a loop's steps run
// decoded, a program's new set-words). A function's body run confined
// (run_body_decoded) compares it at its next call.
extern uint32_t loop_starts;
// Reference mode (eval::reference_mode): the quicker readers stand aside.
// Chosen at start-up (reference_chosen), and taken for the calls made near
// the stacks' ends (see open_function_frame).
extern bool reference;
extern bool reference_chosen;
// Makes the next function call look at the stacks' ends afresh (the
// stacks made anew, at start-up).
void forget_stack_bounds();
// Whether a trace asks for its events (`interpreter/tracing?`): tracing is
// this flag outside library code.
extern bool trace_requested;
// Whether the quicker courses (decoded programs, the plain call, operators
// answered in place, the bound field) stand aside: in reference mode, and
// for the user's code under a trace (do/trace), its events on or switched
// off for now, since any call may switch them on mid-statement, and those
// courses would not show the rest of the statement as the walk shows it.
// Tracing implies it. Chosen again (choose_course) whenever the mode, the
// trace or the kind of code running changes.
extern bool full_course;
void choose_course();

// ---- The plain call of an action, for decoded loop bodies ----------------------

// What a plain call (every argument evaluated, no refinement used) of an
// action! needs of its spec.
struct CallShape {
    static constexpr uint32_t max_args = 4;
    uint32_t args;              // the plain arguments
    uint32_t refinement_cells;  // cells of the unused refinements' arguments
    bool function;              // a function!, whose frame holds its context's values
    bool fn_like;               // a function! or routine!: refinement flags, and locals
    uint64_t accepts[max_args][2];  // each argument's types, one bit per type id
    bool accepts_type(uint32_t arg, uint32_t t) const {
        return t < 128 && ((accepts[arg][t >> 6] >> (t & 63)) & 1);
    }
};
// Fills `out` for a native!, action! or routine! (with `functions`, a
// function! too) whose arguments are compiled and plain, at most max_args
// arguments; false otherwise. A function's refinement cells count its locals.
bool call_shape(const Cell& callable, CallShape& out, bool functions = false);
// Opens the frame of a plain call named by `word`, the callable's copy just
// pushed: a function's with its context's values saved, a native's else.
void open_call_frame(const Cell& callable, const Cell& word, const CallShape& shape);
// Completes a plain call whose frame is open (the callable's copy just
// below it) with its arguments pushed and checked, as the plain call from
// code completes it: the unused refinements' cells (and a function's
// locals) are pushed, the callable runs, and its frame closes: every
// course leaves the result in the frame's first cell, just above the
// callable's copy, as the top cell. No trace is on. `shape`: the
// callable's (call_shape). `caller`: the decoded program whose call
// statement makes the call (QuietProgram::run_call), or null (see
// run_function_block).
Status run_plain_call(const Cell& callable, const CallShape& shape, const QuietProgram* caller = nullptr);
// An argument of the wrong type, as the call's fetch raises it, named
// by the innermost frame's word.
[[noreturn]] void raise_arg_type(const Cell& callable, uint32_t entry, uint32_t type);

// A refinement that a path names after its callable (`f/deep`), in a call
// whose cells a decoded call lays out itself: its entry in the callable's
// spec (its arguments' entries follow it), the frame cells it sets and its
// number among the refinements.
struct RefinementUse {
    uint32_t entry;
    uint32_t nargs;
    uint32_t flag;        // a function's or routine's flag cell
    uint32_t first_cell;  // the frame cell of its first argument
    // Its number among the refinements. No course reads it now; it stays
    // because the decoded call parts that hold these were laid out and
    // measured at this size (a smaller part slowed the hottest loops).
    uint32_t ordinal;
    // The types argument `arg` accepts, one bit per type id (as CallShape's).
    void accepts_into(const Cell& callable, uint32_t arg, uint64_t out[2]) const;
};
// The refinement of `callable` (its argument block compiled and plain)
// that a path element names, when naming it can neither fail nor depend on
// a value: a word or refinement! that its argument block has, not named before (`used`: a
// bit per refinement named), with evaluated arguments. False otherwise
// (the path's own call raises or reads the element then).
bool refinement_use(const Cell& callable, const Cell& element, uint32_t& used, RefinementUse& out);

// ---- A function's frame as a plain call lays it out -------------------------------

// Writes to `out` the cells that a plain call (every argument evaluated, no
// refinement used) of the function! `fn` lays out in its frame after the
// arguments: its shape's (call_shape) refinement_cells.
void lay_function_rest(const Cell& fn, Cell* out);

// ---- Library code -----------------------------------------------------------
// Code decoded from the boot image (the library and the console) runs as
// compiled code would: it fires no trace events, the frames it opens carry
// no interpreter bit, and an error raised in it is placed (its near) where
// the user's code called into it. A block that the user hands to a library
// function is the user's own and runs as such.

// Whether the innermost block being evaluated is library code.
extern bool in_library;

inline bool library_block_q(const Cell& block) {
    return memory::buffer_of(block.w2)->flags & memory::flag::boot_origin;
}

// Enters library code (or the user's code) for one block's evaluation and
// puts the former state back however the block ends.
class OriginCrossing {
public:
    explicit OriginCrossing(bool library);
    ~OriginCrossing();
    OriginCrossing(const OriginCrossing&) = delete;
    OriginCrossing& operator=(const OriginCrossing&) = delete;

private:
    bool former_;
    collector::Held caller_position_;  // the former one, when entering library code
};

// Switches between the two kinds of code (frame bits, trace delivery).
void set_in_library(bool library);

// eval_block of a block of the other kind than the code running: the
// crossing and back, kept out of eval_block's own body.
[[gnu::noinline]] Status eval_block_crossing(const Cell& word, const Cell& block, bool copy_result);

// Keeps the decoded bodies' table in step with the collector's renumbering
// of nodes (at start-up).
void follow_body_renumbering();
// run_function_block for a body that may run decoded.
Status run_function_decoded(const Cell& body);
// The same for a call made by a call statement of `caller`.
Status run_function_decoded_from(const Cell& body, const QuietProgram* caller);
// run_function_block for a body that may not run decoded where it is
// called: one of the other kind of code (a library function called from
// user code, or back) runs decoded on the far side of the crossing
// eval_block would make; the rest by the evaluator.
Status run_function_across(const Cell& body);
// Whether a function's body may run by its decoded program: not given up
// on, of the kind of the code running, not recursing deeper than its
// programs go (see run_function_block).
[[gnu::always_inline]] inline bool body_may_run_decoded(const Cell& body) {
    constexpr uint32_t off = memory::flag::boot_origin | memory::flag::undecoded | memory::flag::running;
    return (memory::buffer_of(body.w2)->flags & off) == (in_library ? memory::flag::boot_origin : 0);
}
// Runs a function's body in the frame its call laid out and filled, as
// eval_block(<body>, body, true) runs it: by the body's decoded program
// (eval::QuietBody) once the body has run a couple of times, the rest of a
// body that does not decode by the evaluator. A body given up on (marked
// undecoded) is the evaluator's until its code changes, and so is a
// recursive call deeper than the body's programs go (flag::running). A body
// of the other kind of code crosses first, as eval_block would
// (run_function_across).
// No trace is on. `caller`: the decoded program whose call statement makes
// the call, or null (run_plain_call): a loop's program that confines its
// calls lets the body run confined (see run_function_decoded).
[[gnu::always_inline]] inline Status run_function_block(const Cell& body, const QuietProgram* caller = nullptr) {
    if (body_may_run_decoded(body) && !reference)
        return caller ? run_function_decoded_from(body, caller) : run_function_decoded(body);
    constexpr uint32_t held_back = memory::flag::undecoded | memory::flag::running;
    if (!(memory::buffer_of(body.w2)->flags & held_back)) [[unlikely]] return run_function_across(body);
    return eval_block(frames::markers().body, body, true);
}

// ---- Object fields by path --------------------------------------------------------

// Whether the object of context `ctx` has the field word's name at the
// index found in another object (objects made from one block lay out their
// fields alike), or elsewhere (object_t::field_slot: the hint checked
// against its word table, the hashed look-up otherwise). The path's cell
// then takes the binding, as the path's walk would have given it (a cached
// binding, which leaves the path's write version alone).
[[gnu::always_inline]] inline bool same_layout(Cell& field_in_path, const Cell& object) {
    if (!object.w1) [[unlikely]] return false;
    int32_t index = object_t::field_slot(object, field_in_path, int32_t(field_in_path.w3));
    if (index < 0) return false;
    field_in_path.w1 = object.w1;
    field_in_path.w3 = uint32_t(index);
    return true;
}

// A path of two words, `object/field`, whose field's index is known: the
// field word holds the binding that the object's context gave it (path
// access keeps it in the path's own cell, keep_binding in eval.cpp), or one that
// another object of the same layout gave it. The field is read, or stored,
// in place, as path access does with that binding. The value cell of the
// field, or null when the walk must take the path: any other shape, a field
// without a value (whose error or unset answer is the walk's), a store into
// an object with a change handler, or a trace on.
// `object_of` reads the head word's value cell (null: none to read): a
// decoding reads it through its own kept bases.
template <typename ValueOf>
[[gnu::always_inline]] inline Cell* bound_field(const Cell& path, uint32_t kind, Cell& field, ValueOf object_of) {
    if (full_course) return nullptr;
    memory::SeriesBuffer* b = memory::buffer_of(path.w2);
    Cell* head = b->cells() + path.w1;
    if (head + 2 != b->cells_end() || type_of(head[0]) != type_word || type_of(head[1]) != type_word) return nullptr;
    const Cell* object = object_of(head[0]);
    if (!object || type_of(*object) != type_object) return nullptr;
    if (kind == type_set_path && object->w3) return nullptr;  // its handler runs on the walk's course
    NodeId ctx = object->w1;
    if (int32_t(head[1].w3) < 0 || ((head[1].w1 != ctx || !ctx) && !same_layout(head[1], *object))) return nullptr;
    field = head[1];
    // An object's values live in a block, never on the stack.
    const Cell& context = *context_t::context_cell(ctx);
    if (!context.w2) [[unlikely]] return nullptr;
    Cell* v = memory::cell_head(context.w2) + field.w3;
    return type_of(*v) != type_unset ? v : nullptr;
}

[[gnu::always_inline]] inline Cell* bound_field(const Cell& path, uint32_t kind, Cell& field) {
    return bound_field(path, kind, field,
                       [](const Cell& word) __attribute__((always_inline)) { return word_value_fast(word); });
}

// The value of the expression at the cursor (`v` its first cell in `code`),
// the cursor moved past it, when it needs no evaluation step, as eval_value
// would answer it without a trace: a value that evaluates to itself, or a
// word or an object's field that a path reads by its known index
// (bound_field) holding a value that is not called, with no operator after
// it; or a quiet pair (two numbers standing or held by words, one infix
// operator: quiet_pair). False, nothing done, otherwise or while a trace is on.
[[gnu::always_inline]] inline bool inert_value(Cursor& at, QuietCode code, const Cell& v, Cell& out) {
    if (tracing) return false;
    uint32_t t = type_of(v);
    const Cell* value = &v;
    Cell field;
    if (t == type_word || t == type_path) {
        value = t == type_word ? word_value_fast(v) : bound_field(v, type_path, field);
        if (!value) return false;
        t = type_of(*value);
        if (t == type_unset || t == type_op || callable_type(t)) return false;
    } else if (!self_evaluating(t)) {
        return false;
    }
    uint32_t pos = at.pos, after = pos + 1;
    if (!operator_at(after < code.end ? code.cells + after : nullptr)) {
        out = *value;
        at.pos = after;
        return true;
    }
    if (!number_type(t) || !quiet_pair(code, pos, *value, out)) return false;
    at.pos = pos;
    return true;
}

}  // namespace vyr::eval::detail
