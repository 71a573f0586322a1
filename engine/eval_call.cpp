// Calling callables: argument specs, argument fetching, and the calls of
// native!, action!, function! and routine! values.
//
// The argument spec of a callable is built from its argument block on its first
// call and cached in its record (cell 1 of the record block) as a byte
// series of plain records (ArgSpec, then one ArgEntry per argument and
// refinement, in spec order), so a call reads a flat array instead of
// walking its argument block. A series, not a C++ object: it dies with the
// callable. Its buffer may move at a safe point, so it is looked up again
// after every argument that runs code.
//
// Frames: a native's or action's frame holds its plain arguments, then the
// arguments of each refinement (none when it is not used), and the entry
// gets the refinement positions. A function's frame holds its context's
// values in context order: arguments, each refinement's flag and arguments,
// /local's flag and the locals.
#include <cstring>
#include <type_traits>
#include <vector>

#include "datatypes/actions.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/error.h"
#include "datatypes/fixed_words.h"
#include "datatypes/frames.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/unset.h"
#include "datatypes/unwind.h"
#include "datatypes/word.h"
#include "engine/eval.h"
#include "engine/eval_internal.h"
#include "engine/natives.h"
#include "runtime/collector.h"
#include "runtime/errors.h"
#include "runtime/interrupt.h"
#include "runtime/routines.h"
#include "runtime/runtime_error.h"
#include "runtime/series.h"
#include "runtime/stack.h"

namespace vyr::eval {

namespace script = err_id::script;

namespace {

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

    // Every type id is below 64 (see the assertion below): one word holds them.
    bool accepts_type(uint32_t t) const { return (accepts[0] >> (t & 63)) & 1; }
};
static_assert(type_count <= 64, "an argument's accepted types test in one word");

// The head of a compiled argument spec; the entries follow it.
struct alignas(ArgEntry) ArgSpec {
    uint32_t count;        // entries
    uint32_t local_slots;  // function!: cells from /local on (its flag and the locals)
    uint32_t refinements;
    uint32_t plain;        // 1 when every argument is evaluated (call_plain can take the call)
    // The entries from the first refinement on are refinements and their
    // arguments: a call that uses none of them pushes `refinement_cells`
    // cells for them (a function's flags false, every argument none).
    uint32_t first_refinement;
    uint32_t refinement_cells;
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
constexpr NoRefinements no_refinements;
inline constexpr uint32_t record_arg_spec = 1;  // record cell that caches the argument spec

uint32_t canonical(int32_t symbol) { return uint32_t(symbol_t::resolve_alias(symbol)); }

bool is_function_like(uint32_t t) { return t == type_function || t == type_routine; }

// ---- Building argument specs ---------------------------------------------------

// ORs the types an argument's type block names into the typeset.
void add_types(Cell& ts, const Cell& type_block) {
    uint32_t n = memory::series_length(type_block.w2);
    for (uint32_t i = type_block.w1; i < n; ++i) {
        Cell entry = *memory::cell_at(type_block.w2, i);
        if (type_of(entry) == type_word) entry = *word_t::get(entry);
        switch (type_of(entry)) {
            case type_datatype:
                typeset_t::set(ts, datatype_t::get(entry));
                break;
            case type_typeset:
                ts.w1 |= entry.w1;
                ts.w2 |= entry.w2;
                ts.w3 |= entry.w3;
                break;
            case vyr::type_block:  // a callback's own spec, which documents what it is given
                break;
            default:
                raise_error(err_cat::script, script::invalid_type_spec, memory::cell_at(type_block.w2, i));
        }
    }
}

Cell all_types() {
    Cell ts = typeset_t::make_cell();
    for (uint32_t t = 1; t < type_count && t < typeset_t::map_bits; ++t) typeset_t::set(ts, t);
    return ts;
}

// Builds the argument spec of a callable and answers it as a binary! cell
// (see ArgSpec).
Cell build_arg_spec(const Cell& callable) {
    bool fn_like = is_function_like(type_of(callable));
    NodeId spec = callable.w2;
    NodeId ctx = fn_like ? NodeId(callable.w1) : no_node;
    uint32_t n = memory::series_length(spec);
    std::vector<ArgEntry> out;
    ArgSpec head{};
    int32_t local_sym = int32_t(canonical(int32_t(fixed::ref_local.w2)));
    int32_t return_sym = int32_t(canonical(fixed::sym_return));
    uint32_t position = 0;          // natives: next argument cell
    int32_t open_refinement = -1;   // index in `out` of the refinement taking arguments
    int32_t pending_types = -1;     // index in `out` of the argument a type block would fill
    auto slot_of = [&](const Cell& word) -> uint32_t {
        if (!fn_like) return position++;
        int32_t i = context_t::find_word(ctx, int32_t(word.w2), true);
        return i < 0 ? 0 : uint32_t(i);
    };
    for (uint32_t i = 0; i < n; ++i) {
        Cell c = *memory::cell_at(spec, i);
        uint32_t t = type_of(c);
        if (t == type_block) {
            if (pending_types >= 0) {
                Cell& ts = out[uint32_t(pending_types)].types;
                ts = typeset_t::make_cell();
                add_types(ts, c);
            }
            pending_types = -1;
            continue;
        }
        if (t == type_string) continue;
        pending_types = -1;
        if (t == type_set_word) {
            if (int32_t(canonical(int32_t(c.w2))) != return_sym)
                raise_error(err_cat::script, script::bad_func_def, memory::cell_at(spec, i));
            continue;
        }
        if (t == type_refinement) {
            if (int32_t(canonical(int32_t(c.w2))) == local_sym) {
                head.local_slots = uint32_t(function_t::arity_to_refinement(spec, i, false));
                break;
            }
            if (head.refinements >= max_refinements) raise_error(err_cat::script, script::bad_func_def, &c);
            ArgEntry e{};
            e.refinement = true;
            e.slot = fn_like ? slot_of(c) : position;  // a native refinement has no cell of its own
            e.spec_at = i;
            e.ordinal = head.refinements++;
            e.symbol = canonical(int32_t(c.w2));
            open_refinement = int32_t(out.size());
            out.push_back(e);
            continue;
        }
        if (t != type_word && t != type_get_word && t != type_lit_word) continue;
        ArgEntry e{};
        e.fetch = t == type_get_word ? Fetch::unevaluated : t == type_lit_word ? Fetch::quoted : Fetch::evaluated;
        e.slot = slot_of(c);
        e.spec_at = i;
        e.types = all_types();
        pending_types = int32_t(out.size());
        out.push_back(e);
        if (open_refinement >= 0) out[uint32_t(open_refinement)].nargs++;
    }
    for (ArgEntry& e : out) {
        if (e.refinement) continue;
        for (uint32_t t = 0; t < 128; ++t)
            if (typeset_t::has(e.types, t)) e.accepts[t >> 6] |= uint64_t(1) << (t & 63);
    }
    head.count = uint32_t(out.size());
    head.first_refinement = head.count;
    for (uint32_t i = 0; i < head.count; ++i) {
        if (!out[i].refinement) continue;
        if (head.first_refinement == head.count) head.first_refinement = i;
        head.refinement_cells += (fn_like ? 1 : 0) + out[i].nargs;
    }
    // In reference mode no spec is plain: every call takes the general
    // course, and with it no plain call, literal branch or
    // decoded call is tried (their gates need no look at the mode). A
    // spec built while a trace sends everything to the general course is
    // built as the usual mode builds it: it outlives the trace.
    bool general = detail::reference_chosen || (detail::reference && !trace::active());
    head.plain = general ? 0 : 1;
    head.direct = head.plain;
    for (const ArgEntry& e : out)
        if (!e.refinement && e.fetch != Fetch::evaluated) head.plain = 0;
    uint32_t bytes = uint32_t(sizeof(ArgSpec) + out.size() * sizeof(ArgEntry));
    NodeId node = memory::alloc_series(bytes, 1);
    memory::SeriesBuffer* b = memory::buffer_of(node);
    std::memcpy(b->head_ptr(), &head, sizeof head);
    if (!out.empty()) std::memcpy(b->head_ptr() + sizeof head, out.data(), out.size() * sizeof(ArgEntry));
    b->tail = b->head + bytes;
    return Cell{type_binary, 0, node, 0};
}

// The compiled spec a cached cell holds (valid until the next safe point).
const ArgSpec& spec_at(const Cell& cached) {
    return *reinterpret_cast<const ArgSpec*>(memory::buffer_of(cached.w2)->head_ptr());
}

// The compiled spec of a callable whose arguments are compiled (valid
// until the next safe point).
const ArgSpec& spec_of(const Cell& callable) {
    return spec_at(*memory::cell_at(callable.w3, record_arg_spec));
}

// The compiled arguments of a callable, or null before its first call
// compiles them (valid until the next allocation).
[[gnu::always_inline]] inline const ArgSpec* compiled_spec(const Cell& callable) {
    const Cell& cached = *memory::cell_at(callable.w3, record_arg_spec);
    return type_of(cached) == type_binary ? &spec_at(cached) : nullptr;
}

// The cached argument spec of a callable, built on first use.
Cell arg_spec_of(const Cell& callable) {
    Cell* cache = memory::cell_at(callable.w3, record_arg_spec);
    if (type_of(*cache) == type_binary) return *cache;
    Cell built = build_arg_spec(callable);
    *memory::cell_at(callable.w3, record_arg_spec) = built;
    return built;
}

// ---- Fetching --------------------------------------------------------------------

// The word that names an entry in its argument block, for error messages.
Cell spec_word(const Cell& callable, const ArgSpec& spec, uint32_t entry) {
    return *memory::cell_at(callable.w2, spec.entry(entry).spec_at);
}

[[noreturn]] void raise_expect_arg(const Cell& callable, const Cell& name_in, const ArgSpec& spec, uint32_t entry,
                                   uint32_t type) {
    Cell name = name_in;
    Cell datatype = datatype_t::value_of(type);
    Cell word = spec_word(callable, spec, entry);
    raise_error(err_cat::script, script::expect_arg, &name, &datatype, &word);
}

// An argument taken unevaluated or quoted from the code: pushes it.
Status fetch_literal(Cursor& at, Fetch how) {
    Cell v = at.value();
    ++at.pos;
    if (how == Fetch::quoted) {
        switch (type_of(v)) {
            case type_paren:
                return detail::eval_paren(v);
            case type_get_word:
                stack::push_copy(*word_t::get(v));
                return Status::ok;
            case type_get_path:
                return detail::eval_path(v, &at, type_get_path, nullptr);
            default:
                break;
        }
    }
    stack::push_copy(v);
    return Status::ok;
}

// The entry of the refinement named `symbol` (as spelled, else in any
// case), or spec.count. The entries from the first refinement on are
// refinements, each followed by its arguments.
uint32_t find_refinement(const ArgSpec& spec, uint32_t symbol) {
    for (uint32_t pass = 0; pass < 2; ++pass) {
        for (uint32_t i = spec.first_refinement; i < spec.count; i += 1 + spec.entry(i).nargs)
            if (spec.entry(i).symbol == symbol) return i;
        uint32_t folded = canonical(int32_t(symbol));
        if (folded == symbol) break;
        symbol = folded;
    }
    return spec.count;
}

// Marks a refinement used (`on`) or named but off: a function's flag cell,
// a native's refinement position in `refs`. Answers the frame cell of its
// first argument.
uint32_t set_refinement(const ArgEntry& e, bool fn_like, bool on, int32_t* refs) {
    if (fn_like) {
        stack::arg_base()[e.slot] = logic_t::value_of(on);
        return e.slot + 1;
    }
    if (on) refs[e.ordinal] = int32_t(e.slot);
    return e.slot;
}

// ---- Running a callable whose frame is open and filled --------------------------

// A function's body in a trace's course (run_function): the call event
// first, then the prolog and epilog around a user body; a function marked
// no-trace runs untraced. `callable` and `name` are rooted cells.
[[gnu::noinline]] Status run_traced_body(const Cell& callable, const Cell& name) {
    bool saved_tracing = detail::tracing;
    bool requested_before = detail::trace_requested;
    if (callable.header & function_t::flag::no_trace) detail::tracing = false;
    Cell body = *memory::cell_at(callable.w3, function_t::record::body);
    // A library function's body has no prolog or epilog: it runs as
    // compiled code, and the user sees its call and return only.
    bool user_body = !detail::library_block_q(body);
    if (detail::tracing) {
        // Each callback may move everything: the body is read again after it.
        if (Status t = trace::fire(event::call, nullptr, 0, &callable, &name); t != Status::ok) return t;
        body = *memory::cell_at(callable.w3, function_t::record::body);
        if (user_body) {
            if (Status t = trace::fire(event::prolog, &body, body.w1, &callable, &name); t != Status::ok) return t;
            body = *memory::cell_at(callable.w3, function_t::record::body);
        }
    }
    Status s = eval_block(frames::markers().body, body, true);
    if (detail::tracing && user_body && (s == Status::ok || s == Status::return_ || s == Status::exit)) {
        Cell n = name;
        Cell b = *memory::cell_at(callable.w3, function_t::record::body);
        if (Status t = trace::fire(event::epilog, &b, b.w1, stack::arg_base(), &n); t != Status::ok) return t;
    }
    // The caller's delivery comes back, unless the body said `trace true` or
    // `trace false`: then the new request holds for the caller's code too.
    if (detail::trace_requested == requested_before) detail::tracing = saved_tracing;
    else detail::tracing = detail::trace_requested && !detail::in_library;
    return s;
}

// Whether a native! is `if`, `unless` or `either` (the first three slots).
static_assert(natives::no::if_ == 1 && natives::no::unless == 2 && natives::no::either == 3);
bool conditional_native(const Cell& native) { return native.w1 <= natives::slot_of(natives::no::either); }

}  // namespace

// Read from the native's compiled arguments.
bool detail::conditional_form(const Cell& native, ConditionalForm& form) {
    if (type_of(native) != type_native || !conditional_native(native)) return false;
    const ArgSpec* compiled = compiled_spec(native);
    if (!compiled) return false;  // its first call compiles its arguments
    const ArgSpec& spec = *compiled;
    form.either = native.w1 == natives::slot_of(natives::no::either);
    form.runs_when = native.w1 != natives::slot_of(natives::no::unless);
    form.branches = form.either ? 2 : 1;
    form.takes_blocks = spec.count == form.branches + 1;
    if (form.takes_blocks) {
        form.condition_types[0] = spec.entry(0).accepts[0];
        form.condition_types[1] = spec.entry(0).accepts[1];
        for (uint32_t k = 0; k < form.branches; ++k) form.takes_blocks &= spec.entry(1 + k).accepts_type(type_block);
    }
    return form.takes_blocks;
}

namespace {

// ---- The plain call ------------------------------------------------------------
// The most frequent call: from code (through a word, or a path naming
// refinements), not infix, no trace running. It runs as
// call_callable would, in the same order, holding only the name: the
// callable's copy that marks the call's start on the argument stack is
// rooted there, and the compiled spec is read again from its record after
// each argument.

// A call made near the stacks' ends, and everything it runs, takes the
// full course (reference mode's): the decoded and quicker courses push
// fewer cells for the moment than the walk, so a recursion whose last
// depths they ran would overflow deeper than one whose last depths were
// walked (a collection or a trace sends some depths to the walk). Walked
// there, a recursion overflows at one depth, where the walk does; every
// course lays out alike the cells that stay while it goes on.
// A call at or past these bounds looks again: past the margins, or any
// call while the full course is taken (the bounds then at the stacks'
// bottoms), so that the first call back above them leaves it.
Cell* near_cells = nullptr;
frames::Frame* near_frames = nullptr;
[[gnu::noinline]] void take_course_for_depth() {
    constexpr std::ptrdiff_t cells_margin = 1024, frames_margin = 256;
    bool near = stack::detail::args_end - stack::top() < cells_margin ||
                frames::detail::frames_end - frames::detail::frames_top < frames_margin;
    detail::reference = detail::reference_chosen || near || trace::active();
    near_cells = near ? stack::bottom() : stack::detail::args_end - cells_margin;
    near_frames = near ? frames::bottom() : frames::detail::frames_end - frames_margin;
}

}  // namespace

void detail::forget_stack_bounds() {
    near_cells = nullptr;
    near_frames = nullptr;
}

namespace {

// The frame of a call named `word`: a function's (frame_open_function,
// then mark_interpreted, as one store) with its context's values saved, a
// native's else.
[[gnu::always_inline]] inline void open_frame(bool function, const Cell& word, NodeId context) {
    if (!function) return frames::push_frame_inline(word, frames::opener::interp_native);
    if (stack::top() >= near_cells || frames::detail::frames_top >= near_frames) [[unlikely]] take_course_for_depth();
    frames::push_frame_inline(word, frames::opener::interp_function, context,
                              context ? context_t::context_cell(context)->w2 : 0);
}
// frame_close_function, inlined.
[[gnu::always_inline]] inline void close_function_frame() {
    const frames::Frame* f = frames::top_frame();
    if (f->saved_context) context_t::context_cell(f->saved_context)->w2 = f->saved_values;
    frames::frame_close();
}

// Runs a function!'s body and closes its frame: its context's values are
// the frame's cells; `return` and `exit` land in this frame (the
// return-target bit). `traced`: the general course's run (run_and_close),
// where a trace may be on (run_traced_body, whose events give `name`);
// else no trace is on and the body runs in place (`name` unread).
// `caller`: see run_function_block.
template <bool traced = false>
[[gnu::always_inline]] inline Status run_function(const Cell& callable, const Cell& name,
                                                  const detail::QuietProgram* caller = nullptr) {
    Cell body = *memory::cell_at(callable.w3, function_t::record::body);
    context_t::context_cell(callable.w1)->w2 = stack::cell_index(stack::arg_base());
    frames::set_return_target(true);
    Status s = Status::ok;
    if (type_of(body) != type_block) {
        stack::reset_with_result(unset_t::value);
    } else if constexpr (traced) {
        s = run_traced_body(callable, name);
    } else {
        s = detail::run_function_block(body, caller);
    }
    if (s != Status::ok && s != Status::return_ && s != Status::exit) return s;
    // The frame is popped with its return-target bit: nothing reads a
    // popped frame's header.
    close_function_frame();
    return Status::ok;
}

// run_function out of line, for the courses that take a function! apart
// (run_plainly's callers call the others' entries).
[[gnu::noinline]] Status run_function_apart(const Cell& callable) { return run_function(callable, callable); }

// Runs a native!, action! or routine! (a function! without a trace
// running, its body in place) and closes its frame. Natives, actions and
// routines are C++ code that may call back into Vyr (a make body, a
// comparator, a change handler): a break, return or throw leaving such a
// callback crosses the C++ frames as an Unwind and becomes a status again
// here, so it reaches its target as it would without them.
[[gnu::always_inline]] inline Status run_plainly(const Cell& callable, const int32_t* refs) {
    switch (type_of(callable)) {
        case type_native: {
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
        default:
            return run_function_apart(callable);
    }
    frames::frame_close();
    return Status::ok;
}

// Fires `call` (the function's own body fires it), runs the callable and
// closes its frame; the result is the top cell.
Status run_and_close(const Cell& callable, const Cell& name, const int32_t* refs) {
    if (type_of(callable) == type_function) return run_function<true>(callable, name);
    if (detail::tracing) {
        if (Status s = trace::fire(event::call, nullptr, 0, &callable, &name); s != Status::ok) return s;
    }
    return run_plainly(callable, refs);
}

// Pushes `cells` none cells, with one look at the stack's room (a push that
// overflows raises, so a short stack takes them one by one).
[[gnu::always_inline]] inline void push_nones(uint32_t cells) {
    Cell* c = stack::top();
    if (c + cells >= stack::detail::args_end) [[unlikely]] {
        for (; cells > 0; --cells) none_t::push();
        return;
    }
    for (uint32_t k = 0; k < cells; ++k) c[k] = none_t::value;
    stack::set_top(c + cells);
}

// Pushes the cells of the refinements a plain call leaves off, after its
// arguments: a native's arguments of refinements none; a function's or
// routine's flags false, their arguments none, then a function's locals.
[[gnu::always_inline]] inline void push_refinements_off(const ArgSpec& spec, bool fn_like) {
    if (uint32_t cells = spec.refinement_cells) {
        if (fn_like) {
            for (uint32_t i = spec.first_refinement; i < spec.count; i += 1 + spec.entry(i).nargs) {
                logic_t::push(false);
                for (uint32_t k = spec.entry(i).nargs; k > 0; --k) none_t::push();
            }
        } else {
            push_nones(cells);
        }
    }
    if (fn_like) function_t::push_initial_locals(int32_t(spec.local_slots));
}

// The name of the call in a frame (by default the innermost), which keeps it.
Cell frame_name(const frames::Frame* f = frames::top_frame()) {
    return Cell{type_word, f->word_context, f->symbol, f->word_index};
}

// Pushes the value of the expression at the cursor and moves past it when
// it needs no evaluation step (inert_value), `next` then moved to the cell
// after it (null at the end); answers false, doing nothing, otherwise.
// `code`, `next`: what peek_code gave for the cursor (`next` not null).
[[gnu::always_inline]] inline bool push_inert(Cursor& at, detail::QuietCode code, const Cell*& next) {
    Cell value;
    if (!detail::inert_value(at, code, *next, value)) return false;
    stack::push_copy(value);
    next = at.pos < code.end ? code.cells + at.pos : nullptr;
    return true;
}

// How much of the code an evaluated argument takes: a whole expression, an
// infix call's right operand (no operator after it), or one value alone
// (apply's block).
enum class Take { expression, operand, one_value };

// Fetches the argument of entry i from the code and pushes it, type
// checked. `code` and `next` are the code's cells and the cell at the
// cursor (null at the end), looked up once: an argument pushed as it stands
// runs nothing and allocates nothing, so they hold until one is evaluated.
// `spec` is read again once a collection moved it (`moves`). An evaluated
// expression that needs no evaluation step is pushed as it stands
// (push_inert).
[[gnu::always_inline]] inline Status fetch_arg(const Cell& callable, Cursor& at, detail::QuietCode& code,
                                               const Cell*& next, const ArgSpec*& spec, uint32_t& moves, uint32_t i,
                                               Take take = Take::expression) {
    Fetch how = spec->entry(i).fetch;
    if (!next) {
        if (how == Fetch::quoted && spec->entry(i).accepts_type(type_unset)) {
            unset_t::push();
            return Status::ok;
        }
        Cell word = spec_word(callable, *spec, i);
        Cell named = frame_name();
        raise_error(err_cat::script, script::no_arg, &named, &word);
    }
    if (how != Fetch::evaluated || take != Take::expression || !push_inert(at, code, next)) {
        // An expression evaluated (a call through a word taken at once, as
        // a statement takes it), or an argument declared :word (taken as it
        // stands) or 'word (quoted: a paren or get-form evaluates).
        Status s;
        if (how != Fetch::evaluated) {
            s = fetch_literal(at, how);
        } else if (take == Take::one_value) {
            Cursor one(at.code, at.pos, at.pos + 1);
            ++at.pos;
            s = detail::eval_value(one, expr::no_infix);
        } else if (take == Take::operand) {
            s = detail::eval_value(at, expr::no_infix);
        } else if (const Cell* held = detail::tracing ? nullptr : detail::callable_held(*next)) {
            s = detail::call_statement(at, *held, *next);
        } else {
            s = detail::eval_value(at, 0);
        }
        if (s != Status::ok) return s;
        // An evaluated argument was fetched as it was evaluated.
        if (detail::tracing && how != Fetch::evaluated) {
            if (Status t = detail::fire_at(event::fetch, at, at.pos - 1, stack::top_cell()); t != Status::ok) return t;
        }
        if (collector::moves() != moves) {
            spec = &spec_of(callable);
            moves = collector::moves();
        }
        next = detail::peek_code(at, code);
    }
    uint32_t t = type_of(stack::top()[-1]);  // the argument just pushed
    if (!spec->entry(i).accepts_type(t)) raise_expect_arg(callable, frame_name(), *spec, i, t);
    return Status::ok;
}

// The entry of the refinement that a path element names (a word, a
// refinement, or a get-word whose value's truth tells `on`); `used` holds a
// bit per refinement named so far. Raises bad-refine, no-refine (naming the
// call's frame) and dup-refine (naming `path`).
[[gnu::always_inline]] inline uint32_t path_refinement(const ArgSpec& spec, const Cell& element, const Cell& path,
                                                       uint32_t& used, bool& on) {
    uint32_t et = type_of(element);
    on = true;
    if (et == type_get_word) {
        on = !logic_t::falsy(*word_t::get(element));
    } else if (et != type_word && et != type_refinement) [[unlikely]] {
        raise_error(err_cat::script, script::bad_refine, &element);
    }
    uint32_t r = find_refinement(spec, element.w2);
    if (r == spec.count) [[unlikely]] {
        Cell name = frame_name();
        raise_error(err_cat::script, script::no_refine, &name, &element);
    }
    uint32_t bit = 1u << spec.entry(r).ordinal;
    if (used & bit) [[unlikely]] raise_error(err_cat::script, script::dup_refine, &path);
    used |= bit;
    return r;
}

// The refinements a call names after its plain arguments, once the
// frame's other cells are pushed: with `path` (rooted), those it names
// after the callable (`path_index` on), in path order; without, apply/all's
// in spec order, each refinement's truth then its arguments, one value
// each, until the block ends. Each is turned on or off (a function's flag
// cell, a native's position in `refs`) and its arguments fetched by
// fetch_arg (`take`) into their frame cells, none when it is off (with
// `safer` an off one's arguments are not fetched: apply's are skipped).
[[gnu::noinline]] Status fetch_refinements(const Cell& callable, Cursor& at, const Cell* path, uint32_t path_index,
                                           bool fn_like, int32_t* refs, bool safer, Take take) {
    const ArgSpec* spec = &spec_of(callable);
    uint32_t moves = collector::moves();
    uint32_t used = 0;
    for (uint32_t p = path ? path->w1 + path_index : spec->first_refinement;;) {
        uint32_t r;
        bool on = false;
        if (path) {
            memory::SeriesBuffer* b = memory::buffer_of(path->w2);
            if (p >= uint32_t(b->cells_end() - b->cells())) break;
            Cell element = b->cells()[p++];
            r = path_refinement(*spec, element, *path, used, on);
        } else {
            if (p >= spec->count) break;
            r = p;
            p += 1 + spec->entry(r).nargs;
            if (!at.at_end()) {
                Cursor one(at.code, at.pos, at.pos + 1);
                ++at.pos;
                if (Status s = detail::eval_value(one, expr::no_infix); s != Status::ok) return s;
                on = !logic_t::falsy(*stack::top_cell());
                stack::pop_cells(1);
                spec = &spec_of(callable);
                moves = collector::moves();
            }
        }
        uint32_t first_cell = set_refinement(spec->entry(r), fn_like, on, refs);
        if (!on && safer && path) continue;
        for (uint32_t k = 0; k < spec->entry(r).nargs && (path || !at.at_end()); ++k) {
            if (!on && safer) {
                ++at.pos;
                continue;
            }
            detail::QuietCode code;
            const Cell* next = detail::peek_code(at, code);
            if (Status s = fetch_arg(callable, at, code, next, spec, moves, r + 1 + k, take); s != Status::ok)
                return s;
            stack::arg_base()[first_cell + k] = on ? *stack::top_cell() : none_t::value;
            stack::pop_cells(1);
        }
    }
    return Status::ok;
}

// How a call the plain course does not take is made: where its
// arguments come from (code, or cells given by C++: none once they run
// out), apply's `flags` (call_mode bits), and whether it is infix (the
// left operand, the top cell, is the frame's first argument).
struct GeneralCall {
    const detail::ArgSource& src;
    uint32_t flags;
    bool infix;
};

// A call's course: its frame opened, its arguments fetched, the callable
// run, its result in place. The plain course (`from`: the code) takes a
// call from code, not infix, with no trace running at its start, and holds
// only what the frame and the stack keep (see the plain call above); it is
// made for a function! (`function`) and for the others, so that each
// keeps to the steps its calls take. The general course (`from`: a GeneralCall) takes every other call,
// `callable_in` and `name_in` held by its caller: a trace running (an open
// event before the frame, then the body's own events), an infix call,
// arguments given by C++ and apply's.
// `spec`: the callable's compiled argument spec, read just before; it never
// changes, so its address holds until a collection cycle moves it.
// `path`: held, the path that named the callable with refinements after
// `path_index`, or null: they are turned on and their arguments fetched
// after the plain arguments.
template <bool function, class From>
[[gnu::noinline]] Status call_as(const Cell& callable_in, From& from, const Cell& name_in, const ArgSpec* spec,
                                 collector::Held* path, uint32_t path_index) {
    constexpr bool general = std::is_same_v<From, const GeneralCall>;
    Cursor* at;
    const detail::ArgSource* src = nullptr;
    uint32_t call_flags = call_mode::code;
    bool infix = false;
    if constexpr (general) {
        at = from.src.at;
        src = &from.src;
        call_flags = from.flags;
        infix = from.infix;
    } else {
        at = &from;
    }
    uint32_t moves = collector::moves();
    // A copy of the callable marks where the call's result goes, unless
    // the left operand of an infix call does.
    Cell* start = infix ? stack::top() - 1 : stack::push_copy(callable_in);
    const Cell& callable = infix ? callable_in : *start;
    uint32_t t = type_of(callable);
    // A routine's frame is a native's, its arguments laid out as a function's.
    bool fn_like = function || (general ? is_function_like(t) : t == type_routine);
    const Cell& name_word = type_of(name_in) == type_word ? name_in : frames::markers().anon;
    const frames::Frame* frame = nullptr;
    // The events name the call as the code did: by its path, its word, or
    // for an anonymous call by the callable itself (the frame keeps the
    // plain course's name).
    auto ref_of = [&](const Cell& callable_cell) -> Cell {
        if (path) return (*path)[0];
        Cell name = general ? name_word : frame_name(frame);
        return name.w2 != frames::markers().anon.w2 ? name : callable_cell;
    };
    if (general && detail::tracing && at) {  // above the left operand or the callable
        Cell ref = ref_of(callable);
        if (Status s = detail::fire_at(event::open, *at, at->pos, &ref); s != Status::ok) return s;
    }
    if (infix) stack::set_top(start);
    open_frame(function || (general && t == type_function), name_word, callable.w1);
    if (infix) stack::set_top(start + 1);  // the left operand is the frame's first cell
    frame = frames::top_frame();
    collector::safe_point();
    // The result takes `start`'s place; a trace on by now sees the call
    // return (the closed frame's record is intact until the next push).
    auto answer = [&](const Cell* result_at) __attribute__((always_inline)) -> Status {
        Cell result = *result_at;
        Cell callable_before = callable;  // which the result may replace
        *start = result;
        stack::set_top(start + 1);
        if (!detail::tracing) [[likely]] return Status::ok;
        Cell ref = ref_of(callable_before);
        Cell code = at ? at->code : none_t::value;
        return trace::fire(event::return_, at ? &code : nullptr, at ? at->pos : 0, start, &ref);
    };
    if (collector::moves() != moves) {
        spec = &spec_of(callable);
        moves = collector::moves();
    }
    uint32_t n = spec->first_refinement;
    uint32_t i = 0;
    if (infix && n > 0) {
        uint32_t left = type_of(*start);
        if (!spec->entry(0).accepts_type(left)) raise_expect_arg(callable, frame_name(frame), *spec, 0, left);
        i = 1;
    }
    Take take = general && (call_flags & (call_mode::values | call_mode::all)) ? Take::one_value
                : infix                                                       ? Take::operand
                                                                              : Take::expression;
    if (general && !at) {
        for (const Cell* given = src->cells; i < n; ++i) {
            if (given < src->cells + src->count) stack::push_copy(*given++);
            else none_t::push();
            uint32_t arg = type_of(*stack::top_cell());
            if (!spec->entry(i).accepts_type(arg)) raise_expect_arg(callable, frame_name(frame), *spec, i, arg);
        }
    } else {
        detail::QuietCode code;
        const Cell* next = detail::peek_code(*at, code);
        for (; i < n; ++i) {
            if (Status s = fetch_arg(callable, *at, code, next, spec, moves, i, take); s != Status::ok) return s;
        }
    }
    push_refinements_off(*spec, fn_like);
    const int32_t* refs = no_refinements.refs;
    int32_t named_refs[max_refinements];
    bool applied = general && (call_flags & call_mode::all) && at;
    if (path || applied) {
        std::memcpy(named_refs, no_refinements.refs, sizeof named_refs);
        refs = named_refs;
        bool safer = general && (call_flags & call_mode::safer);
        if (path) {
            if (Status s = fetch_refinements(callable, *at, &(*path)[0], path_index, fn_like, named_refs, safer, take);
                s != Status::ok)
                return s;
        }
        if (applied) {
            if (Status s = fetch_refinements(callable, *at, nullptr, 0, fn_like, named_refs, safer, Take::one_value);
                s != Status::ok)
                return s;
        }
    }
    if (general || detail::tracing) [[unlikely]] {
        collector::Held ref(ref_of(callable));
        if (Status s = run_and_close(callable, ref[0], refs); s != Status::ok) return s;
        // The result sits in the frame's first cell: just above `start`
        // unless the call was infix.
        return answer(stack::top_cell());
    }
    Status s;
    if constexpr (function) s = run_function(callable, callable);
    else s = run_plainly(callable, refs);
    if (s != Status::ok) return s;
    return answer(start + 1);  // the closed frame's result slot
}

[[gnu::always_inline]] inline Status call_plain(const Cell& callable, Cursor& at, const Cell& name,
                                                const ArgSpec* spec, collector::Held* path = nullptr,
                                                uint32_t path_index = 0) {
    if (type_of(callable) == type_function) return call_as<true>(callable, at, name, spec, path, path_index);
    return call_as<false>(callable, at, name, spec, path, path_index);
}

}  // namespace

// ---- What decoded loop bodies (eval.cpp) share of the plain call ----

bool detail::call_shape(const Cell& callable, CallShape& out, bool functions) {
    uint32_t t = type_of(callable);
    if (t != type_native && t != type_action && t != type_routine && !(functions && t == type_function)) return false;
    const ArgSpec* compiled = compiled_spec(callable);
    if (!compiled) return false;
    const ArgSpec& spec = *compiled;
    if (!spec.plain || spec.first_refinement > CallShape::max_args) return false;
    out.args = spec.first_refinement;
    out.function = t == type_function;
    out.fn_like = out.function || t == type_routine;
    out.refinement_cells = spec.refinement_cells + (out.function ? spec.local_slots : 0);
    for (uint32_t i = 0; i < out.args; ++i) {
        out.accepts[i][0] = spec.entry(i).accepts[0];
        out.accepts[i][1] = spec.entry(i).accepts[1];
    }
    return true;
}

// Inlined (by the link-time optimizer) into the decoded calls of eval.cpp:
// the frame's opening and the run, which the decoded call's course calls
// twice (once for a call, once for the primitive it may be the argument
// of). Not declared inline, as they are defined here alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
[[gnu::always_inline]] void detail::open_call_frame(const Cell& callable, const Cell& word, const CallShape& shape) {
    open_frame(shape.function, word, callable.w1);
}

[[gnu::always_inline]] Status detail::run_plain_call(const Cell& callable_in, const CallShape& shape,
                                                     const QuietProgram* caller) {
    Cell callable = callable_in;
    if (!shape.fn_like) {
        push_nones(shape.refinement_cells);
        if (Status s = run_plainly(callable, no_refinements.refs); s != Status::ok) return s;
    } else {
        const ArgSpec& spec = spec_of(callable);
        push_refinements_off(spec, true);
        Status s = shape.function ? run_function(callable, callable, caller) : run_plainly(callable, no_refinements.refs);
        if (s != Status::ok) return s;
    }
    return Status::ok;
}
#pragma GCC diagnostic pop

void detail::RefinementUse::accepts_into(const Cell& callable, uint32_t arg, uint64_t out[2]) const {
    const ArgEntry& e = spec_of(callable).entry(entry + 1 + arg);
    out[0] = e.accepts[0];
    out[1] = e.accepts[1];
}

bool detail::refinement_use(const Cell& callable, const Cell& element, uint32_t& used, RefinementUse& out) {
    uint32_t et = type_of(element);
    const ArgSpec* spec = compiled_spec(callable);
    if (!spec || !spec->plain || (et != type_word && et != type_refinement)) return false;
    uint32_t r = find_refinement(*spec, element.w2);
    if (r == spec->count) return false;
    const ArgEntry& e = spec->entry(r);
    uint32_t bit = 1u << e.ordinal;
    if (used & bit) return false;
    for (uint32_t k = 0; k < e.nargs; ++k)
        if (spec->entry(r + 1 + k).fetch != Fetch::evaluated) return false;
    used |= bit;
    bool fn_like = is_function_like(type_of(callable));
    out = RefinementUse{r, e.nargs, e.slot, fn_like ? e.slot + 1 : e.slot, e.ordinal};
    return true;
}

void detail::lay_function_rest(const Cell& fn, Cell* out) {
    const ArgSpec& spec = spec_of(fn);
    // As call_plain pushes them: each refinement's flag and arguments, then the locals.
    for (uint32_t i = spec.first_refinement; i < spec.count; i += 1 + spec.entry(i).nargs) {
        *out++ = logic_t::value_of(false);
        for (uint32_t k = spec.entry(i).nargs; k > 0; --k) *out++ = none_t::value;
    }
    for (uint32_t i = 0; i < spec.local_slots; ++i) *out++ = i == 0 ? logic_t::value_of(false) : none_t::value;
}

[[noreturn]] void detail::raise_arg_type(const Cell& callable, uint32_t entry, uint32_t type) {
    raise_expect_arg(callable, frame_name(), spec_of(callable), entry, type);
}

// ---- Calls ------------------------------------------------------------------------

namespace {

// A call from code, its callable's courses: the plain call copies the callable and the name before anything may move
// them, so they may be cells of a context's values; the other courses are
// given copies.
[[gnu::noinline]] Status call_code_slow(Cell callable, Cursor& at, Cell name) {
    detail::ArgSource src{&at};
    return detail::call_callable(callable, src, name, nullptr, 0, call_mode::code, false);
}
// A call from code, no trace on.
[[gnu::always_inline]] inline Status call_untraced(const Cell& callable, Cursor& at, const Cell& name) {
    const Cell& cached = *memory::cell_at(callable.w3, record_arg_spec);
    if (type_of(cached) == type_binary) [[likely]] {
        const ArgSpec& spec = spec_at(cached);
        if (spec.direct) return call_plain(callable, at, name, &spec);
    }
    return call_code_slow(callable, at, name);
}

}  // namespace

Status detail::call_from_code(const Cell& callable, Cursor& at, const Cell& name) {
    if (!tracing) return call_untraced(callable, at, name);
    return call_code_slow(callable, at, name);
}

// Their callers looked at the word: it holds a callable, and no trace is on.
[[gnu::noinline]] Status detail::call_statement(Cursor& at, const Cell& callable, const Cell& name) {
    return lead_statement<true>(at, [&] { return call_untraced(callable, at, name); });
}

[[gnu::noinline]] Status detail::call_opening(Cursor& at, const Cell& callable, const Cell& name) {
    return lead_statement<false>(at, [&] { return call_untraced(callable, at, name); });
}

// The plain course takes a call from code, not infix, under no trace; every
// other call takes the general course, its callable and name held for the
// call. A callable's first call compiles its arguments.
Status detail::call_callable(const Cell& callable, ArgSource& src, const Cell& name_in, const Cell* path,
                             uint32_t path_index, uint32_t call_flags, bool infix) {
    collector::Held held_path(path ? *path : none_t::value);
    collector::Held* kept_path = path ? &held_path : nullptr;
    const ArgSpec* spec = &spec_at(arg_spec_of(callable));
    if (src.at && !infix && call_flags == call_mode::code && !tracing && spec->direct)
        return call_plain(callable, *src.at, name_in, spec, kept_path, path_index);
    collector::Held held(callable, type_of(name_in) == type_word ? name_in : frames::markers().anon);
    const GeneralCall how{src, call_flags, infix};
    return call_as<false>(held[0], how, held[1], spec, kept_path, path_index);
}

void detail::check_left_operand(const Cell& callable, const Cell& name, const Cell& left) {
    Cell spec = arg_spec_of(callable);
    uint32_t t = type_of(left);
    const ArgSpec& compiled = spec_at(spec);
    if (compiled.count > 0 && !compiled.entry(0).accepts_type(t)) raise_expect_arg(callable, name, compiled, 0, t);
}

Status detail::finish_operator(const Cell& callable, const Cell& name) {
    collector::Held held(callable, type_of(name) == type_word ? name : frames::markers().anon);
    const ArgSpec& spec = spec_at(arg_spec_of(held[0]));
    for (uint32_t i = 0; i < 2; ++i) {
        uint32_t t = type_of(stack::arg_base()[i]);
        if (!spec.entry(i).accepts_type(t)) raise_expect_arg(held[0], held[1], spec, i, t);
    }
    return run_and_close(held[0], held[1], no_refinements.refs);
}

Status call_value(const Cell& fn, Cell* args, uint32_t count, const Cell& name, Cell& answer, Cell* args_after) {
    uint32_t t = type_of(fn);
    if (t == type_op) return call_value(detail::unwrap_op(fn), args, count, name, answer, args_after);
    if (t != type_native && t != type_action && t != type_function && t != type_routine)
        raise_error(err_cat::script, script::invalid_arg, &fn);
    stack::Mark mark;
    Cell* start = stack::top();
    detail::ArgSource src;
    src.cells = args;
    src.count = count;
    Status s = detail::call_callable(fn, src, name, nullptr, 0, call_mode::code, false);
    if (s != Status::ok) return s;
    answer = *stack::top_cell();
    // The frame's cells stay in place above the answer until the next push:
    // the callable's copy at `start`, the arguments from start + 1.
    if (args_after)
        for (uint32_t i = 1; i < count; ++i) args_after[i] = start[1 + i];
    mark.restore();
    return Status::ok;
}

}  // namespace vyr::eval
