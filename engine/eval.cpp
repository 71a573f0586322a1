// The evaluator's core: blocks, expressions, infix operators and paths.
//
// Every value an expression produces is first pushed at the argument top as
// it stood when the expression began (`eval_value`); the infix lookahead
// finds the left operand there, and eval_expression moves it into the
// frame's result slot when it is not to stay pushed. Code is read through a
// Cursor (indexes into the block, the block rooted), so the code block may
// move or change while it runs.
#include "engine/eval.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/error.h"
#include "datatypes/function.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/scalar_support.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/unset.h"
#include "datatypes/word.h"
#include "datatypes/actions.h"
#include "engine/eval_internal.h"
#include "engine/fast_paths.h"
#include "engine/natives.h"
#include "engine/pure_primitives.h"
#include "datatypes/frames.h"
#include "datatypes/unwind.h"
#include "runtime/stack.h"
#include "runtime/collector.h"
#include "runtime/errors.h"
#include "runtime/interrupt.h"
#include "datatypes/fixed_words.h"

namespace vyr::eval {

namespace script = err_id::script;

namespace {

Cell position_cell = unset_t::value;

// Counts block runs: while it stands still no code has run (a decoded
// loop body checks it between its steps).
uint32_t block_runs = 0;

// Keeps the current position of the enclosing evaluation and puts it back
// however the inner one ends.
class PositionSave {
public:
    PositionSave() : saved_(position_cell) {}
    ~PositionSave() { position_cell = saved_[0]; }
    PositionSave(const PositionSave&) = delete;
    PositionSave& operator=(const PositionSave&) = delete;

private:
    collector::Held saved_;
};

// Puts back the enclosing position that a block run's cursor keeps,
// however the run ends.
struct PositionBack {
    Cursor& at;
    ~PositionBack() { position_cell = at.kept(); }
};

using detail::callable_type;
using detail::self_evaluating;

using detail::fire_at;

}  // namespace

Cell& current_position() { return position_cell; }

uint32_t detail::loop_starts = 0;

// ---- Words ---------------------------------------------------------------------

namespace {

[[gnu::always_inline]] inline const Cell& word_value(const Cell& word) {
    const Cell* v = detail::word_value_fast(word);
    return v ? *v : *word_t::get(word);
}

using detail::operator_at;

}  // namespace

void words_set() { ++block_runs; }

namespace {

// A plain store (a set-word's, a set-path's, a loop's word, a call
// statement's): one that puts an operator into a word or takes one out of
// it tells the decoded programs, as a block run does, for they read such
// words as operators or operands without looking again while no block ran
// (a set-word between two loops over one body).
[[gnu::always_inline]] inline void store_noted(Cell& slot, const Cell& value) {
    if ((type_of(slot) == type_op) | (type_of(value) == type_op)) [[unlikely]]
        words_set();
    slot = value;
}

// A quiet statement's store (a number or other quiet value) over a word
// that held a callable tells the decoded programs too: another program
// may call it, as a while loop's test calls what its body sets. The types
// of any_function_q as one mask: its five compares cost loop 1.7% more.
constexpr uint64_t callable_types = uint64_t(1) << type_native | uint64_t(1) << type_action | uint64_t(1) << type_op |
                                   uint64_t(1) << type_function | uint64_t(1) << type_routine;
[[gnu::always_inline]] inline void store_quiet(Cell& slot, const Cell& value) {
    if ((callable_types >> type_of(slot)) & 1) [[unlikely]]
        words_set();
    store_whole(slot, value);
}

}  // namespace

bool store_plainly(const Cell& word, const Cell& value) {
    if (!word.w1 || int32_t(word.w3) < 0 || type_of(value) == type_unset) return false;
    if (word.w1 == context_t::global_context) {
        Cell* values = context_t::global_values();
        if (!values) return false;
        store_noted(values[word.w3], value);
        return true;
    }
    const Cell& context = *context_t::context_cell(word.w1);
    if (context_t::kind_of(context) == context_t::kind_object) {
        // An object's field, when no change handler runs: marked changed.
        Cell* slot = word_t::quiet_field_slot(word.w1, int32_t(word.w3));
        if (!slot) return false;
        context_t::mark_changed(word.w1, int32_t(word.w3));
        store_noted(*slot, value);
        return true;
    }
    if (!context.w2) return false;
    Cell* base = context_t::values_on_stack(context) ? stack::bottom() + context.w2 : memory::cell_head(context.w2);
    store_noted(base[word.w3], value);
    return true;
}

namespace {

// ---- Object fields by path --------------------------------------------------------

using detail::bound_field;

// A store into the field that bound_field found (`slot`), as the object's
// own store without a change handler does it: the word marked changed.
[[gnu::always_inline]] inline void store_field(const Cell& field, Cell* slot, const Cell& value) {
    context_t::mark_changed(field.w1, int32_t(field.w3));
    store_noted(*slot, value);
}

// ---- Quiet expressions ----------------------------------------------------------
// A quiet expression cannot raise, call anything or change anything: a
// number (integer!, float!, char!) standing in the code, held by a bound
// word or by an object's field that a path reads by its known index
// (bound_field), or a paren holding exactly one quiet expression, followed
// by infix arithmetic or comparison operators whose in-place answer needs
// no frame (fast_paths::answer_quietly), each with such an operand. The
// decoded programs (QuietProgram) compute them without frames, stack cells
// or safe points: nothing observable differs, since a quiet expression has
// no error to report and runs only while no trace is on. Statements made of
// quiet expressions, and of set-words whose value is one and whose store
// is plain, are the steps of a quiet while or until loop (quiet_loop).

inline constexpr uint32_t quiet_nesting = 8;  // parens within parens followed

using detail::QuietCode;
using detail::quiet_code;
using detail::peek_code;
using detail::number_type;
using detail::quiet_pair;

// The value cells of words as a decoding finds them. Decoding allocates
// nothing and passes no safe point, so the value bases of the contexts the
// words are bound to stay where they are while it lasts: the global one is
// read once, that of the last other context met is kept.
class Bindings {
public:
    Bindings() : globals_(context_t::global_values()) {
        global_ = globals_ ? context_t::global_context : no_context;
    }

    // The value cell of a bound word, or null (as detail::word_value_fast).
    [[gnu::always_inline]] const Cell* value_of(const Cell& word) { return cell_of(word, false); }

    // Where a set-word stores plainly (as store_plainly), or null.
    [[gnu::always_inline]] Cell* slot_of(const Cell& word) { return cell_of(word, true); }

protected:
    static constexpr NodeId no_context = UINT32_MAX;  // no node has it

    // A global value cell: never null, as global_ says (which tells the
    // compiler too).
    [[gnu::always_inline]] Cell* global_value(uint32_t index) {
        if (!globals_) __builtin_unreachable();
        return globals_ + index;
    }

    [[gnu::always_inline]] Cell* cell_of(const Cell& word, bool store) {
        if (int32_t(word.w3) < 0) return nullptr;
        if (word.w1 == global_) return global_value(word.w3);
        if (word.w1 != context_) enter(word.w1);
        Cell* base = store ? store_base_ : base_;
        return base ? base + word.w3 : nullptr;
    }

    [[gnu::always_inline]] void enter(NodeId context) {
        context_ = context;
        base_ = store_base_ = nullptr;
        if (!context) return;
        base_ = context_t::values_base(context);
        if (context_t::kind_of(*context_t::context_cell(context)) != context_t::kind_object) store_base_ = base_;
    }

    NodeId global_;
    Cell* globals_;
    NodeId context_ = 0;  // with no base: an unbound word has none
    Cell* base_ = nullptr;
    Cell* store_base_ = nullptr;
};

// Whether a run of the block must take the full course: it would fire
// trace events, or might (the user's code under a trace, whose events a
// call inside may switch on mid-statement), or the evaluator runs in
// reference mode (detail::full_course).
[[gnu::always_inline]] inline bool traced_run(const Cell& block) {
    if (!detail::full_course) return false;
    return detail::tracing || detail::reference || !detail::library_block_q(block);
}

}  // namespace

namespace detail {

// A type id as a bit of a 64-bit set.
constexpr uint64_t type_bit(uint32_t t) { return uint64_t(1) << t; }

// Where a call made without its frame comes from, and so where its frame
// lies, what it computes itself (QuietProgram::frameless) and by which
// course the program of the function's body runs (run_frameless).
enum class Lay : uint8_t {
    // A call statement's (call_statement, pair_frameless), its quiet parts
    // given (call_inputs) or computed there: a program that can show
    // nothing.
    statement,
    // An operation's (operand_call), made while its method's field holds
    // what it held when decoded: its arguments computed by the operations
    // before it, its frame at `top + lift`; a program that can show nothing.
    operand,
    // A method's call alone as its statement (call_statement), whose body
    // may store into its object's fields last, which the caller, guarding
    // none (fields_), reads afresh: see field_frameless_.
    method,
    // A call within a frameless run, whose beginning found room on the
    // stacks for its deepest call: its quiet parts computed there, the
    // store after it the statement's. The course of a program whose calls
    // are such, one depth deeper (run_deeper).
    deep,
};
// A call of the function! `fn` made without its frame by the program
// `caller`: its `count` arguments are at `frame`, the cells where its call
// lays them out, above the top of the stack. True with the body's value in
// `out` when its decoded program ran it whole and could have shown
// nothing; false, nothing seen, when the call must be made (`out` may be
// written then). For `Lay::operand`: within a step of the caller, whose checks
// (traces, an interrupt) hold for the call too.
template <Lay lay>
bool frameless_call(const Cell& fn, Cell* frame, uint32_t count, const QuietProgram* caller, Cell& out);
// Whether a call of the function! `fn` may be an operation of a quiet
// expression, made frameless (QuietProgram::operand_call): its body's
// program, where one is made, makes no calls or only frameless ones, and
// such calls of it have not kept failing (refuse_operand).
bool frameless_operand(const Cell& fn);
// Marks `fn`'s calls as never such operations: they kept failing.
void refuse_operand(const Cell& fn);
// Counts the frameless runs begun from a framed call (frameless_deeper):
// within one, nothing but their frames' cells changes.
inline uint32_t frameless_runs = 0;

// ---- Decoded quiet statements ---------------------------------------------------

// A loop runs the same statements over and over. When they are quiet, they
// are decoded once into a program (cells to read, operations to apply,
// slots to store, conditionals to choose) that later steps run without
// walking the code. The program rests on what decoding read:
// - the code's cells: each block it read is marked as kept code and known
//   by its write version. While memory::kept_code_writes is what it was,
//   none changed (one compare); once it moved, the versions are compared.
//   In a while or until loop nothing but the loop's own quiet statements
//   runs while quiet_loop lasts, so its code cannot change;
// - where values live: no buffer may have moved (the layout epoch) and
//   each context's values must start where they did. Operands are
//   addresses, each in one space: the program's own cells, code, the
//   global values or the values of one of its contexts, at an index there.
//   A program kept for a later loop first moves the operands of its
//   functions' contexts to where their calls running now hold them;
// - what the words in operator position are (an operator, or not one, and
//   which `if`, `unless` or `either`): guard cells compared one by one
//   after any block ran (a word's value is written through too many
//   courses to count, a function's argument cells at every call), and no
//   set-word of the program may store into one (nor a set-path: one is
//   decoded only while no guarded word is an object's field).
// Between steps that ran no block, nothing but the loop's words changed.
// Fields read or stored by path rest on their paths' cells (kept regions):
// each field is found again at every step as bound_field finds it, through
// the value cell of the head word and what the object it held last was
// found to be (Seen), so an object of another layout, a field gone or a
// change handler added stops the step there.
// Operands are read afresh and checked to be numbers, and answers are
// computed as the walk computes them, so a step that stops being quiet
// stops at the same statement, nothing of it stored, the statements
// before it done. A branch of a quiet conditional is one statement, so
// a conditional that stops being quiet has done nothing either; the
// evaluator runs a branch of several statements (in a loop or function
// body) whole, in its conditional's frame.
// Statements that call an action, native or function through a word are
// decoded too (see CallPart); the call may change what the program rests
// on, which is checked again after it when it could have.
class QuietProgram {
public:
    enum Part : uint32_t { test_part, body_part };

    QuietProgram() {}  // its arrays unfilled (see op_)

    bool ready() const { return ready_; }

    // Decodes the statements of a while or until loop's test (and body,
    // `bodies.cells` null for none) from their positions on; ready() tells
    // whether it worked.
    [[gnu::noinline]] void decode(Bindings& run, QuietCode tests, uint32_t test_from, QuietCode bodies,
                                  uint32_t body_from) {
        reset();
        if (test_from >= tests.end || !block(run, tests, test_from)) return;  // an empty test is never quiet
        part_end_[test_part] = statements_;
        if (bodies.cells && !block(run, bodies, body_from)) return;
        part_end_[body_part] = statements_;
        ready_ = !overflow_ && stores_spare_guards();
    }

    // Decodes a loop body (from its index), keeping what a later step
    // checks (still_valid). `words`: the word or block of words the loop
    // native sets between steps, or null.
    // From a statement that does not decode on, the body is a step of the
    // evaluator's (walk), which runs the code to the tail: where statements
    // after it start is known only from the evaluator's own run (a word may
    // name a callable of any arity).
    // `own`: for a function's body, the function's context (its call's
    // cells), else 0. `confines`: a loop that sets no word but a counter,
    // whose call statements' calls of functions may run confined
    // (run_call).
    [[gnu::noinline]] void decode_body(Bindings& run, const Cell& body, const Cell* words, bool counter,
                                       NodeId own = 0, bool confines = false) {
        reset();
        ++loop_starts;  // its set-words are new
        keep_code_ = conditionals_ = true;
        version_ = memory::series_version(body.w2);
        body_ = body;
        QuietCode code = quiet_code(body.w2, UINT32_MAX);
        body_end_ = code.end;
        if (body.w1 >= code.end || !keep(body.w2, code)) return;
        bool decoded = false;
        for (uint32_t pos = body.w1; pos < code.end;) {
            // What a statement that does not decode added is dropped (but for
            // the guards and contexts it noted, which only check more).
            if (attempt(pos, [&] { return statement(run, code, pos, body_level, body.w2); })) {
                decoded = true;
                continue;
            }
            // (max_statements + 1 leaves room for it.)
            Statement& st = statement_[statements_++];
            st = Statement{};
            st.at = pos;
            st.value = &unset_t::value;  // never a number: the step never runs decoded
            st.walk = walks_ = true;
            st.next = statements_;
            break;
        }
        if (!decoded) return;
        part_end_[test_part] = 0;
        part_end_[body_part] = statements_;
        epoch_ = memory::layout_epoch();
        runs_ = block_runs;
        code_writes_ = memory::kept_code_writes();
        globals_ = context_t::global_values();
        ready_ = !overflow_ && stores_spare_guards() && loop_words_spare_guards(words, counter);
        // Operations' calls are made by the statements' own course.
        bool calls = false;
        for (uint32_t k = 0; k < calls_; ++k) {
            calls |= !call_[k].operand;
            operand_calls_ |= call_[k].operand;
        }
        by_run_calls_ = calls || loads_ != 0 || walks_;
        // A frameless run may run a program of calls that it may make
        // (frameless_part: a statement run apart too, what it stores never
        // being an operator), or of quiet expressions and set-words, only
        // the last of them storing into an object's field.
        frameless_calls_ = calls && loads_ == 0 && !walks_ && !set_paths_;
        bool fields_last = calls_ == 0 && loads_ == 0 && !walks_;
        for (uint32_t k = 0; k < statements_; ++k) {
            const Statement& st = statement_[k];
            by_run_calls_ |= st.calling || st.lone_word || st.outer || st.target == word_field;
            frameless_calls_ = frameless_calls_ && !st.lone_word && st.test_call < 0 && !st.block_branches &&
                               st.target == no_target && !st.outer &&
                               (st.apart < 0 || frameless_part(call_[st.apart])) &&
                               (st.call < 0 || frameless_part(call_[st.call])) &&
                               (st.pair < 0 || frameless_part(call_[st.pair]));
            fields_last = fields_last && !st.conditional && !st.lone_word && !st.outer &&
                          (st.target != word_field || k + 1 == statements_);
        }
        field_frameless_ = by_run_calls_ && fields_last;
        note_confinement(own, confines);
        // A set-path is decoded only while no guarded word is an object's
        // field (see guard).
        ready_ = ready_ && !(set_paths_ && fields_);
    }

    // What confined runs rest on (run_function_decoded): a loop's program
    // confines the calls of functions its call statements make while none
    // of its guards is an object's field (a confined body may store into
    // fields, or call natives given objects);
    // a function's body runs confined while its set-words store only into
    // its call's cells and none of its guards is an object's field. The
    // guards outside the global context are compared at every call.
    [[gnu::noinline]] void note_confinement(NodeId own, bool confines) {
        bool fields = false;
        local_guards_ = 0;
        for (uint32_t k = 0; k < guards_; ++k) {
            NodeId c = guard_[k].context;
            if (c == context_t::global_context) continue;
            local_guards_ |= uint16_t(1u << k);
            fields |= c && context_t::kind_of(*context_t::context_cell(c)) == context_t::kind_object;
        }
        fields_ = fields;
        confines_ = confines && !fields;
        caller_ = nullptr;
        caller_noted_ = false;
        const Cell* base = own && !fields ? context_t::values_base(own) : nullptr;
        confinable_ = base && stores_within(base, context_t::word_count(own));
    }
    // A program kept from another loop, for a loop setting `words`.
    void set_confines(bool confines) { confines_ = confines && !fields_; }

    // Whether the program's calls of functions may run confined.
    bool confines() const { return confines_; }
    // Whether the program's run may be confined (a function's body).
    bool confinable() const { return ready_ && confinable_; }
    void unconfine() { confinable_ = false; }

    // Whether a function's body's program pays for its checks at every
    // call: it computes what the evaluator's course would compute at length
    // (a quiet statement, a conditional, a call's computed argument or
    // operator), rather than only make calls of values as they stand, which
    // the decoded call makes hardly quicker; or it runs at least two
    // statements decoded over its walk steps (each of which costs the
    // evaluator's start on a statement and a check after it).
    bool pays() const {
        int32_t decoded_over_walks = 0;
        for (uint32_t k = 0; k < statements_; ++k) {
            const Statement& st = statement_[k];
            decoded_over_walks += st.walk ? -1 : 1;
            if (st.walk || st.lone_word) continue;
            if (st.call < 0 || st.conditional) return true;  // an outer or apart call statement too
            const CallPart& c = call_[st.call];
            if (c.has_left) return true;
            for (uint32_t i = 0; i < c.shape.args; ++i)
                if (c.arg[i].kind == CallArg::quiet && c.arg[i].count > 0) return true;
        }
        return decoded_over_walks >= 2;
    }

    // Whether buffers may have moved since the program was decoded (a
    // collection ran).
    bool moved() const { return memory::layout_epoch() != epoch_; }

    // The body a program was decoded from, its tail and its write version then.
    const Cell& body() const { return body_; }
    uint32_t body_end() const { return body_end_; }
    uint64_t version() const { return version_; }
    // Whether a loop setting `words` between steps may run the program.
    bool fits(const Cell* words, bool counter) const { return loop_words_spare_guards(words, counter); }

    // Whether a body decoded by decode_body still reads as it did, at a
    // step of a loop setting `words`, or at a call of a function's body
    // (`caller`: see entered). Code, words and where a context's values
    // start change only when code runs: between two steps that ran no
    // block, only the loop's words have changed (none of them guarded) and
    // buffers may have moved. A program that does not hold as it stands,
    // made or kept in calls at other depths, is moved to its functions'
    // calls running now (rebase) and checked again.
    [[gnu::always_inline]] bool holds(const Cell& body, const Cell* words, bool counter, const QuietProgram* caller) {
        if (body.w2 != body_.w2 || body.w1 != body_.w1 || memory::layout_epoch() != epoch_) return false;
        if (caller ? entered(caller) : block_runs == runs_ || still_valid_after_runs(block_runs)) return true;
        return rebase() && loop_words_spare_guards(words, counter) && still_valid_after_runs(block_runs);
    }

    // holds for a function's body at a confined call from `caller`,
    // one of the caller's own call statements (run_call). Since the
    // last full check made at such a call from the same program, while no
    // block ran, no loop started and no program was decoded, only the
    // caller's decoded steps ran (whose set-words spare the guards, as
    // entry_check finds; what the evaluator runs among them is a block
    // run) and other confined runs, which stored into their calls' cells
    // and into objects' fields: only what the call changed is compared,
    // its cells' guards and where its context's values start.
    [[gnu::always_inline]] bool entered(const QuietProgram* caller) {
        if (!marks_unchanged() || caller != caller_ || !caller_noted_) [[unlikely]]
            return entry_check(caller);
        if (!contexts_hold()) [[unlikely]] return false;
        for (uint32_t m = local_guards_; m; m &= m - 1) {
            const Guard& g = guard_[__builtin_ctz(m)];
            if (g.exact ? !same_cell(*g.cell, g.expected) : type_of(*g.cell) == type_op)
                [[unlikely]] return false;
        }
        return true;
    }

    // Runs the program of a function's body for a call made without its
    // frame, the function's context `ctx` taking its values at `frame`
    // (`count` cells, its arguments) for the run: true with the body's
    // value in `last` when every statement ran decoded; false when the
    // program is not one that `lay`'s course may run (a call, a field by path,
    // a walk step, a store into a word not the function's own, but for
    // `deep`), no longer holds, or a statement is not quiet this time:
    // what it stored then lies in the frame's cells alone, which the call
    // lays out anew. With `deep`, the conditionals are chosen as
    // conditional_step chooses them, and the run is inline in its caller:
    // a recursion's next depth runs in the call that makes it
    // (frameless<Lay::deep>), one function entered per depth.
    // Checked in full (frameless_checked), the program is then checked
    // again at the same frame, for the same lay, only in what the call
    // changed: the guards in its cells. For `deep`, within one frameless
    // run from a framed call (frameless_deeper's count), in which nothing
    // but the frames' cells changes (no block runs, no buffer moves) and
    // nothing stored there is an operator (numbers, logic!, none, values
    // standing in the code, the values of its calls): its exact guards
    // there. For the others, while nothing ran but decoded steps and
    // frameless runs (the marks entered compares), no kept code was written
    // and the caller's set-words spare its guards: every guard there.
    template <Lay lay>
    [[gnu::always_inline]] bool run_frameless(const Cell& body, NodeId ctx, Cell* frame, uint32_t count,
                                              const QuietProgram* caller, Cell& last) {
        constexpr bool calls = lay == Lay::deep;
        uint32_t tree = calls ? frameless_runs : block_runs + loop_starts;
        if (frame == checked_frame_ && tree == checked_tree_ && lay == checked_lay_ &&
            (calls || (caller == caller_ && caller_noted_ && memory::layout_epoch() == epoch_ && ready_ &&
                       memory::kept_code_writes() == code_writes_))) [[likely]] {
            if (exact_guard_in_frame_ && !(calls ? exact_guards_hold() : guards_hold())) [[unlikely]] return false;
        } else if (!ready_ ||
                   !(calls ? frameless_calls_ : !by_run_calls_ || (lay == Lay::method && field_frameless_)) ||
                   body.w2 != body_.w2 || body.w1 != body_.w1 || memory::layout_epoch() != epoch_ ||
                   !frameless_checked(lay, ctx, frame, count, caller, tree)) {
            return false;
        }
        if constexpr (calls) {
            // Each statement's value goes to `last` at once (a run that stops
            // leaves nothing of it seen).
            for (uint32_t k = part_end_[test_part], end = part_end_[body_part]; k < end; k = statement_[k].next) {
                Ran ran = frameless_statement(statement_[k], last);
                if (ran == Ran::not_quiet) return false;
                if (ran == Ran::returned) break;
            }
            return true;
        }
        if (lay == Lay::method && by_run_calls_) return run_fields(last);
        // The frames of its operations' calls lie above its cells.
        uint32_t from;
        if (!operand_calls_) [[likely]] return run(body_part, last, from);
        Cell* top = stack::top();
        stack::set_top(frame + count);
        bool ran = run(body_part, last, from);
        stack::set_top(top);
        return ran;
    }
    // run_frameless's full check, noting what its next calls need not
    // check again (but for `deep`, nothing while a guard is an object's
    // field, or one the caller's set-words store into).
    [[gnu::noinline]] bool frameless_checked(Lay lay, NodeId ctx, Cell* frame, uint32_t count,
                                             const QuietProgram* caller, uint32_t tree) {
        checked_frame_ = nullptr;
        deeper_ = nullptr;
        if (!stores_within(frame, count)) return false;
        // Whether the program holds with the function's values where the
        // call's frame would hold them (its context pointed at `frame`
        // while it is checked). With no block run since the last check, only
        // words can have changed (the arguments just written, a quiet store,
        // a loop's word), and code a native given it wrote: the guards are
        // compared, where the contexts' values start, and the code. For
        // `deep`, a recursion's frames lie elsewhere than the framed calls'
        // of its depth, so a program that does not hold is moved to them and
        // checked again.
        Cell& context = *context_t::context_cell(ctx);
        uint32_t saved = context.w2;
        context.w2 = stack::cell_index(frame);
        bool valid = block_runs != runs_ ? still_valid_after_runs(block_runs)
                                         : guards_hold() && contexts_hold() && code_unchanged();
        if (lay == Lay::deep && !valid) valid = rebase() && still_valid_after_runs(block_runs);
        context.w2 = saved;
        if (!valid) return false;
        bool calls = lay == Lay::deep;
        if (!calls) {
            caller_ = caller;
            caller_noted_ = !fields_ && spared_by(caller);
            if (!caller_noted_) return true;
        }
        // (But for `deep`, any guard, operators' too: the caller's stores
        // are not the run's.)
        exact_guard_in_frame_ = false;
        for (uint32_t k = 0, n = calls ? exact_guards_ : guards_; k < n; ++k)
            exact_guard_in_frame_ |= guard_[k].cell >= frame && guard_[k].cell < frame + count;
        checked_frame_ = frame;
        checked_tree_ = tree;
        checked_lay_ = lay;
        return true;
    }
    // Whether every set-word of the program stores into the `count` cells
    // at `frame`.
    [[gnu::always_inline]] bool stores_within(const Cell* frame, uint32_t count) const {
        for (uint32_t k = 0; k < statements_; ++k)
            if (const Cell* slot = statement_[k].slot; slot && (slot < frame || slot >= frame + count)) return false;
        return true;
    }
    // Whether no set-word of `caller` stores into a guard of the program.
    bool spared_by(const QuietProgram* caller) const {
        for (uint32_t g = 0; g < guards_; ++g)
            for (uint32_t k = 0; k < caller->statements_; ++k)
                if (caller->statement_[k].slot == guard_[g].cell) return false;
        return true;
    }
    // The statements of a program that field_frameless_ tells, checked.
    [[gnu::noinline]] bool run_fields(Cell& last) {
        for (uint32_t k = part_end_[test_part], end = part_end_[body_part]; k < end; k = statement_[k].next) {
            Cell value;
            if (!plain<true>(statement_[k], value)) return false;
            store_whole(last, value);
        }
        return true;
    }

    // Whether the program makes calls, each of which frameless may make
    // (see frameless_calls_).
    bool frameless_calls() const { return frameless_calls_; }

    // frameless_call within a frameless run, of the function whose body
    // the program runs: its program one depth deeper, found from the
    // body's entry (and kept in deeper_ for the run). The run's checks (the
    // stacks' room, traces, the body's marks) hold there as they held where
    // the run began. `out` may be written when it is false.
    bool frameless_self(const Cell& fn, Cell* frame, uint32_t count, Cell& out) const;

private:
    // Whether nothing but decoded steps and confined runs ran since
    // entered's last full check.
    [[gnu::always_inline]] bool marks_unchanged() const {
        return block_runs + loop_starts == entry_marks_ && memory::kept_code_writes() == code_writes_ &&
               context_t::global_values() == globals_;
    }
    // entered's full check, made at a call from `caller`. At the second
    // call from the caller with nothing else run since the full check made
    // at the first, the caller is noted, for the calls that follow, when
    // its set-words spare every guard. Looked at only then, so that a body
    // whose every call is checked in full (one that starts a loop) does not
    // pay for it.
    [[gnu::noinline]] bool entry_check(const QuietProgram* caller) {
        bool second = caller == caller_ && !caller_noted_ && marks_unchanged();
        caller_ = caller;
        caller_noted_ = second && spared_by(caller);
        if (!still_valid_after_runs(block_runs)) return false;
        entry_marks_ = block_runs + loop_starts;
        return true;
    }

    // A function's words have their values where its call laid them out on
    // the stack: a program kept from a call at another depth is moved to
    // the call running now, each operand keeping its index in its
    // context's values (other values move only with the layout): one
    // function's frame, as in a recursion, a compare and an add for each
    // operand. Whether anything moved; a program that reads the frames of
    // two calls is not moved (it is decoded anew).
    [[gnu::noinline]] bool rebase() {
        Context* frame = nullptr;
        for (uint32_t k = 0; k < contexts_; ++k) {
            Context& c = context_[k];
            if (!context_t::values_base(c.node) || !context_t::values_on_stack(*context_t::context_cell(c.node)))
                continue;
            if (frame) return false;
            frame = &c;
        }
        if (!frame) return false;
        Cell* now = context_t::values_base(frame->node);
        if (now == frame->base) return false;
        uintptr_t from = reinterpret_cast<uintptr_t>(frame->base);
        uintptr_t size = context_t::word_count(frame->node) * sizeof(Cell);
        frame->base = now;
        ++loop_starts;  // its set-words store elsewhere
        each_operand([from, size, now](auto*& p) __attribute__((always_inline)) {
            uintptr_t at = reinterpret_cast<uintptr_t>(p);
            if (at - from < size) p = now + (at - from) / sizeof(Cell);
        });
        return true;
    }

    // Calls `move` on every address the program's operations, statements,
    // guards and calls read or write through.
    template <typename F>
    [[gnu::always_inline]] void each_operand(F move) {
        for (uint32_t k = 0; k < ops_; ++k)
            if (op_[k].right)  // an operator's (the others read through parts of their own)
                move(op_[k].left), move(op_[k].right);
        for (uint32_t k = 0; k < statements_; ++k)
            move(statement_[k].slot), move(statement_[k].value), move(statement_[k].native);
        for (uint32_t k = 0; k < guards_; ++k) move(guard_[k].cell);
        for (uint32_t k = 0; k < prims_; ++k) {
            for (uint32_t i = 0; i < prim_[k].call.args; ++i) move(prim_[k].args[i]);
        }
        for (uint32_t k = 0; k < loads_; ++k) move(load_[k].held);
        for (uint32_t k = 0; k < seens_; ++k) move(seen_[k].held);
        for (uint32_t k = 0; k < calls_; ++k) {
            CallPart& c = call_[k];
            move(c.left), move(c.op), move(c.callable);
            if (c.wrap >= 0) move(wrap_[c.wrap].prim);
            for (uint32_t i = 0; i < c.shape.args + c.more_args; ++i) move(c.arg[i].cell);
        }
    }

    [[gnu::noinline]] bool still_valid_after_runs(uint32_t runs) {
        runs_ = runs;
        return guards_hold() && context_t::global_values() == globals_ && contexts_hold() && code_unchanged();
    }
    [[gnu::always_inline]] bool guards_hold() const {
        if (!exact_guards_hold()) return false;
        for (uint32_t k = exact_guards_; k < guards_; ++k)
            if (type_of(*guard_[k].cell) == type_op) return false;
        return true;
    }
    [[gnu::always_inline]] bool exact_guards_hold() const {
        for (uint32_t k = 0; k < exact_guards_; ++k)
            if (!same_cell(*guard_[k].cell, guard_[k].expected)) return false;
        return true;
    }
    [[gnu::always_inline]] bool contexts_hold() const {
        for (uint32_t k = 0; k < contexts_; ++k)
            if (context_t::values_base(context_[k].node) != context_[k].base) return false;
        return true;
    }

    // Whether every block of code the program read still holds what it held:
    // at once while no kept code changed at all, else by their versions.
    [[gnu::always_inline]] bool code_unchanged() {
        return memory::kept_code_writes() == code_writes_ || regions_unchanged();
    }
    [[gnu::noinline]] bool regions_unchanged() {
        for (uint32_t k = 0; k < regions_; ++k) {
            const Region& r = region_[k];
            memory::SeriesBuffer* b = memory::buffer_of(r.node);
            if (b->used() != r.bytes || !memory::at_version(b, r.version)) return false;
        }
        // Unchanged, so still marked.
        code_writes_ = memory::kept_code_writes();
        return true;
    }

public:
    // Runs the statements of a part: true when all ran, `last` the last
    // one's value (unchanged for a part without statements); else false,
    // `from` the code position of the statement that is not quiet.
    // With `inline_conditionals` (a loop body's step, run by its own
    // function) the conditionals run in the loop itself; the quiet loops,
    // which inline run(), call them.
    template <bool inline_conditionals = false>
    [[gnu::always_inline]] bool run(Part part, Cell& last, uint32_t& from) {
        for (uint32_t k = part == test_part ? 0 : part_end_[test_part], end = part_end_[part]; k < end;
             k = statement_[k].next) {
            const Statement& st = statement_[k];
            Cell value;
            if (!(st.conditional ? (inline_conditionals ? conditional_step(st, value) : conditional(st, value))
                                 : plain(st, value))) {
                from = st.at;
                return false;
            }
            // Kept whole in memory: the operations answer into it, and the
            // loops that inline this one lose registers to it otherwise.
            if constexpr (!inline_conditionals) asm("" : "+m"(value));
            store_whole(last, value);
        }
        return true;
    }

    // Whether the program holds call statements or fields by path:
    // run_calls runs it then.
    bool has_calls() const { return by_run_calls_; }

    // The body's statement at code position `at` (one is there).
    uint32_t statement_at(uint32_t at) const {
        uint32_t k = part_end_[test_part];
        while (statement_[k].at != at) k = statement_[k].next;
        return k;
    }

    // How run_calls ended: every statement ran; a break, return, throw...
    // left a call statement (its frames unrolled already); the rest of the
    // step is handed over; or statement k did nothing.
    enum class Stop : uint8_t { ran, left, handed, did_nothing };
    // run() for a loop body with call statements, fields by path or
    // walk steps: a call statement hands over after itself when what
    // follows it cannot run decoded, and a walk step (the rest of the
    // body) hands over from itself, from `from`. The status that left a
    // call statement goes to `status`.
    // A loop of its own, so that run(), which the quiet loops inline,
    // stays as lean.
    [[gnu::always_inline]] Stop run_calls(uint32_t& k, Cell& last, uint32_t& from, Status& status) {
        for (uint32_t end = part_end_[body_part]; k < end; k = statement_[k].next) {
            const Statement& st = statement_[k];
            Cell value;
            if (!(st.conditional ? (st.calling ? call_step<true>(st, value) : conditional<true>(st, value))
                  : st.call >= 0   ? call_step<false>(st, value)
                                   : plain<true>(st, value))) {
                // A call statement that hands over after itself ran whole.
                bool ran = handover_ && !st.walk;
                if (ran) store_whole(last, value);
                from = ran ? handover_at_ : st.at;
                if (status_ != Status::ok) {
                    status = std::exchange(status_, Status::ok);
                    return Stop::left;
                }
                bool handed = handover_ || st.walk;
                handover_ = false;
                return handed ? Stop::handed : Stop::did_nothing;
            }
            store_whole(last, value);
        }
        return Stop::ran;
    }

    // After statement k ran the evaluator's way, ending at `pos`: whether
    // the step goes on decoded (k then the next statement), which it does
    // while nothing the program rests on changed and the evaluator ended
    // where the next statement starts (for the last, at the tail the body
    // had when decoded).
    bool resume(uint32_t& k, uint32_t pos) {
        uint32_t next = statement_[k].next;
        bool last = next >= part_end_[body_part];
        if (pos != (last ? body_end_ : statement_[next].at) || (!last && !still_valid_after_call())) return false;
        k = next;
        return true;
    }

private:
    static constexpr uint32_t max_ops = 96;  // fields read by path among them
    static constexpr uint32_t max_statements = 16;
    static constexpr uint32_t max_small = 8;   // contexts
    static constexpr uint32_t max_regions = 48;
    static constexpr uint32_t max_guards = 16;
    static constexpr uint32_t max_calls = 16;  // a call part's index fits in 4 bits (CallPart::rest)
    static constexpr uint32_t max_loads = 32;
    static constexpr uint32_t max_prims = 16;  // choices and literals among them
    static constexpr uint32_t max_uses = 3;    // refinements named by a call's path

    // One operation: `left` and `right` are value cells (numbers in the
    // code, words' values, or earlier answers); the answer goes to `out`.
    // A primitive's call (op_primitive) reads its
    // arguments through `prim` instead, and a field read by path (op_load,
    // op_field) its field through `load`; neither has a `right`.
    struct PrimOp;
    struct Load;
    struct Seen;
    struct CallPart;
    // What an operation does, as apply() takes it: an operator on the pair
    // of operands it was last given (two integer!s or two char!s compared,
    // two float!s), answered at once for that pair and by apply_other for
    // any other; a call; or a field read by path.
    enum OpKind : uint8_t {
        op_other,  // any pair: apply_other
        op_primitive,
        op_load,
        op_call,    // a function's call made frameless (operand_call)
        op_field,   // a field read by path as an argument standing alone (apply_other)
        // In the order of the operators' codes (integer_kind, float_kind):
        // two integer!s divided are apply_other's, strict equality is equality.
        op_int_add, op_int_subtract, op_int_multiply, op_int_divide, op_int_remainder,
        op_int_equal, op_int_not_equal, op_int_strict_equal, op_int_lesser, op_int_lesser_or_equal, op_int_greater,
        op_int_greater_or_equal,
        op_float_add, op_float_subtract, op_float_multiply, op_float_divide,
    };
    struct Op {
        union {
            const Cell* left;
            const PrimOp* prim;
            const Load* load;
            const CallPart* call;
        };
        const Cell* right;
        Cell* out;
        fast_paths::InPlace how;
        mutable OpKind kind;  // turned by apply_other to the pair it meets
        bool branch;          // in a choice's branch (see operations_from); set where made
    };
    // The kind of an operator's operation for two integer!s (two char!s
    // compared), or for two float!s: op_other where apply_other answers
    // the pair.
    static constexpr OpKind integer_kind(fast_paths::InPlace how) {
        if (how.kind == fast_paths::InPlace::math && how.code <= integer_t::op_remainder)
            return OpKind(op_int_add + how.code);
        return how.kind == fast_paths::InPlace::compare ? OpKind(op_int_equal + how.code) : op_other;
    }
    // Two float!s are added, subtracted, multiplied and divided the float
    // core's own way (a division by zero is no error there).
    static constexpr OpKind float_kind(fast_paths::InPlace how) {
        bool math = how.kind == fast_paths::InPlace::math && how.code <= integer_t::op_divide;
        return math ? OpKind(op_float_add + how.code) : op_other;
    }
    static_assert(integer_t::op_add == 0 && op_int_remainder - op_int_add == integer_t::op_remainder &&
                  op_float_divide - op_float_add == integer_t::op_divide && registry::op_equal == 0 &&
                  op_int_greater_or_equal - op_int_equal == registry::op_greater_or_equal);
    static constexpr uint32_t max_op_args = 4;  // a choice's 3, a wrapped body's function's arguments
    struct PrimOp {
        pure::PrimitiveCall call;
        const Cell* args[max_op_args];
        detail::ConditionalForm form;  // a choice's (`branches` not 0): its condition, then its branches, are `args`
    };
    static_assert(max_op_args >= pure::max_primitive_args);
    // A statement: a quiet expression, maybe stored by a set-word, a call
    // statement (`call`), or a conditional (its condition the expression,
    // or in a loop body a call: `test_call`) whose branches, one statement
    // each, follow it (in a loop body, else run by the evaluator). In a
    // loop body, a call statement through a path naming refinements is
    // run apart (`apart`): its expression is never quiet, so that
    // run_calls hands it to the body's fall_back, where the evaluator runs
    // it: the course of every other statement stays as it is.
    // So is an outer call statement `f args g args`, whose last argument
    // of f is a call of g (callee_at; `outer`): decoded only to know
    // where it ends, it is run by the evaluator in fall_back, and the step
    // goes on decoded after it.
    static constexpr int8_t no_target = -1, word_field = -2;  // Statement::target but a set-path's
    struct Statement {
        Cell* slot;          // a set-word's value cell, or null
        const Cell* value;   // where its expression's value is once its operations ran
        uint32_t at;         // its first cell in the code
        uint32_t first;      // its operations
        uint32_t count;
        uint32_t next;       // the statement after it and its branches
        bool conditional;
        bool block_branches; // a conditional of the body whose branches the evaluator runs
        bool calling;        // a conditional of the body that calls (branch_statement runs it)
        bool walk;           // a walk step (decode_body)
        bool lone_word;      // a word alone whose value is not called (word_statement)
        int8_t call = -1;       // a call statement's call part (call_), or -1
        int8_t test_call = -1;  // a conditional's condition's call part, or -1
        union {
            detail::ConditionalForm form;  // a conditional's
            // A set-word of an object's field (word_field): its value cell,
            // its entry in the object's word table (marked changed at a
            // store), and the object's own cell in its context (which
            // tells whether a change handler watches it). Addresses kept
            // while the layout epoch stays, as the program itself.
            struct {
                Cell* slot;
                Cell* entry;
                const Cell* self;
            } field;
        };
        int8_t target = -1;  // its set-path `object/field:` (load_), word_field for a set-word
                             // of an object's field (stored as store_plainly stores it), or -1
        int8_t apart = -1;   // the call part (call_) of a call statement run apart, or -1
        bool outer = false;  // an outer call statement (see above)
        int8_t pair = -1;    // a branch `(f args) op (g args)`: g's call part (call_ f's), or -1
        const Cell* native;  // a conditional's native (its word's value cell, guarded)
        uint32_t branch_at;  // with calling: its first branch's cell in `block`
        NodeId block;        // the block it stands in (the body, or a branch)
    };
    // A path `object/field` (an operand, or a set-path's target) whose field
    // is found again at every step as bound_field finds it: the object the
    // head word holds now (any object of the layout, or any other holding
    // the field), through the word's value cell, which the path's head
    // word must still name. A read is an operation (op_load).
    struct Load {
        Cell path;        // the path's cell in the code (its node and index)
        Cell head;        // its head word as decoded
        const Cell* held; // the head word's value cell
        Cell* word;       // the path's field word (its cells are a kept region)
        uint32_t symbol;  // that word's symbol
        Seen* seen;       // its head word's (seen_)
    };
    // The object a head word of Loads held when last read: its context,
    // values, and word table (`count` entries then; entries are only
    // appended). Addresses read while the layout epoch stays, as the
    // program itself rests on it.
    struct Seen {
        const Cell* held;
        NodeId ctx;
        uint32_t count;
        Cell* values;
        Cell* entries;
    };
    // An argument of a decoded call: a quiet expression (its operations,
    // then the cell holding its value), a word holding a value that is not
    // called (its value cell), or a value standing in the code.
    struct CallArg {
        enum Kind : uint8_t { quiet, word, literal } kind;
        uint8_t at;  // the cell of the call's frame it goes to (a refinement's: see lay_refinements)
        // The call's shape accepts an integer! for it: set by call_statement_decode,
        // which alone makes the parts that frameless reads it for (all but operand_call's).
        bool takes_integer;
        const Cell* cell;
        uint32_t first, count;
    };
    // A top-level statement of a loop body that sets a word to the value of
    // a call of an action!, native! or function! through a word (or through
    // a path naming refinements after it, `f/deep`: each refinement's flag
    // and arguments laid out as the path's call lays them out), with plain
    // arguments, each a quiet expression, a word holding a value or a
    // literal: `w: f args`, `w: x op f args` (x
    // quiet, op computed in place; the set-word may be left out, as where
    // a body's last statement gives its value: `n + f n - 1`), the call
    // maybe the argument of a
    // read-only primitive (`w: x op p f args`). Its quiet parts are computed first
    // (nothing is done when one is not quiet); then frames and cells are
    // laid out as the evaluator lays them out (the set-word's frame, the
    // operator's frame with its left operand, the call's frame and its
    // arguments) and the call runs.
    struct CallPart {
        bool has_set_word;         // else its value is the statement's: `f args`, `x op f args`
        Cell set_word;             // the statement's set-word
        bool has_left;
        int8_t wrap = -1;          // the primitive it is the argument of (wrap_), or -1
        bool alone;                // no set-word, left operand or primitive around the call
        // (In the byte after `alone`, and set where the part is made: the
        // program's size and its making count.)
        bool self : 1;             // a call of the function whose body the program runs (frameless_self)
        bool returns : 1;          // a call of `return` (frameless_statement)
        uint8_t rest : 4;          // its index in call_, for frameless_rest_ (set there)
        const Cell* left;          // the left operand's value once its operations ran
        uint32_t left_first, left_count;
        Cell op_word;              // the operator's word
        const Cell* op;            // the op! it holds (guarded); a pair's first call: its leading
                                   // operand's operator, if any (see pair_statement_decode)
        fast_paths::InPlace how;
        mutable Cell word;         // the called word; a method's field word as its last call found it
        const Cell* callable;      // the callable it holds (guarded); a method: the one its field held
        NodeId block;              // the block it stands in (the body, or a branch)
        bool finds;                // it is `find` of two arguments (see quiet_find)
        int8_t method = -1;        // a call through a path `object/field`: its field's Load (load_)
        // Answered without the call's course: 0 never, quick_frameless and
        // up by frameless (a function's call), counting the calls it did not
        // make since it last made one.
        mutable int8_t quick;
        detail::CallShape shape;
        CallArg arg[detail::CallShape::max_args];  // the plain arguments, then its refinements'
        // A call through a path naming refinements (`f/deep`, take_callee):
        // the refinements in the path's order, and their arguments.
        uint8_t uses = 0;
        uint8_t more_args = 0;
        // (In the padding before `use`.)
        bool operand : 1 = false;  // an operation's call (operand_call), of no statement of its own
        uint8_t lift : 3 = 0;      // operand: where its frame starts, above the top
        detail::RefinementUse use[max_uses];
    };
    // The read-only primitive that a call is the one argument of (`w: x op
    // p f args`, call_form): its word, what it holds (guarded), its shape
    // and its answer from values. A function: one whose body is one
    // primitive's call, `call` that primitive's (run_primitive).
    struct Wrap {
        Cell word;
        const Cell* prim;
        detail::CallShape shape;
        pure::PrimitiveCall call;
    };
    // The cells a wrapping primitive pushes besides its call's, at most:
    // call_room counts them for every call, to stay a constant.
    static constexpr uint32_t wrap_room = 4;
    struct Region {  // code cells read: the block's, from some index to its tail
        NodeId node;
        uint32_t bytes;  // the block's length then, in bytes
        uint64_t version;
    };
    struct Guard {  // a word's value cell in operator position
        const Cell* cell;
        Cell expected;
        bool exact;  // the same value; else anything but an operator
        NodeId context;  // the word's
    };
    struct Context {
        NodeId node;
        Cell* base;
    };

    void reset() {
        ready_ = keep_code_ = conditionals_ = overflow_ = set_paths_ = by_run_calls_ = false;
        ops_ = statements_ = temps_ = regions_ = guards_ = exact_guards_ = contexts_ = calls_ = loads_ = prims_ = seens_ = 0;
        walks_ = frameless_calls_ = confines_ = confinable_ = operand_calls_ = field_frameless_ = false;
        op_depth_ = unknown_depth;
        none_word_ = nullptr;
        checked_frame_ = nullptr;
        status_ = Status::ok;
        handover_ = false;
    }

    // An operation's answer into `out`; false, `out` untouched, when the
    // walk would not answer it quietly (an operand that is not a number, a
    // field not found, an answer that a store refuses).
    // `in_place`: see compared.
    template <bool in_place = false>
    [[gnu::always_inline]] bool apply(const Op& o, Cell& out) const {
        using std::int32_t;
        switch (o.kind) {
            case op_load: return load<true>(*o.load, out);
            case op_primitive: return primitive(*o.prim, out);
            case op_call: return operand_call(*o.call, out);
            case op_int_add: return integers(o, out, [](int32_t a, int32_t b, int32_t& r) { return !__builtin_add_overflow(a, b, &r); });
            case op_int_subtract: return integers(o, out, [](int32_t a, int32_t b, int32_t& r) { return !__builtin_sub_overflow(a, b, &r); });
            case op_int_multiply: return integers(o, out, [](int32_t a, int32_t b, int32_t& r) { return !__builtin_mul_overflow(a, b, &r); });
            case op_int_remainder:
                return integers(o, out, [](int32_t a, int32_t b, int32_t& r) { return b != 0 && b != -1 && ((r = a % b), true); });
            case op_int_equal:
            case op_int_strict_equal: return compared<in_place>(o, out, [](int32_t a, int32_t b) { return a == b; });
            case op_int_not_equal: return compared<in_place>(o, out, [](int32_t a, int32_t b) { return a != b; });
            case op_int_lesser: return compared<in_place>(o, out, [](int32_t a, int32_t b) { return a < b; });
            case op_int_lesser_or_equal: return compared<in_place>(o, out, [](int32_t a, int32_t b) { return a <= b; });
            case op_int_greater: return compared<in_place>(o, out, [](int32_t a, int32_t b) { return a > b; });
            case op_int_greater_or_equal: return compared<in_place>(o, out, [](int32_t a, int32_t b) { return a >= b; });
            case op_float_add: return floats(o, out, [](double a, double b) { return a + b; });
            case op_float_subtract: return floats(o, out, [](double a, double b) { return a - b; });
            case op_float_multiply: return floats(o, out, [](double a, double b) { return a * b; });
            case op_float_divide: return floats(o, out, [](double a, double b) { return a / b; });
            default: return apply_other(o, out);
        }
    }

    // An operation of two integer!s that `f` answers (false: an overflow,
    // or a divisor the integer core must see).
    template <typename F>
    [[gnu::always_inline]] static bool integers(const Op& o, Cell& out, F f) {
        const Cell &left = *o.left, &right = *o.right;
        int32_t r;
        if (type_of(left) != type_integer || type_of(right) != type_integer || !f(int32_t(left.w2), int32_t(right.w2), r))
            [[unlikely]] return apply_other(o, out);
        // In one store: the answer is often copied whole at once (store_whole).
        store_whole(out, Cell{type_integer, 0, uint32_t(r), 0});
        return true;
    }
    // A comparison of two integer!s, or of two char!s by code point. With
    // `in_place` the logic! cell is made where it goes, as a step's own
    // conditional wants it; the quiet loops keep their registers with it
    // looked up.
    template <bool in_place = false, typename F>
    [[gnu::always_inline]] static bool compared(const Op& o, Cell& out, F f) {
        const Cell &left = *o.left, &right = *o.right;
        uint32_t t = type_of(left);
        if (t != type_of(right) || (t != type_integer && t != type_char)) [[unlikely]] return apply_other(o, out);
        bool answer = f(int32_t(left.w2), int32_t(right.w2));
        if constexpr (in_place) out = Cell{type_logic, uint32_t(answer), 0, 0};
        else out = logic_t::value_of(answer);
        return true;
    }
    // An operation of two float!s, as the float core computes it.
    template <typename F>
    [[gnu::always_inline]] static bool floats(const Op& o, Cell& out, F f) {
        const Cell &left = *o.left, &right = *o.right;
        if (type_of(left) != type_float || type_of(right) != type_float) [[unlikely]] return apply_other(o, out);
        put_float(out, f(float_of(left), float_of(right)));
        return true;
    }

    // A float!'s value, and a float! cell of a value, in one move each.
    static_assert(offsetof(Cell, w2) == 8 && offsetof(Cell, w3) == 12);
    [[gnu::always_inline]] static double float_of(const Cell& c) {
        double d;
        std::memcpy(&d, &c.w2, sizeof d);
        return d;
    }
    [[gnu::always_inline]] static void put_float(Cell& out, double d) {
        Cell answer{type_float, 0, 0, 0};
        std::memcpy(&answer.w2, &d, sizeof d);
        out = answer;
    }

    // apply() for the pairs its kind does not answer (numbers of two types,
    // an overflow, a float comparison), as the walk answers them; the
    // operation then takes the kind that answers this pair at once.
    // An argument's field (op_field) is read here too, out of the operators'
    // own course, as calls are.
    [[gnu::noinline]] static bool apply_other(const Op& o, Cell& out) {
        if (o.kind == op_field) return load<false>(*o.load, out);
        const Cell& left = *o.left;
        const Cell& right = *o.right;
        uint32_t t = type_of(left);
        if (!number_type(t) || !number_type(type_of(right))) return false;
        // Through a cell of its own, so that `out` can stay out of memory.
        Cell answer;
        if (!fast_paths::answer_quietly(o.how, left, right, answer)) return false;
        out = answer;
        if (t == type_of(right)) o.kind = t == type_float ? float_kind(o.how) : integer_kind(o.how);
        return true;
    }

    // A call of a read-only primitive (pure_primitives.h) as an operation,
    // its arguments' values at `args`. False, nothing done, where the call would
    // not be answered from the values alone: a word's value that the
    // evaluator would call or refuse, a type its argument list refuses (the
    // evaluator raises that error), a case the primitive leaves to the
    // callable itself, or an unset answer (which a store refuses) or an
    // operator (see stores_spare_guards).
    [[gnu::noinline]] static bool primitive(const PrimOp& op, Cell& out) {
        const pure::PrimitiveCall& p = op.call;
        // One look for all that is not a primitive's call.
        if (!p.answer) [[unlikely]] return choose(op, out);
        return answered(p, op.args, out);
    }

    // A primitive's answer from its arguments' values, as primitive() takes
    // it: false, nothing done, for a value the evaluator would call or
    // refuse, a type the primitive refuses, a case it leaves to the
    // callable, or an answer a store refuses.
    [[gnu::always_inline]] static bool answered(const pure::PrimitiveCall& p, const Cell* const* from, Cell& out) {
        Cell args[pure::max_primitive_args];
        for (uint32_t i = 0; i < p.args; ++i) {
            args[i] = *from[i];
            uint32_t t = type_of(args[i]);
            if (!held_value(t) || !((p.accepts[i][t >> 6] >> (t & 63)) & 1))
                return false;
        }
        Cell answer;
        if (!p.answer(args, p.param, answer) || type_of(answer) == type_unset || type_of(answer) == type_op)
            return false;
        out = answer;
        return true;
    }


    // The field a Load names, or null when bound_field would not find it
    // (the walk then takes the statement).
    [[gnu::noinline]] static Cell* field_of(const Load& l, uint32_t kind, Cell& field) {
        return bound_field(l.path, kind, field, [&l](const Cell& word) __attribute__((always_inline)) {
            return word.w1 == l.head.w1 && word.w3 == l.head.w3 ? l.held : nullptr;
        });
    }

    // The field a Load names, as field_of finds it, through what the Load's
    // head word last held (`seen_`): the object's values and word table,
    // kept while the layout epoch stays (as the program is). The path's
    // own cells are a kept region, so its field word is read in place; the
    // index its binding holds is checked against the object's word table
    // as bound_field checks it, and the binding kept as it keeps it.
    // The field's value is the caller's to check (bound_field refuses an
    // unset one). `field` is set only when field_of had to answer.
    [[gnu::always_inline]] static Cell* field_at(const Load& l, uint32_t kind, Cell& field) {
        const Cell& object = *l.held;
        if (type_of(object) != type_object || (kind == type_set_path && object.w3)) [[unlikely]]
            return nullptr;
        Seen& s = *l.seen;
        if (object.w1 != s.ctx && !see(s, object.w1)) [[unlikely]]
            return field_of(l, kind, field);
        Cell* word = l.word;
        uint32_t i = word->w3;
        if (i >= s.count) [[unlikely]] return field_of(l, kind, field);
        if (word->w1 != s.ctx) {
            if (s.entries[i].w2 != l.symbol) [[unlikely]] return field_of(l, kind, field);
            word->w1 = s.ctx;
        }
        return s.values + i;
    }

    // Takes in the object of context `ctx` for a Seen; false for one whose
    // values are not in a block, or the global context.
    [[gnu::noinline]] static bool see(Seen& s, NodeId ctx) {
        if (!ctx || ctx == context_t::global_context) return false;
        const Cell& context = *context_t::context_cell(ctx);
        if (!context.w2 || context_t::values_on_stack(context)) return false;
        memory::SeriesBuffer* words = memory::buffer_of(context_t::words_node(ctx));
        s.ctx = ctx;
        s.values = memory::cell_head(context.w2);
        s.entries = words->cells();
        s.count = uint32_t(words->cells_end() - s.entries);
        return true;
    }

    // A field read by path: an operand's (`number`, op_load), which must
    // hold a number (as it did when decoded), or an argument's standing
    // alone (op_field), which must not hold a value the evaluator would
    // call or refuse; false when it does not or is not found.
    template <bool number>
    [[gnu::always_inline]] static bool load(const Load& l, Cell& out) {
        Cell field;
        const Cell* v = field_at(l, type_path, field);
        if (!v || !(number ? number_type(type_of(*v)) : held_value(type_of(*v)))) return false;
        out = *v;
        return true;
    }

    // A choice's value (choice_operand), as the native answers it: the
    // chosen branch's, none when none is. False where the native refuses
    // the condition, or the condition or the chosen branch's value is
    // neither a number nor a logic! (a lone word's value, which nothing
    // checked yet).
    // A literal (see literal()) is a choice of its one value.
    [[gnu::noinline]] static bool choose(const PrimOp& op, Cell& out) {
        if (!op.form.branches) {
            out = *op.args[0];
            return true;
        }
        const Cell& condition = *op.args[0];
        uint32_t t = type_of(condition);
        if ((!number_type(t) && t != type_logic) || !op.form.accepts(t)) return false;
        bool truth = !logic_t::falsy(condition);
        const Cell* chosen = op.form.either ? op.args[truth ? 1 : 2] : truth == op.form.runs_when ? op.args[1] : nullptr;
        if (!chosen) {
            out = none_t::value;
            return true;
        }
        if (!number_type(type_of(*chosen)) && type_of(*chosen) != type_logic) return false;
        out = *chosen;
        return true;
    }

    // The value of a statement's expression.
    template <bool in_place = false>
    [[gnu::always_inline]] bool expression(const Statement& st, Cell& value) const {
        if (st.count == 0) {
            value = *st.value;
            return number_type(type_of(value));  // a lone operand: nothing checked it
        }
        const Op* o = op_ + st.first;
        for (const Op* e = o + st.count - 1; o < e; ++o)
            if (!apply(*o, *o->out)) return false;
        return apply<in_place>(*o, value);
    }

    // `paths`: the statement may read or store fields by path (a program
    // with such statements runs them through run_calls()).
    // A word alone (`paths` only: a program holding one runs by run_calls)
    // is taken when its value is neither a number nor called.
    template <bool paths = false>
    [[gnu::always_inline]] bool plain(const Statement& st, Cell& value) const {
        if (!expression(st, value)) {
            if constexpr (paths) return st.lone_word && held_value(type_of(value));
            return false;
        }
        // Stored whole: the next statement may copy it at once.
        if (st.slot) store_quiet(*st.slot, value);
        else if (paths && st.target >= 0) return store_by_path(st, value);
        else if (paths && st.target != no_target) [[unlikely]] return store_field_word(st, value);
        return true;
    }

    // A set-word's store into an object's field (word_field), as
    // store_plainly makes it: false, nothing stored, when the object's
    // change handler would run. The set-word is read where it stands in
    // the code (a kept region).
    [[gnu::always_inline]] static bool store_field_word(const Statement& st, const Cell& value) {
        const Cell& self = *st.field.self;
        if (type_of(self) == type_object && self.w3 && context_t::fire_on_change_hook()) [[unlikely]]
            return false;
        st.field.entry->header |= header::word_changed;
        store_noted(*st.field.slot, value);
        return true;
    }

    // A set-path statement's store, as the path's walk makes it: false, nothing
    // stored, when bound_field does not find the field (or finds one of the
    // global context, whose words the guards may hold).
    [[gnu::always_inline]] bool store_by_path(const Statement& st, const Cell& value) const {
        const Load& l = load_[st.target];
        Cell field;
        field.w1 = 0;
        Cell* slot = field_at(l, type_set_path, field);
        if (!slot || type_of(*slot) == type_unset) return false;
        if (field.w1) [[unlikely]] return store_found(field, slot, value);
        const Seen& s = *l.seen;
        s.entries[slot - s.values].header |= header::word_changed;  // as context_t::mark_changed
        *slot = value;
        return true;
    }

    // store_by_path's store into a field that field_of found.
    [[gnu::noinline]] static bool store_found(const Cell& field, Cell* slot, const Cell& value) {
        if (field.w1 == context_t::global_context) return false;
        store_field(field, slot, value);
        return true;
    }

    // A conditional whose condition is quiet: its value is that of the
    // branch chosen, none when none is. A step's own conditionals run in
    // the step's loop (conditional_step); one in a branch is called.
    template <bool paths = false>
    [[gnu::noinline]] bool conditional(const Statement& st, Cell& value) const {
        return conditional_step<paths>(st, value);
    }
    template <bool paths = false>
    [[gnu::always_inline]] bool conditional_step(const Statement& st, Cell& value) const {
        const Statement* b;
        if (!chosen_branch(st, b, value)) return false;
        return !b || (b->conditional ? conditional<paths>(*b, value) : plain<paths>(*b, value));
    }
    // The branch a conditional whose condition is quiet chooses: its
    // statement at `b`, or null with none in `value` when it runs none.
    // False when the condition is not quiet, or of a kind the native
    // refuses.
    // `compared`: a condition comparing two integer!s alone (`n < 2`) is
    // answered without its logic! cell (see condition_truth).
    template <bool compared = false>
    [[gnu::always_inline]] bool chosen_branch(const Statement& st, const Statement*& b, Cell& value) const {
        bool truth;
        if (!condition_truth<compared>(st, truth)) return false;
        // The first branch's statement follows the conditional's.
        b = &st + 1;
        if (st.form.either) {
            if (!truth) b = statement_ + b->next;
        } else if (truth != st.form.runs_when) {
            b = nullptr;
            value = none_t::value;
        }
        return true;
    }

    // The truth of a conditional's quiet condition: false when it is not
    // quiet, or of a kind the native refuses.
    template <bool compared>
    [[gnu::always_inline]] bool condition_truth(const Statement& st, bool& truth) const {
        if (compared && st.count == 1) {
            const Op& o = op_[st.first];
            uint32_t k = uint32_t(o.kind) - op_int_equal;
            if (k < 7 && type_of(*o.left) == type_integer && type_of(*o.right) == type_integer) {
                int32_t l = int32_t(o.left->w2), r = int32_t(o.right->w2);
                // Each comparison's truth (OpKind's order, three bits each)
                // for l < r, l = r and l > r.
                constexpr uint32_t truths =
                    0b010 | 0b101 << 3 | 0b010 << 6 | 0b001 << 9 | 0b011 << 12 | 0b100 << 15 | 0b110 << 18;
                truth = truths >> (3 * k + 1 + (l > r) - (l < r)) & 1;
                return st.form.accepts(type_logic);
            }
        }
        Cell condition;
        if (!expression<true>(st, condition) || !st.form.accepts(type_of(condition))) return false;
        truth = !logic_t::falsy(condition);
        return true;
    }

    bool block(Bindings& run, QuietCode code, uint32_t pos) {
        while (pos < code.end)
            if (!statement(run, code, pos, body_level, no_node)) return false;
        return true;
    }

    // Where a statement stands: in the body itself, in a branch of one of
    // its conditionals, or deeper.
    enum Level : uint8_t { body_level, branch_level, inner_level };

    // Decodes the statement at `pos` (< code.end) of the block `node`,
    // moving past it, in three phases: what it stores into (a set-word,
    // maybe of an object's field, or a set-path), then what it computes (a
    // quiet expression, a call statement, or a conditional's condition and
    // branches), then, for a conditional, what ends it. In a loop body,
    // call statements are decoded in the body and in its conditionals'
    // branches; a conditional of the body may call for its condition and
    // have branches the evaluator runs.
    bool statement(Bindings& run, QuietCode code, uint32_t& pos, Level level, NodeId node) {
        if (statements_ == max_statements) return false;
        uint32_t index = statements_++;
        Statement st{};
        st.at = pos;
        st.block = node;
        st.first = ops_;
        bool top_level = level == body_level;
        // Its value as a quiet expression; `depth`: the cells the evaluator
        // pushes for the statement below it.
        auto value = [&](uint8_t depth) {
            op_depth_ = depth;
            st.value = keep_code_ && level != body_level && !st.slot && st.target < 0 && !st.conditional
                           ? literal(code, pos)
                           : nullptr;
            if (!st.value) st.value = expression(run, code.cells, code.end, pos, 0);
            op_depth_ = unknown_depth;
            if (!st.value) return false;
            st.count = ops_ - st.first;
            return true;
        };
        const Cell& first = code.cells[pos];
        if (type_of(first) == type_set_word) {
            st.slot = run.slot_of(first);
            if (!st.slot) {
                // A field of an object (a method's body is bound to its
                // object), stored through its word as run_calls runs it.
                if (!keep_code_ || !quiet_field(first)) return false;
                st.target = word_field;
                st.field.slot = word_t::quiet_field_slot(first.w1, int32_t(first.w3));
                st.field.entry = context_t::word_at(first.w1, int32_t(first.w3));
                st.field.self = context_t::self_slot(first.w1);
                set_paths_ = true;
            }
            if (++pos >= code.end) return false;
            note_context(first);
        } else if (keep_code_ && type_of(first) == type_set_path) {
            // A loop body's `object/field: value`, its field found now.
            Cell field;
            const Cell* head = nullptr;
            if (!bound_field(first, type_set_path, field, [&](const Cell& word) { return head = run.value_of(word); }) ||
                !add_load(first, head) || ++pos >= code.end)
                return false;
            st.target = int8_t(loads_ - 1);
            set_paths_ = true;
        } else if (conditionals_ && type_of(first) == type_word) {
            // A conditional: `if`, `unless` or `either` with literal
            // branches, each one statement (see below).
            const Cell* native = run.value_of(first);
            if (native && type_of(*native) == type_native && detail::conditional_form(*native, st.form)) {
                if (!guard(first, native, true)) return false;
                st.conditional = true;
                st.native = native;
                ++pos;
            }
        }
        // Of a statement of the body's own, stored by a set-word or not,
        // its value's cell is the first the evaluator pushes, after the
        // set-word's.
        uint8_t depth = top_level && st.target < 0 ? uint8_t(st.slot ? 1 : 0) : unknown_depth;
        CallForm form{false, {}, {}};
        if (st.conditional) {
            // Its condition a call (`if find s c [...]`): through a word, no
            // operator before or after it. A function's whose call may be an
            // operation (Callee::operand) is tried first as a quiet expression,
            // the call's frame above the native's copy and the condition's
            // cell, as the evaluator lays them out; else a call alone, its call
            // part made the condition's. A method's call may be an operand of a
            // quiet condition instead (call_operand). Else a quiet expression.
            bool tested = keep_code_ && top_level && pos < code.end && callee_at(run, code.cells[pos], form.callee);
            if (tested && !(form.callee.operand() && attempt(pos, [&] { return value(1); }))) {
                tested = attempt(pos, [&] {
                    return call_statement_decode(run, code, pos, form, st, node) && !call_[st.call].uses;
                });
                if (!tested && type_of(code.cells[pos]) != type_path) return false;
                st.test_call = tested ? st.call : -1;
                st.calling = tested;
                st.call = -1;
            }
            if ((!tested && !value(unknown_depth)) || !detail::literal_branches(st.form, code, pos)) return false;
            // Branches of one statement each are decoded; in the body,
            // others are run by the evaluator.
            st.branch_at = pos;
            if (!attempt(pos, [&] {
                    for (uint32_t k = 0; k < st.form.branches; ++k)
                        if (!branch(run, code.cells[pos++], top_level ? branch_level : inner_level)) return false;
                    return true;
                })) {
                if (!keep_code_ || !top_level) return false;
                st.block_branches = true;
                pos += st.form.branches;
            }
            if (!terminator(run, code, pos)) return false;
            for (uint32_t k = index + 1; k < statements_; ++k) st.calling |= statement_[k].call >= 0 || statement_[k].calling;
            st.calling |= st.block_branches;
        } else if (keep_code_ && level == branch_level && pos == st.at &&
                   attempt(pos, [&] { return pair_statement_decode(run, code, pos, st); })) {
        } else if (keep_code_ && level != inner_level && st.target == no_target && call_form(run, code, pos, form)) {
            // A call of a function through a word whose call may be an
            // operation (frameless_operand) is tried first as a quiet
            // statement, its call made frameless; else a call statement
            // (an inner call of its last argument may be such an operation);
            // else, in the body, an outer call statement.
            if (top_level && !form.wrap.prim && form.callee.operand() && attempt(pos, [&] { return value(depth); })) {
            } else if (!attempt(pos, [&] { return call_statement_decode(run, code, pos, form, st, node, top_level); })) {
                if (!top_level || !outer_statement_decode(run, code, pos, form, st, node)) return false;
            } else if (call_[st.call].uses) {
                // Its refinements' course is run_calls' no more: it runs apart
                // (see Statement).
                if (!top_level) return false;
                st.apart = st.call;
                st.call = -1;
                st.value = &unset_t::value;  // never a number: run_calls never runs it
            }
        } else if (keep_code_ && top_level && !st.slot && st.target == no_target &&
                   (st.value = word_statement(run, code, pos))) {
            st.lone_word = true;
        } else if (!value(depth)) {
            return false;
        }
        st.next = statements_;
        statement_[index] = st;
        return true;
    }

    // Runs a try at decoding from `pos`: where it fails, `pos` and how far
    // decoding has filled the tables of statements, operations, cells,
    // loads, calls, primitives' calls and regions of code kept are put back
    // as they were, which drops what it added.
    template <class Try>
    bool attempt(uint32_t& pos, Try&& decode) {
        struct Filled {
            uint32_t at, statements, ops, temps, loads, calls, prims, regions;
        } f{pos, statements_, ops_, temps_, loads_, calls_, prims_, regions_};
        if (decode()) return true;
        pos = f.at, statements_ = f.statements, ops_ = f.ops, temps_ = f.temps, loads_ = f.loads;
        calls_ = f.calls, prims_ = f.prims, regions_ = f.regions;
        return false;
    }

    // Whether a set-word stores into an object's field that no change
    // handler watches now (word_t::quiet_field_slot).
    static bool quiet_field(const Cell& word) {
        return word.w1 && int32_t(word.w3) >= 0 && word.w1 != context_t::global_context &&
               word_t::quiet_field_slot(word.w1, int32_t(word.w3));
    }

    // Whether a word's value, evaluated, is itself and ends no run: not a
    // callable (which the evaluator calls), an operator or unset (which it
    // refuses).
    static bool held_value(uint32_t t) { return t != type_unset && t != type_op && !callable_type(t); }

    // In a loop or function body, a statement that is a word alone holding
    // a value that is neither a number nor called (a series, an object,
    // none...), as a function's body often ends: its value cell, read at
    // every step, which then checks the value (held_value); null, nothing
    // added, for any other.
    const Cell* word_statement(Bindings& run, QuietCode code, uint32_t& pos) {
        const Cell& word = code.cells[pos];
        if (type_of(word) != type_word) return nullptr;
        const Cell* held = run.value_of(word);
        if (!held || number_type(type_of(*held)) || !held_value(type_of(*held))) return nullptr;
        uint32_t at = pos + 1;
        if (!terminator(run, code, at)) return nullptr;
        note_context(word);
        pos = at;
        return held;
    }

    // What a word or a path at a call's place names (callee_at): the
    // callable, how a decoded call reaches it and its call's shape.
    struct Callee {
        enum Way : uint8_t { word, method, refined } way;
        const Cell* callable;
        const Cell* head;  // a method's: its path's head word's value cell
        detail::CallShape shape;
        // Whether it is a function through a word whose call may be an
        // operation (frameless_operand).
        bool operand() const {
            return way == word && type_of(*callable) == type_function && detail::frameless_operand(*callable);
        }
    };
    // Whether a word, or a path `object/field` (a method, as bound_field
    // finds it), holds a callable that a decoded call may call, with
    // plain arguments: an action!, a native! but a conditional (decoded as
    // one) or a function!. A read-only primitive, or a function whose body
    // is one primitive's call (primitive_body), is not one: its call is an
    // operation of a quiet statement (call_operand). A path whose head word
    // holds a callable calls it naming refinements (`f/deep`, as the
    // path's walk calls it): any of the three, a primitive among them (it
    // is no operation with refinements).
    static bool callee_at(Bindings& run, const Cell& c, Callee& k) {
        k.head = nullptr;
        k.way = Callee::word;
        if (type_of(c) != type_word && type_of(c) != type_path) return false;
        if (type_of(c) == type_word) {
            k.callable = run.value_of(c);
        } else {
            memory::SeriesBuffer* b = memory::buffer_of(c.w2);
            const Cell* head = b->cells() + c.w1;
            k.callable = head + 1 < b->cells_end() && type_of(*head) == type_word ? run.value_of(*head) : nullptr;
            if (k.callable && callable_type(type_of(*k.callable))) {
                k.way = Callee::refined;
            } else {
                k.way = Callee::method;
                k.callable = method_at(run, c, &k.head);
            }
        }
        const Cell* v = k.callable;
        if (!v || !detail::call_shape(*v, k.shape, true)) return false;
        uint32_t t = type_of(*v);
        if (t != type_action && t != type_function && !(t == type_native && v->w1 > natives::slot_of(natives::no::either)))
            return false;
        if (k.way == Callee::refined) return true;
        pure::PrimitiveCall call;
        PrimitiveBody body;
        return !primitive_bodied(run, *v, call, body);
    }
    // The value of the field a path `object/field` names (a method's, or
    // any other), as bound_field finds it, or null; `head` (null on entry):
    // the head word's value cell.
    static const Cell* method_at(Bindings& run, const Cell& path, const Cell** head) {
        Cell field;
        return bound_field(path, type_path, field, [&](const Cell& word) { return *head = run.value_of(word); });
    }

    // The form of a call statement (see CallPart), `w: x op prim f args`
    // with all but the call optional: which of the others stand and what
    // its callable is.
    struct CallForm {
        bool left;
        Wrap wrap;  // the read-only primitive wrapping the call (`prim` null where none does)
        Callee callee;
    };
    // Whether the statement from `pos` on (past its set-word) has the form
    // of a call statement, into `form`; nothing is decoded. Its call (callee_at) may be the argument
    // of a read-only primitive of one argument, or of a function of one
    // whose body is such a primitive's call (either, given a value, is an
    // operation: see call_operand): the call's value is known only once
    // it has run, so the primitive is called after it, in its own frame.
    static bool call_form(Bindings& run, QuietCode code, uint32_t pos, CallForm& form) {
        // A left operand, a paren or a number, and an operator before it.
        const Cell* op = pos + 2 < code.end ? operator_at(run, code.cells[pos + 1]) : nullptr;
        form.left = op && (type_of(code.cells[pos]) == type_paren || number_at(run, code.cells[pos]));
        pos += form.left ? 2 : 0;
        form.wrap.prim = nullptr;
        if (callee_at(run, code.cells[pos], form.callee)) return true;
        Wrap& w = form.wrap;
        PrimitiveBody body;
        w.word = code.cells[pos];
        w.prim = pos + 1 < code.end && type_of(w.word) == type_word ? run.value_of(w.word) : nullptr;
        w.call = pure::PrimitiveCall{};
        if (!w.prim || !detail::call_shape(*w.prim, w.shape, true) || w.shape.args != 1 ||
            w.shape.refinement_cells + 2 > wrap_room || !primitive_bodied(run, *w.prim, w.call, body) ||
            body.args != 1)
            return false;
        return callee_at(run, code.cells[pos + 1], form.callee);
    }

    // Whether the block `node` is of the body's origin: a branch crossing
    // between library and user code is run by the evaluator.
    bool same_origin(NodeId node) const {
        memory::SeriesBuffer* body = memory::buffer_of(body_.w2);
        return node == body_.w2 ||
               (memory::buffer_of(node)->flags & memory::flag::boot_origin) == (body->flags & memory::flag::boot_origin);
    }

    // The call part `index`, made anew for a call standing in the block `node`.
    CallPart& new_call(uint32_t index, NodeId node) {
        CallPart& c = call_[index];
        c = CallPart{};
        c.block = node;
        return c;
    }

    // Decodes a call statement at `pos` of the block `node`, or a
    // conditional's call, of the form `form`, moving past it. `own`: a
    // statement of the body's own, whose call's cells lie where the
    // evaluator pushes them from the top of the stack: an argument of a
    // call through a word may then call a function as an operation
    // (operand_call_decode), its frame above the argument's cell, where the
    // called function's rest cells go once its arguments are in place
    // (lay_rest: frameless). The arguments of a path's refinements are
    // fetched above those cells. Not `whole`: the call's last argument is
    // left out, the call ending no statement (an outer call statement's).
    bool call_statement_decode(Bindings& run, QuietCode code, uint32_t& pos, const CallForm& form, Statement& st,
                               NodeId node, bool own = false, bool whole = true) {
        if (calls_ == max_calls || !same_origin(node)) return false;
        // Its place taken first: a method's call among its parts, an
        // operation's (operand_call_decode), takes the next one. (Where it
        // fails, what it took goes back with the statement's: attempt.)
        uint32_t index = calls_++;
        CallPart& c = new_call(index, node);
        const Cell* cells = code.cells;
        c.has_set_word = st.slot;  // the statement's set-word, taken before (statement)
        if (c.has_set_word) c.set_word = cells[st.at];
        c.has_left = form.left;
        if (form.left && !left_operand(run, code, pos, c)) return false;
        if (form.wrap.prim) {
            // A function's body kept, the primitive's word guarded (primitive_body).
            Wrap& w = wrap_[index] = form.wrap;
            PrimitiveBody body;
            if (!primitive_body(run, *w.prim, w.call, body) || !guard(cells[pos], w.prim, true))
                return false;
            c.wrap = int8_t(index);
            ++pos;
        }
        const Cell* callable = form.callee.callable;
        if (!take_callee(cells[pos], form.callee, c)) return false;
        c.finds = type_of(*callable) == type_action && c.uses == 0 && c.wrap < 0 &&
                  callable->w1 + 1 == registry::slot_find && c.shape.args == 2 && c.shape.accepts_type(1, type_char);
        c.quick = c.wrap < 0 && frameless_rest(*callable, c) ? quick_frameless : 0;
        ++pos;
        // The cells the evaluator has pushed for the statement below the
        // call's first argument, where known.
        uint8_t depth = own && c.wrap < 0 && !c.uses && c.method < 0 ? uint8_t(1 + c.has_set_word + c.has_left)
                                                                       : unknown_depth;
        if (!arguments(run, code, pos, c.arg, c.shape.args + c.more_args - !whole, whole, depth)) return false;
        if (c.uses) lay_refinements(c, *callable);
        for (uint32_t i = 0; i < c.shape.args + c.more_args; ++i)
            c.arg[i].takes_integer = c.shape.accepts_type(i, type_integer);
        c.alone = !c.has_set_word && !c.has_left && c.wrap < 0;
        st.call = int8_t(index);
        return true;
    }

    // Whether a cell is a number, or a word holding one.
    static bool number_at(Bindings& run, const Cell& c) {
        const Cell* v = type_of(c) == type_word ? run.value_of(c) : &c;
        return v && number_type(type_of(*v));
    }
    // The operator a word holds, of a kind operations compute, or null.
    static const Cell* operator_at(Bindings& run, const Cell& c) {
        const Cell* op = type_of(c) == type_word ? run.value_of(c) : nullptr;
        bool computed = op && type_of(*op) == type_op && fast_paths::op_kind(*op).kind != fast_paths::InPlace::none;
        return computed ? op : nullptr;
    }

    // A call part's left operand and the operator after it, whose right
    // operand is the call's value, moving past them to the cell that
    // follows.
    bool left_operand(Bindings& run, QuietCode code, uint32_t& pos, CallPart& c) {
        c.left_first = ops_;
        c.left = operand(run, code.cells, code.end, pos, 0);
        c.left_count = ops_ - c.left_first;
        return c.left && pos < code.end && call_operator(run, code.cells[pos], c) && ++pos < code.end;
    }
    // The operator held by the word `name`, guarded, into the call part
    // whose value is its right operand.
    bool call_operator(Bindings& run, const Cell& name, CallPart& c) {
        const Cell* op = operator_at(run, name);
        if (!op || !guard(name, op, true)) return false;
        c.op_word = name;
        c.op = op;
        c.how = fast_paths::op_kind(*op);
        return true;
    }

    // Decodes a statement that is the whole of its block and reads `(f
    // args) op (g args)`, a call of a function (callee_at) opening each
    // paren, as a recursion's branch often does (see pair_frameless), maybe
    // after a number, or a word holding one, and an operator (`x op (f
    // args) op (g args)`: f's call then has that left operand), moving past
    // it: a call part for each paren, the call of a function that the paren
    // holds whole, alone, as frameless may make it; the operator kept with
    // the second; a leading operand and its operator are the first's left.
    bool pair_statement_decode(Bindings& run, QuietCode code, uint32_t& pos, Statement& st) {
        uint32_t at = pos + 5 == code.end && number_at(run, code.cells[pos]) ? pos + 2 : pos;
        if (at + 3 != code.end || type_of(code.cells[at]) != type_paren || type_of(code.cells[at + 2]) != type_paren)
            return false;
        int8_t calls[2];
        for (uint32_t k = 0; k < 2; ++k) {
            const Cell& paren = code.cells[at + 2 * k];
            QuietCode inner = quiet_code(paren.w2, UINT32_MAX);
            uint32_t p = paren.w1;
            CallForm form{false, {}, {}};
            Statement part{};
            if (p >= inner.end || !callee_at(run, inner.cells[p], form.callee) || form.callee.way != Callee::word ||
                !keep(paren.w2, inner) || !call_statement_decode(run, inner, p, form, part, paren.w2) ||
                p != inner.end || call_[part.call].quick != quick_frameless)
                return false;
            calls[k] = part.call;
        }
        int8_t first = calls[0], second = calls[1];
        if (!call_operator(run, code.cells[at + 1], call_[second])) return false;
        if (at != pos) {
            // The leading operand's operations, then the operator's, whose
            // right operand is a cell of the program's that takes f's
            // value: kept in f's left operand's fields, f itself not taking
            // it (has_left stays false), so that the two calls' frames lie
            // at the same place, as a recursion's runs at one depth want.
            CallPart& f = call_[first];
            if (!left_operand(run, code, pos, f) || ops_ == max_ops || temps_ + 2 > max_ops) return false;
            Cell* value = &temp_[temps_++];
            Cell* out = &temp_[temps_++];
            op_[ops_++] = Op{f.left, value, out, f.how, integer_kind(f.how), false};
            f.left_count = ops_ - f.left_first;
            f.left = out;
        }
        st.call = first;
        st.pair = second;
        pos = at + 3;
        return true;
    }

    // Decodes an outer call statement at `pos` of the form `form`, moving
    // past it: a call (callee_at) through a word whose last argument is a
    // call through a word, its other arguments one cell each, none a word
    // holding a callable or an operator. Decoded only to know where it ends
    // (the evaluator runs it): the two calls' parts, never run, guard their
    // callables and tell where it ends while the guards hold.
    bool outer_statement_decode(Bindings& run, QuietCode code, uint32_t& pos, const CallForm& form, Statement& st,
                                NodeId node) {
        const Callee& f = form.callee;
        uint32_t inner = pos + f.shape.args;
        CallForm g{false, {}, {}};
        if (form.left || form.wrap.prim || st.slot || f.way != Callee::word ||
            f.shape.args == 0 || inner >= code.end || !callee_at(run, code.cells[inner], g.callee) ||
            g.callee.way != Callee::word)
            return false;
        for (uint32_t at = pos + 1; at < inner; ++at) {
            if (type_of(code.cells[at]) != type_word) continue;
            const Cell* held = run.value_of(code.cells[at]);
            if (!held || type_of(*held) == type_op || callable_type(type_of(*held))) return false;
        }
        if (!call_statement_decode(run, code, pos, form, st, node, false, false) || pos != inner ||
            !call_statement_decode(run, code, pos, g, st, node))
            return false;
        st.call = -1;
        st.outer = true;
        st.value = &unset_t::value;  // never a number: run_calls never runs it
        return true;
    }

    // Decodes the callable of a call part that `k` found at `at`. A word's
    // value, or the head word's of a path naming refinements, is guarded
    // to stay that callable (the path's cells kept, each refinement found
    // in its spec now); a method's field is found again at every step (a
    // Load), holding the same callable.
    bool take_callee(const Cell& at, const Callee& k, CallPart& c) {
        c.shape = k.shape;
        c.callable = k.callable;
        if (k.way == Callee::method) {
            if (!add_load(at, k.head, k.callable)) return false;
            c.method = int8_t(loads_ - 1);
            c.callable = &callee_[loads_ - 1];
            c.word = memory::cell_at(at.w2, at.w1)[1];
            return true;
        }
        const Cell& word = k.way == Callee::word ? at : *memory::cell_at(at.w2, at.w1);
        if (!guard(word, k.callable, true)) return false;
        QuietCode p{nullptr, 0};
        if (k.way == Callee::refined && !keep(at.w2, p = quiet_code(at.w2, UINT32_MAX))) return false;
        c.word = word;
        uint32_t used = 0, args = c.shape.args;
        for (uint32_t i = at.w1 + 1; i < p.end; ++i) {
            if (c.uses == max_uses) return false;
            detail::RefinementUse& u = c.use[c.uses++];
            if (!detail::refinement_use(*k.callable, p.cells[i], used, u) ||
                (args += u.nargs) > detail::CallShape::max_args)
                return false;
        }
        c.more_args = uint8_t(args - c.shape.args);
        return true;
    }

    // Decodes `count` arguments of a call from `pos` on, moving past them;
    // with `ends`, the last ends the statement (the callable itself, when
    // it takes none: an operator after it takes its value as the left
    // operand). `depth`: the cells pushed below the first (see
    // call_statement_decode).
    bool arguments(Bindings& run, QuietCode code, uint32_t& pos, CallArg* arg, uint32_t count, bool ends,
                   uint8_t depth = unknown_depth) {
        if (count == 0 && ends && !terminator(run, code, pos)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            if (pos >= code.end) return false;
            CallArg& a = arg[i];
            a.at = uint8_t(i);
            a.first = ops_;
            uint32_t t = type_of(code.cells[pos]);
            op_depth_ = depth == unknown_depth ? unknown_depth : uint8_t(depth + i);
            a.cell = argument(run, code.cells, code.end, pos, 0, !(ends && i + 1 == count));
            op_depth_ = unknown_depth;
            if (!a.cell) return false;
            a.count = ops_ - a.first;
            // A number, or what operations compute, is checked at every
            // step to be a number; a word's value not to be called.
            a.kind = a.count || number_type(type_of(*a.cell)) ? CallArg::quiet
                     : t == type_word                          ? CallArg::word
                                                               : CallArg::literal;
        }
        return true;
    }

    // Whether an action given a value of this type cannot reach code, words
    // or contexts through it (as it can through blocks, paths, words,
    // objects, ports, callables); numbers, strings, maps... hold none. After
    // a call given only such values, nothing the program rests on is
    // checked again.
    static constexpr uint64_t reaching_types =
        type_bit(type_block) | type_bit(type_paren) | type_bit(type_hash) | type_bit(type_path) |
        type_bit(type_lit_path) | type_bit(type_set_path) | type_bit(type_get_path) | type_bit(type_word) |
        type_bit(type_set_word) | type_bit(type_lit_word) | type_bit(type_get_word) | type_bit(type_refinement) |
        type_bit(type_issue) | type_bit(type_object) | type_bit(type_error) | type_bit(type_port) |
        type_bit(type_context) | type_bit(type_native) | type_bit(type_action) | type_bit(type_op) |
        type_bit(type_function) | type_bit(type_routine) | type_bit(type_handle) | type_bit(type_event);
    static_assert(type_count <= 64);
    // Blocks, whose own cells an action may change, but nothing their
    // cells refer to: words keep their values, contexts their places.
    // After a call given only these and inert values, that ran no block,
    // only the code the program read is checked again.
    static constexpr uint64_t cell_series_types = type_bit(type_block) | type_bit(type_paren) | type_bit(type_hash);

    // expression()'s computation for the quiet parts of a call statement:
    // their operations, or a lone operand that nothing checked to be a
    // number yet. (expression() keeps its own copy: the quiet loops inline
    // it, and going through this one measured 3 % slower there.) The
    // operations run out of line: a call statement's own course stays lean.
    [[gnu::always_inline]] bool operations(uint32_t first, uint32_t count, const Cell* cell, Cell& out) const {
        if (count == 0) {
            out = *cell;
            return number_type(type_of(out));
        }
        return operations_from(first, count, out);
    }
    // An operation of a choice's branch that is not quiet leaves unset in
    // its cell, which the choice refuses only when it chooses that branch
    // (the native runs the branch it chooses alone).
    [[gnu::noinline]] bool operations_from(uint32_t first, uint32_t count, Cell& out) const {
        const Op* o = op_ + first;
        for (const Op* e = o + count - 1; o < e; ++o)
            if (!apply(*o, *o->out)) {
                if (!o->branch) return false;
                *o->out = unset_t::value;
            }
        return apply(*o, out);
    }
    // Marks the operations from `first` on as a choice's branches' (out of
    // line: the quiet loops inline the decoding).
    [[gnu::noinline]] void mark_branches(uint32_t first) {
        for (uint32_t k = first; k < ops_; ++k) op_[k].branch = true;
    }

    // A call statement as a step of run_calls() takes it: true with its value when
    // the statements after it may run decoded; else false, the step handed
    // over to the body's run from this statement (nothing of it done), from
    // the next one (`handover_at_`), or ended by a break, return, throw...
    // (status_ tells). With `branches`, the same for a conditional whose
    // branches the evaluator runs (branch_statement).
    template <bool branches>
    [[gnu::always_inline]] bool call_step(const Statement& st, Cell& value) {
        status_ = Status::ok;
        if (bool(memory::buffer_of(body_.w2)->flags & memory::flag::boot_origin) != detail::in_library ||
            !(branches ? branch_statement(st, value) : call_statement(st, value)) || status_ != Status::ok)
            return false;
        // The call may have run any code: what follows runs decoded only
        // while nothing the program rests on changed (the next step checks
        // it anyway). kept_all without kept_words tells a frameless run:
        // it ran, moved and asked for nothing, so nothing needs a look.
        if (st.next == part_end_[body_part] || (call_kept_all_ && !call_kept_words_) || holds_after_call())
            return true;
        handover_ = true;
        handover_at_ = statement_[st.next].at;
        return false;
    }

    // Runs a call statement: false, nothing done, when one of its quiet
    // parts is not quiet (or a method's field no longer holds its
    // callable); else true with its value, status_ telling how it ended (a
    // break, return, throw... unrolled its frames already). From its
    // making on, it runs with the frames and cells of the evaluator's own
    // course, at its own position. `test`: the call of a conditional's condition
    // (branch_statement), taken only when no frame could see it: a find,
    // or a function's whose body shows nothing, with the native's frame
    // below its own (frameless).
    template <bool test = false>
    [[gnu::always_inline]] bool call_statement(const Statement& st, Cell& value) {
        const CallPart& c = call_[test ? st.test_call : st.call];
        if (c.method >= 0 && !method(c)) [[unlikely]] return false;
        Cell args[detail::CallShape::max_args];
        Cell left;
        if (!call_inputs(c, args, left)) return false;
        // A condition's call lies above the native's copy (frameless's `below`).
        if constexpr (test)
            return c.finds ? quiet_find(c, args, value)
                           : c.quick > 0 && frameless<Lay::statement>(c, value, args, &left, 1);
        if (c.quick) [[unlikely]] {
            // A method's call alone may run frameless while the program
            // guards no object's field (Lay::method).
            if (c.method < 0 ? frameless<Lay::statement>(c, value, args, &left)
                             : c.alone && !fields_ && frameless<Lay::method>(c, value, args, &left))
                return true;
        }
        if (!call_room(c, 0)) return false;
        PositionSave save;
        mark_position(c.block, st.at);
        run_call(c, args, left, value);
        return true;
    }

    // For a call part, whether frameless may make it, a function's whose
    // call lays out few enough cells after the arguments (the refinements
    // off, the locals), kept for it; and whether it calls `return`, or the
    // function whose body the program runs (out of line: the quiet loops
    // inline the decoding).
    [[gnu::noinline]] bool frameless_rest(const Cell& fn, CallPart& c) {
        c.returns = type_of(fn) == type_native && fn.w1 == natives::slot_of(natives::no::return_) && c.uses == 0 &&
                    c.shape.args == 1 && !c.has_left && !c.has_set_word && c.wrap < 0 && c.method < 0;
        if (!c.shape.function || c.shape.refinement_cells > max_frameless_rest) return false;
        c.rest = uint8_t(&c - call_);
        detail::lay_function_rest(fn, frameless_rest_[c.rest]);
        const Cell& body = *memory::cell_at(fn.w3, function_t::record::body);
        c.self = type_of(body) == type_block && body.w2 == body_.w2 && body.w1 == body_.w1;
        return true;
    }

    // For a call through a path naming refinements, how a frameless call
    // lays its frame out: the refinements' flags on in the cells kept for
    // it (frameless_rest), each refinement's arguments going to their own
    // cells, their types checked as the plain arguments' are.
    [[gnu::noinline]] void lay_refinements(CallPart& c, const Cell& callable) {
        uint32_t i = c.shape.args;
        for (uint32_t u = 0; u < c.uses; ++u) {
            const detail::RefinementUse& r = c.use[u];
            if (c.quick == quick_frameless) frameless_rest_[c.rest][r.flag - c.shape.args] = logic_t::value_of(true);
            for (uint32_t k = 0; k < r.nargs; ++k, ++i) {
                c.arg[i].at = uint8_t(r.first_cell + k);
                r.accepts_into(callable, k, c.shape.accepts[i]);
            }
        }
    }

    // A function's call as an operation (operand_call_decode), made
    // frameless (Lay::operand).
    bool operand_call(const CallPart& c, Cell& out) const { return frameless<Lay::operand>(c, out); }

    // A call that frameless did not make: one whose callee keeps not
    // running so is made the evaluator's way from then on; an operation's
    // (operand_call) is given back to the evaluator's course, its function
    // refused as one (the program is decoded anew without it).
    [[gnu::noinline]] static bool frameless_miss(const CallPart& c) {
        if (++c.quick == quick_frameless + frameless_tries) {
            c.quick = 0;
            if (c.operand) detail::refuse_operand(*c.callable);
        }
        return false;
    }
    static constexpr int8_t quick_frameless = 1, frameless_tries = 32;

    // Whether a call part is one that a frameless run may make (frameless).
    // A set-word's store is the statement's (frameless_statement), a
    // `return` ends the run with its argument.
    static bool frameless_part(const CallPart& c) {
        return (c.quick == quick_frameless || c.returns) && c.wrap < 0 && c.method < 0;
    }

    // A call of a function whose body can show nothing, made without its
    // frames (frameless_call), its arguments straight into the cells where
    // the call would lay them out, and the set-word's store or the operator
    // after it as the evaluator makes them when nothing can go wrong.
    // Nothing could see the frames: the call changes nothing the program
    // rests on. False, nothing seen, when the call must be made (a depth
    // the evaluator's stacks could not take is its to report). `args` and
    // `left`: a call statement's quiet parts, computed. `below`: the cells
    // its course would push before the call's own (a conditional's native,
    // for its condition's call), whose frame, one more, the evaluator would
    // open too: the body's program holds where that course lays the values
    // out.
    template <Lay lay>
    [[gnu::noinline]] bool frameless(const CallPart& c, Cell& value, const Cell* args = nullptr,
                                     const Cell* left = nullptr, uint32_t below = 0) const {
        constexpr bool deep = lay == Lay::deep, operand = lay == Lay::operand;
        // (An operation's or method's call is alone, and names no refinements.)
        constexpr bool alone = operand || lay == Lay::method;
        bool given = (lay == Lay::statement || lay == Lay::method) && args;
        // (Given up by frameless_miss: the program is decoded anew without it.)
        if (operand && c.quick <= 0) return ready_ = false;
        if (operand && c.method >= 0 && !method(c)) return false;
        Cell* frame = stack::top() + (operand ? c.lift
                                              : 1 + below + uint32_t(!alone && c.has_set_word) +
                                                    uint32_t(!alone && c.has_left));
        if (!deep && (!(operand ? frame + c.shape.args + c.shape.refinement_cells + 4 < stack::detail::args_end
                                : call_room(c, below)) ||
                      frames::detail::frames_end - frames::detail::frames_top < 4 + below || collector::held_room() < 8))
            return operand ? false : frameless_miss(c);
        // A refinement's arguments go into the rest cells; an operation's
        // call in a plain argument (no refinement named) lays its frame
        // over them.
        if (!alone && c.uses) lay_rest(c, frame);
        for (uint32_t i = 0, n = c.shape.args + (alone ? 0 : c.more_args); i < n; ++i) {
            const CallArg& a = c.arg[i];
            Cell& to = frame[alone ? i : a.at];
            // Given: call_inputs computed the quiet ones and checked the words.
            if (given)
                to = a.kind == CallArg::quiet ? args[i] : *a.cell;
            else if (operand && a.kind == CallArg::quiet && a.count > 0)
                to = *a.cell;
            else if (!argument(a, to))
                return operand ? frameless_miss(c) : false;
            // (An integer!, the commonest, checked without the shape's
            // table, but for an operation's call, which does not note it.)
            uint32_t t = type_of(to);
            if (!operand && t == type_integer ? !a.takes_integer : !c.shape.accepts_type(i, t))
                return deep ? false : frameless_miss(c);
        }
        if (alone || !c.uses) lay_rest(c, frame);
        Cell computed;
        if (!given && !alone && c.has_left && !operations(c.left_first, c.left_count, c.left, computed)) return false;
        uint32_t count = c.shape.args + c.shape.refinement_cells;
        Cell out;
        // (A call within a frameless run is checked as a statement's.)
        if (!(deep && c.self ? frameless_self(*c.callable, frame, count, out)
                             : frameless_call<deep ? Lay::statement : lay>(*c.callable, frame, count, this, out)) ||
            (operand && type_of(out) == type_op) || (!alone && c.has_left && !answer(c.how, given ? *left : computed, out, out)) ||
            (lay == Lay::statement && c.has_set_word && !store_plainly(c.set_word, out)))
            return frameless_miss(c);
        c.quick = quick_frameless;
        value = out;
        // (Read after a call statement, never within a frameless run.)
        if (!deep && !operand) {
            call_kept_all_ = true;
            call_kept_words_ = false;
        }
        return true;
    }

    // A call part's argument as call_inputs computes it, straight into
    // `to` (an argument of one operation inline): false when it is not quiet,
    // or a word's value is one the evaluator would call or refuse.
    [[gnu::always_inline]] bool argument(const CallArg& a, Cell& to) const {
        if (a.kind == CallArg::quiet)
            return a.count == 1   ? apply(op_[a.first], to)
                   : a.count == 0 ? operations(a.first, a.count, a.cell, to)
                                  : operations_from(a.first, a.count, to);
        uint32_t t = type_of(*a.cell);
        if (a.kind == CallArg::word && (t == type_unset || t == type_op || callable_type(t))) return false;
        to = *a.cell;
        return true;
    }

    // The cells a frameless call lays out after its plain arguments (its
    // refinements and locals, the refinements its path names on), before
    // its refinements' arguments go to their cells among them.
    [[gnu::always_inline]] void lay_rest(const CallPart& c, Cell* frame) const {
        if (uint32_t n = c.shape.refinement_cells) {
            const Cell* rest = frameless_rest_[c.rest];
            Cell* to = frame + c.shape.args;
            for (uint32_t i = 0; i < n; ++i) to[i] = rest[i];
        }
    }

    // A branch `(f args) op (g args)` or `x op (f args) op (g args)`
    // (pair_statement_decode) made with both calls frameless, the
    // operators applied as fast_paths::answer applies them (`x op f`'s by the
    // last of f's left operations, whose right operand is a cell of the
    // program's own): true with its value; false, nothing seen, when
    // either call or the operator cannot be made so (the evaluator then
    // runs the branch from its start: what ran here showed nothing).
    template <Lay lay = Lay::statement>
    [[gnu::always_inline]] bool pair_frameless(const Statement& st, Cell& value) {
        const CallPart& f = call_[st.call];
        const CallPart& g = call_[st.pair];
        Cell a, b;
        if (f.quick <= 0 || g.quick <= 0 || !frameless<lay>(f, a)) return false;
        if (f.op) {
            const Op& lead = op_[f.left_first + f.left_count - 1];
            temp_[lead.right - temp_] = a;
            if (!operations_from(f.left_first, f.left_count, a)) return false;
        }
        return frameless<lay>(g, b) && fast_paths::answer(g.how, a, b, value);
    }

    // How a statement of run_frameless<Lay::deep> ran: not (it is not quiet
    // this time), or with its value, or with the body's (a `return`).
    enum class Ran : uint8_t { not_quiet, ran, returned };
    // A statement of run_frameless<Lay::deep>: a conditional's chosen branch
    // in its place.
    [[gnu::always_inline]] Ran frameless_statement(const Statement& statement, Cell& value) {
        const Statement* st = &statement;
        while (st->conditional) {
            const Statement* b;
            if (!chosen_branch<true>(*st, b, value)) return Ran::not_quiet;
            if (!b) return Ran::ran;
            st = b;
        }
        bool ran;
        if (st->pair >= 0) {
            ran = pair_frameless<Lay::deep>(*st, value);
        } else if (st->call < 0 && st->apart < 0) {
            ran = plain(*st, value);
        } else {
            const CallPart& c = call_[st->apart >= 0 ? st->apart : st->call];
            if (c.returns) [[unlikely]]
                return returned_value(c, value) ? Ran::returned : Ran::not_quiet;
            ran = c.quick > 0 && frameless<Lay::deep>(c, value);
            if (ran && c.has_set_word) store_whole(*st->slot, value);
        }
        return ran ? Ran::ran : Ran::not_quiet;
    }
    // The argument of a call of `return` (frameless_part), as its call
    // would take it.
    [[gnu::noinline]] bool returned_value(const CallPart& c, Cell& value) const {
        Cell v;
        if (!argument(c.arg[0], v) || !c.shape.accepts_type(0, type_of(v))) return false;
        value = v;
        return true;
    }

    // Where errors and traces say the code runs: cell `at` of the block
    // `node` (the body, or a branch).
    [[gnu::always_inline]] void mark_position(NodeId node, uint32_t at) const {
        position_cell = body_;
        position_cell.w2 = node;
        position_cell.w1 = at;
    }


    // Whether a method's field, found as bound_field finds it, still holds
    // the callable it held when decoded (which the call then calls); its
    // word, bound as field_at left it, names the call's frame. False: the
    // evaluator takes the call.
    [[gnu::always_inline]] bool method(const CallPart& c) const {
        const Load& l = load_[c.method];
        Cell field;
        const Cell* slot = field_at(l, type_path, field);
        if (!slot || std::memcmp(slot, c.callable, sizeof(Cell)) != 0) return false;
        c.word = *l.word;
        return true;
    }

    // The quiet parts of a call: its arguments' values (`args`, for those
    // computed) and its left operand's; false when one is not quiet, or a
    // word's value is one the evaluator would call or refuse.
    [[gnu::always_inline]] bool call_inputs(const CallPart& c, Cell* args, Cell& left) const {
        for (uint32_t i = 0; i < c.shape.args; ++i) {
            const CallArg& a = c.arg[i];
            if (a.kind == CallArg::quiet) {
                if (!operations(a.first, a.count, a.cell, args[i])) return false;
            } else if (a.kind == CallArg::word) {
                uint32_t t = type_of(*a.cell);
                if (t == type_unset || t == type_op || callable_type(t)) return false;
            }
        }
        return !c.has_left || operations(c.left_first, c.left_count, c.left, left);
    }

    // Whether the stack has room for the cells a call pushes, `extra` more
    // below them (a stack too short for them is the evaluator's to report).
    [[gnu::always_inline]] static bool call_room(const CallPart& c, uint32_t extra) {
        return stack::top() + extra + 4 + wrap_room + c.shape.args + c.shape.refinement_cells < stack::detail::args_end;
    }

    // Makes a call whose quiet parts call_inputs computed, with the frames
    // and cells of the evaluator's own course (position_cell set): its
    // value, or status_ telling how it ended.
    void run_call(const CallPart& c, const Cell* args, Cell left, Cell& value) {
        Cell* base = stack::top();
        Cell* p = base;
        Cell* left_at = nullptr;
        std::optional<collector::Held> op;  // the operator and its name, for its full call
        Cell* outer = nullptr;  // the primitive's copy, for a call that is its argument
        if (!c.alone) {
            if (c.has_set_word) {
                frames::push_frame_inline(c.set_word, frames::opener::interp_native);
                *p++ = c.set_word;
            }
            if (c.has_left) {
                left_at = p++;
                *left_at = left;
                stack::set_top(left_at);
                frames::push_frame_inline(c.op_word, frames::opener::interp_native);
                op.emplace(detail::unwrap_op(*c.op), c.op_word);
            }
            if (c.wrap >= 0) {
                const Wrap& w = wrap_[c.wrap];
                outer = p++;
                *outer = *w.prim;
                stack::set_top(p);
                detail::open_call_frame(*outer, w.word, w.shape);
            }
        }
        Cell* start = p++;
        *start = *c.callable;
        stack::set_top(p);
        detail::open_call_frame(*start, c.word, c.shape);
        // An action that is given no value through which code or words
        // can be reached, and that runs no block, changes nothing a later
        // statement rests on; given blocks besides, it may change only
        // their cells.
        uint64_t given = 0;  // the types of the arguments, one bit each
        for (uint32_t i = 0; i < c.shape.args; ++i) {
            const Cell& v = c.arg[i].kind == CallArg::quiet ? args[i] : *c.arg[i].cell;
            given |= type_bit(type_of(v));
            *p++ = v;
        }
        stack::set_top(p);
        call_kept_all_ = (given & reaching_types) == 0;
        call_kept_words_ = (given & reaching_types & ~cell_series_types) == 0;
        collector::safe_point();
        for (uint32_t i = 0; i < c.shape.args; ++i) {
            uint32_t t = type_of(stack::arg_base()[i]);
            if (!c.shape.accepts_type(i, t)) detail::raise_arg_type(*start, i, t);
        }
        // A function's body may run confined (run_function_decoded).
        status_ = detail::run_plain_call(*start, c.shape, this);
        if (status_ != Status::ok) return;
        if (c.alone) [[likely]] {
            value = start[1];
            stack::set_top(base);
            return;
        }
        if (outer) {
            if ((status_ = run_primitive(wrap_[c.wrap], outer)) != Status::ok) return;
            start = outer;
        }
        // The result takes the callable's place.
        *start = start[1];
        stack::set_top(start + 1);
        if (c.has_left) {
            Cell out;
            if (fast_paths::apply_in_place(c.how, left_at[0], left_at[1], out)) {
                left_at[0] = out;
                frames::frame_close();
            } else if ((status_ = detail::finish_operator((*op)[0], (*op)[1])) != Status::ok) {
                return;
            }
        }
        if (!c.has_set_word) {
            value = c.has_left ? *left_at : *start;
            stack::set_top(base);
            return;
        }
        // The store, as eval_set_word makes it.
        if (store_plainly(stack::arg_base()[0], stack::arg_base()[1])) {
            stack::set_result(stack::arg_base()[1]);
        } else if ((status_ = unwind::catch_status([] { word_t::set_from_args(); })) != Status::ok) {
            return;
        }
        frames::frame_close();
        value = *base;
        stack::set_top(base);
    }

    // The read-only primitive that a wrapped call is the argument of, its
    // frame open with its copy at `outer` and the call's value just above
    // the call's own copy, the next cell: the value takes the copy's place
    // as the primitive's argument, checked as its fetch checks it. When the
    // primitive answers from the value alone (as primitive() takes it), its
    // frame closes with the answer as the call's would; else it runs as
    // run_plain_call runs it. A function whose body is one primitive's call
    // (`call` that primitive's, as decoded) is answered as that primitive's
    // call while the function's body and the primitive's word hold what
    // they held when decoded (the wrapped call may have run anything: no
    // kept code was written, the guards hold).
    [[gnu::noinline]] Status run_primitive(const Wrap& w, Cell* outer) {
        Cell* arg = outer + 1;
        *arg = arg[1];
        stack::set_top(arg + 1);
        uint32_t t = type_of(*arg);
        if (!w.shape.accepts_type(0, t)) detail::raise_arg_type(*outer, 0, t);
        const Cell* from[pure::max_primitive_args] = {arg};
        if (w.shape.function) [[unlikely]] {
            // The wrapped call may have collected: the guards' cells are read
            // only where nothing moved.
            if (moved() || memory::kept_code_writes() != code_writes_ || !guards_hold())
                return detail::run_plain_call(*outer, w.shape);
            const Cell& block = *memory::cell_at(outer->w3, function_t::record::body);
            const Cell* cells = memory::cell_at(block.w2, block.w1 + 1);
            // Each of the primitive's arguments: the function's own, or a number
            // standing in the body (see primitive_bodied).
            for (uint32_t i = 0; i < w.call.args; ++i) {
                const Cell& a = cells[i];
                from[i] = type_of(a) == type_word && a.w1 == outer->w1 && a.w3 == 0 ? arg : &a;
            }
        }
        Cell answer;
        if (!answered(w.call, from, answer)) return detail::run_plain_call(*outer, w.shape);
        *arg = answer;
        if (w.shape.function)
            frames::frame_close_function();
        else
            frames::frame_close();
        return Status::ok;
    }

    // A conditional of the body that calls, as the native's call takes it:
    // its condition quiet, or a call no frame could see (false, nothing
    // done, when it is not, or is of a type the native refuses); the
    // chosen branch's statement decoded, or run by the evaluator in the
    // native's frame (as the native runs it) when it does not decode or is
    // not quiet this time. True with its value, status_ telling how the
    // branch's run ended.
    [[gnu::noinline]] bool branch_statement(const Statement& st, Cell& value) {
        Cell condition;
        if (!(st.test_call >= 0 ? call_statement<true>(st, condition) : expression(st, condition)) ||
            !st.form.accepts(type_of(condition)))
            return false;
        bool truth = !logic_t::falsy(condition);
        uint32_t chosen = st.form.either && !truth ? 1 : 0;
        call_kept_all_ = call_kept_words_ = true;
        if (!st.form.either && truth != st.form.runs_when) {
            value = none_t::value;
            return true;
        }
        const Statement* b = nullptr;
        if (!st.block_branches) {
            b = &st + 1;
            if (chosen) b = statement_ + b->next;
            // A quiet branch needs no frame: none could see it.
            if (b->call < 0 && (b->conditional ? conditional<true>(*b, value) : plain<true>(*b, value))) return true;
        }
        // The native and its frame, as its call pushes and opens them at
        // the conditional's position, then its condition's value and its
        // branches, as its call fetches them: a call in the branch lies
        // where the evaluator's would, and a recursion through it runs out
        // of stack at the same depth.
        PositionSave save;
        mark_position(st.block, st.at);
        Cell* start = stack::push_copy(*st.native);
        frames::push_frame(*memory::cell_at(st.block, st.at), frames::opener::interp_native);
        stack::push_copy(condition);
        Cell* to = stack::top();
        if (to + st.form.branches >= stack::detail::args_end) [[unlikely]] stack::detail::overflow();
        const Cell* from = memory::cell_at(st.block, st.branch_at);
        to[0] = from[0];
        if (st.form.either) to[1] = from[1];
        stack::set_top(to + st.form.branches);
        bool done = b && b->call >= 0 && (b->pair >= 0 ? pair_frameless(*b, value) : call_statement(*b, value));
        if (done && status_ != Status::ok) return true;
        if (!done) {
            Cell branch = *memory::cell_at(st.block, st.branch_at + chosen);
            if ((status_ = eval_block(frames::markers().body, branch, true)) != Status::ok) return true;
            value = *stack::arg_base();
            call_kept_all_ = call_kept_words_ = false;
        }
        frames::frame_close();
        stack::set_top(start);
        return true;
    }

    // A call of `find` for a char! in a text, as the action's entry answers
    // it: it can neither fail nor run anything, so no frame of the full
    // course could ever be seen, and the call is done here. False, nothing
    // done, for other values.
    [[gnu::always_inline]] bool quiet_find(const CallPart& c, const Cell* args, Cell& value) {
        const Cell& series = c.arg[0].kind == CallArg::quiet ? args[0] : *c.arg[0].cell;
        const Cell& key = c.arg[1].kind == CallArg::quiet ? args[1] : *c.arg[1].cell;
        uint32_t t = type_of(series);
        if (type_of(key) != type_char || !series_t::text_family_q(t) || !c.shape.accepts_type(0, t)) return false;
        value = series;
        string_t::find_code_point(&value, key.w2, true, false, false);
        return true;
    }

    // After a call statement: whether the statements decoded after it may
    // still run decoded (no trace, no interrupt, nothing they rest on
    // changed). When not, the program is decoded again on the next step.
    bool still_valid_after_call() {
        if (!traced_run(body_) && !interrupt::requested() && memory::layout_epoch() == epoch_ &&
            still_valid_after_runs(block_runs))
            return true;
        ready_ = false;
        return false;
    }

    // Whether what the program rests on still holds after a call statement
    // that ran (call_step). While no block ran and nothing moved, with no
    // trace or interrupt asked for, it holds at once when the call was
    // given nothing that reaches code or words (kept_all), and by its
    // code alone when it was given blocks besides (kept_words) or the
    // program's calls of functions run confined: such a program guards no
    // object's field, so what a call given objects changes there, or a
    // body run confined changes, is nothing it rests on (a call that
    // stores into a word counts as a block run). Else by the full check.
    [[gnu::always_inline]] bool holds_after_call() {
        bool quiet = block_runs == runs_ && memory::layout_epoch() == epoch_ && !tracing && !interrupt::requested();
        return (quiet && (call_kept_all_ || ((call_kept_words_ || confines_) && code_unchanged()))) ||
               still_valid_after_call();
    }

    // A branch block holding exactly one statement.
    bool branch(Bindings& run, const Cell& block, Level level) {
        QuietCode code = quiet_code(block.w2, UINT32_MAX);
        uint32_t pos = block.w1;
        return pos < code.end && keep(block.w2, code) && statement(run, code, pos, level, block.w2) && pos == code.end;
    }

    // A quiet expression, as operations that compute it: answers the cell
    // that will hold the expression's value, or null.
    // The operations of a statement run in the order emitted; nothing they
    // read changes while a statement runs, so reading a paren's operands
    // before its left neighbour's answer is computed changes nothing.
    // `guard_end`: the word that ends it, if one does, is guarded (else
    // another argument of a call follows: see argument()).
    const Cell* expression(Bindings& run, const Cell* cells, uint32_t end, uint32_t& pos, uint32_t nesting,
                           bool guard_end = true) {
        // The right operands' cells lie one above the left one's.
        uint8_t depth = op_depth_;
        struct Restore {
            uint8_t& at;
            uint8_t depth;
            ~Restore() { at = depth; }
        } restore{op_depth_, depth};
        const Cell* left = operand(run, cells, end, pos, nesting);
        if (!left) return nullptr;
        if (depth != unknown_depth) op_depth_ = depth + 1;
        // A word holding none is an operand only beside an operator.
        const Cell* lone = left == none_word_ ? left : nullptr;
        while (pos < end) {
            const Cell& name = cells[pos];
            if (type_of(name) != type_word) break;
            const Cell* op = run.value_of(name);
            if (!op || type_of(*op) != type_op) {
                if (guard_end && !terminator(run, QuietCode{cells, end}, pos)) return nullptr;
                break;
            }
            fast_paths::InPlace how = fast_paths::op_kind(*op);
            if (how.kind == fast_paths::InPlace::none || ++pos >= end || !guard(name, op, true)) return nullptr;
            const Cell* right = operand(run, cells, end, pos, nesting);
            if (!right || ops_ == max_ops || temps_ == max_ops) return nullptr;
            Cell* out = &temp_[temps_++];
            op_[ops_++] = Op{left, right, out, how, integer_kind(how), false};
            left = out;
        }
        return left == lone ? nullptr : left;
    }

    const Cell* operand(Bindings& run, const Cell* cells, uint32_t end, uint32_t& pos, uint32_t nesting) {
        const Cell* v = cells + pos++;
        uint32_t t = type_of(*v);
        if (t == type_paren) return inner_expression(run, *v, nesting);
        if (t == type_word) {
            note_context(*v);
            const Cell* held = run.value_of(*v);
            if (!held) return nullptr;
            if (type_of(*held) == type_none) {
                // A function's local before its first store, most often:
                // the operation checks what it holds at every step.
                none_word_ = held;
                return held;
            }
            if (keep_code_ && callable_type(type_of(*held))) {
                detail::ConditionalForm form;
                if (type_of(*held) == type_native && detail::conditional_form(*held, form))
                    return choice_operand(run, cells, end, pos, nesting, *v, held, form);
                return call_operand(run, cells, end, pos, nesting, *v, held);
            }
            v = held;
            t = type_of(*v);
        } else if (t == type_path && keep_code_) {
            // A method's call, or an object's field holding a number, read
            // again at every step (in a loop body: see has_calls).
            const Cell* head = nullptr;
            const Cell* held = method_at(run, *v, &head);
            if (held && type_of(*held) == type_function)
                return call_operand(run, cells, end, pos, nesting, *v, held, head);
            return held && number_type(type_of(*held)) ? field_operation(*v, head, op_load) : nullptr;
        }
        return number_type(t) ? v : nullptr;
    }

    // A branch holding one value that evaluates to itself (a string, a
    // block...) but a number (an operand of a quiet expression): an
    // operation reading it from the code (kept) at every step (a PrimOp
    // with neither callable nor branches: see choose), the cell that will
    // hold it; null, nothing added, otherwise.
    const Cell* literal(QuietCode code, uint32_t& pos) {
        uint32_t t = type_of(code.cells[pos]);
        if (pos + 1 != code.end || !self_evaluating(t) || number_type(t) || ops_ == max_ops || temps_ == max_ops ||
            prims_ == max_prims)
            return nullptr;
        Cell* out;
        PrimOp& p = prim_op(out);
        p.call.args = 1;  // for rebase: the cell it reads
        p.args[0] = code.cells + pos;
        ++pos;
        return out;
    }

    // The value of a paren or block holding exactly one quiet expression.
    const Cell* inner_expression(Bindings& run, const Cell& block, uint32_t nesting) {
        if (nesting >= quiet_nesting) return nullptr;
        QuietCode inner = quiet_code(block.w2, UINT32_MAX);
        uint32_t at = block.w1;
        if (at >= inner.end || !keep(block.w2, inner)) return nullptr;
        const Cell* value = expression(run, inner.cells, inner.end, at, nesting + 1);
        return at == inner.end ? value : nullptr;
    }

    // `if`, `unless` or `either` as an operand (the word `word` before
    // `pos` holding the native, guarded), over a quiet condition or a
    // word holding a logic!, its branches literal blocks of one quiet
    // expression each that reads no field and calls nothing: an operation
    // choosing one of the branches' values (see choose()), the cell that
    // will hold it, or null. Nothing a branch computes can be seen, so
    // both are computed with the condition, in order.
    const Cell* choice_operand(Bindings& run, const Cell* cells, uint32_t end, uint32_t& pos, uint32_t nesting,
                               const Cell& word, const Cell* native, const detail::ConditionalForm& form) {
        if (prims_ == max_prims || pos >= end || !guard(word, native, true)) return nullptr;
        op_depth_ = unknown_depth;  // the native's frame lies between
        // The condition, as a call's argument: a word holding a logic! (or
        // any value, which choose checks at every step) stands alone
        // before the branches.
        const Cell* args[max_op_args] = {argument(run, cells, end, pos, nesting, true)};
        if (!args[0] || !detail::literal_branches(form, QuietCode{cells, end}, pos)) return nullptr;
        uint32_t loads = loads_, prims = prims_, branch_ops = ops_;
        for (uint32_t k = 0; k < form.branches; ++k)
            if (!(args[1 + k] = inner_expression(run, cells[pos++], nesting))) return nullptr;
        mark_branches(branch_ops);
        if (loads_ != loads || prims_ != prims || !terminator(run, QuietCode{cells, end}, pos) || ops_ == max_ops ||
            temps_ == max_ops)
            return nullptr;
        Cell* out;
        PrimOp& p = prim_op(out);
        p.call.args = 3;  // for rebase: the cells it reads
        p.form = form;
        std::copy(args, args + 3, p.args);
        return out;
    }

    // A new operation of no operator (a call, a choice), answering into
    // `out`: the caller says what it reads.
    Op& answer_op(OpKind kind, Cell* out) {
        Op& o = op_[ops_++];
        o.right = nullptr;
        o.out = out;
        o.how = fast_paths::InPlace{fast_paths::InPlace::none, 0};
        o.kind = kind;
        o.branch = false;
        return o;
    }
    // A new operation reading through a PrimOp of its own (a primitive's
    // call, a choice, a literal), answering
    // into a new cell (`out`): the PrimOp, empty, for the caller to fill.
    // The caller has checked for room.
    PrimOp& prim_op(Cell*& out) {
        out = &temp_[temps_++];
        PrimOp& p = prim_[prims_++];
        p = PrimOp{};
        answer_op(op_primitive, out).prim = &p;
        return p;
    }

    // A call of a read-only primitive, or of a function whose body is one
    // primitive's call (primitive_body), the word `word` before `pos` holding it, with
    // its arguments, as an operation (see primitive()): the cell that will
    // hold its answer, or null. The word is guarded: a callable redefined
    // is no longer called here. A function of another body is called as
    // an operation of its own (operand_call_decode), and so is a method,
    // the path `object/field` in `word` with `head` (the head word's value
    // cell).
    const Cell* call_operand(Bindings& run, const Cell* cells, uint32_t end, uint32_t& pos, uint32_t nesting,
                             const Cell& word, const Cell* held, const Cell* head = nullptr) {
        pure::PrimitiveCall call;
        PrimitiveBody body;
        if (prims_ == max_prims) return nullptr;
        if (head || !primitive_body(run, *held, call, body))
            return type_of(*held) == type_function ? operand_call_decode(run, QuietCode{cells, end}, pos, word, held, head)
                                                   : nullptr;
        if (!guard(word, held, true)) return nullptr;
        const Cell* args[max_op_args] = {};
        op_depth_ = unknown_depth;  // the primitive's frame lies between
        for (uint32_t i = 0; i < body.args; ++i)
            if (pos >= end || !(args[i] = argument(run, cells, end, pos, nesting, i + 1 < body.args))) return nullptr;
        if (ops_ == max_ops || temps_ == max_ops) return nullptr;
        Cell* out;
        PrimOp& p = prim_op(out);
        p.call = call;
        // The primitive's arguments: the call's, or values of the function's code.
        for (uint32_t i = 0; i < call.args; ++i) p.args[i] = body.from[i] >= 0 ? args[body.from[i]] : body.fixed[i];
        return out;
    }

    // A call of a function! (held by `word`, before `pos`) whose body's
    // program runs without a frame (frameless_call), as an operation: the
    // cell that will hold its answer, or null. The operations computing
    // its arguments come before it; the call lays them out where the
    // evaluator's would lie, which is known for an operand of a statement
    // of the body's own (op_depth_). A recursion's call is not one (its
    // depths run programs of their own), nor a function whose calls
    // cannot run so (frameless_operand).
    // With `head` (its value cell), `word` is a path `object/field`, a
    // method's call: the field is found again at every step (a Load, as a
    // method's call statement finds it) and must hold the same function.
    // Its frame goes above the top where the depth is not known: where it
    // does not lie as the evaluator's would, the body's program does not
    // hold there, and the evaluator makes the call.
    const Cell* operand_call_decode(Bindings& run, QuietCode code, uint32_t& pos, const Cell& word, const Cell* held,
                                    const Cell* head) {
        uint8_t depth = op_depth_ == unknown_depth && head ? 0 : op_depth_;
        if (depth >= 7 || calls_ == max_calls || ops_ == max_ops || temps_ == max_ops ||
            !detail::frameless_operand(*held))
            return nullptr;
        const Cell& body = *memory::cell_at(held->w3, function_t::record::body);
        if (body.w2 == body_.w2 && body.w1 == body_.w1) return nullptr;
        CallPart& c = new_call(calls_, body_.w2);
        Callee k{head ? Callee::method : Callee::word, held, head, {}};
        if (!(head ? detail::call_shape(*held, k.shape, true) : callee_at(run, word, k)) || !take_callee(word, k, c))
            return nullptr;
        if (!c.shape.function || !frameless_rest(*held, c)) return nullptr;
        c.quick = quick_frameless;
        c.alone = true;
        c.operand = true;
        c.lift = uint8_t(depth + 1);  // the callable's copy, then the frame
        op_depth_ = unknown_depth;
        if (!arguments(run, code, pos, c.arg, c.shape.args, false)) return nullptr;
        ++calls_;
        Cell* out = &temp_[temps_++];
        answer_op(op_call, out).call = &c;
        return out;
    }

    // A read-only primitive, or a function! whose body is one call of one
    // (a word holding it, guarded) over the function's own arguments and
    // numbers standing in its code, each argument used (`first: func [s]
    // [pick s 1]`): its call is that primitive's, as an operation, the
    // types each argument takes those both the function and the primitive
    // accept (a value either refuses is the evaluator's, to raise its
    // error). Nothing tells the two calls apart but the function's frame,
    // which nothing the primitive does could see. `call` for the
    // primitive, `body` how its arguments are found; false, for another
    // callable.
    struct PrimitiveBody {
        uint32_t args;  // the callable's
        int8_t from[pure::max_primitive_args];  // the callable's argument each takes, or -1: `fixed`
        const Cell* fixed[pure::max_primitive_args];
    };
    bool primitive_body(Bindings& run, const Cell& fn, pure::PrimitiveCall& call, PrimitiveBody& body) {
        if (!primitive_bodied(run, fn, call, body)) return false;
        if (type_of(fn) != type_function) return true;
        const Cell& block = *memory::cell_at(fn.w3, function_t::record::body);
        const Cell& word = *memory::cell_at(block.w2, block.w1);  // the primitive's
        return keep(block.w2, quiet_code(block.w2, UINT32_MAX)) && guard(word, run.value_of(word), true);
    }
    // primitive_body's look at the callable, nothing kept.
    static bool primitive_bodied(Bindings& run, const Cell& fn, pure::PrimitiveCall& call, PrimitiveBody& body) {
        if (type_of(fn) != type_function) {
            if (!pure::primitive_call(fn, call)) return false;
            body.args = call.args;  // the primitive's own, in order
            for (uint32_t i = 0; i < call.args; ++i) body.from[i] = int8_t(i);
            return true;
        }
        detail::CallShape shape;
        const Cell& block = *memory::cell_at(fn.w3, function_t::record::body);
        if (type_of(block) != type_block || !detail::call_shape(fn, shape, true) ||
            shape.args > max_op_args)
            return false;
        QuietCode code = quiet_code(block.w2, UINT32_MAX);
        uint32_t pos = block.w1;
        if (pos >= code.end || type_of(code.cells[pos]) != type_word) return false;
        const Cell* prim = run.value_of(code.cells[pos]);
        if (!prim || !pure::primitive_call(*prim, call) || pos + 1 + call.args != code.end) return false;
        uint32_t used = 0;
        for (uint32_t i = 0; i < call.args; ++i) {
            const Cell& a = code.cells[pos + 1 + i];
            uint32_t t = type_of(a);
            body.from[i] = -1;
            body.fixed[i] = nullptr;
            if (t == type_word && a.w1 == fn.w1 && a.w3 < shape.args) {
                body.from[i] = int8_t(a.w3);
                used |= 1u << a.w3;
                for (uint32_t w = 0; w < 2; ++w) call.accepts[i][w] &= shape.accepts[a.w3][w];
            } else if (number_type(t) && (call.accepts[i][t >> 6] >> (t & 63) & 1)) {
                body.fixed[i] = &a;
            } else {
                return false;
            }
        }
        body.args = shape.args;
        return used == (1u << shape.args) - 1;
    }

    // An argument of a primitive's or function's call: a quiet expression,
    // or a value that is neither a number nor called standing alone: a
    // word's, checked at every step as the call checks it, an object's
    // field by path `object/field` (a series, an object...), read at every
    // step (op_field), or one standing in the code.
    // `more`: another argument follows, so a word after this one is that
    // argument's, whose value the step checks not to be an operator; it
    // needs no guard (nor could a loop's word take one).
    const Cell* argument(Bindings& run, const Cell* cells, uint32_t end, uint32_t& pos, uint32_t nesting,
                         bool more) {
        const Cell& c = cells[pos];
        uint32_t t = type_of(c);
        const Cell* head = nullptr;
        const Cell* held = t == type_word ? run.value_of(c) : t == type_path ? method_at(run, c, &head) : &c;
        bool alone = held && (held == &c ? self_evaluating(t) : held_value(type_of(*held))) &&
                     !number_type(type_of(*held));
        if (!alone) return expression(run, cells, end, pos, nesting, !more);
        ++pos;
        if (!more && !terminator(run, QuietCode{cells, end}, pos)) return nullptr;
        if (t == type_path) return field_operation(c, head, op_field);
        if (t == type_word) note_context(c);
        return held;
    }

    // An operation of kind `kind` (op_load, op_field) reading the field
    // of the path `path` at every step (`head`: its head word's value
    // cell), the cell that will hold it; null, nothing added, without room.
    const Cell* field_operation(const Cell& path, const Cell* head, OpKind kind) {
        if (temps_ == max_ops || ops_ == max_ops || !add_load(path, head)) return nullptr;
        Cell* out = &temp_[temps_++];
        answer_op(kind, out).load = &load_[loads_ - 1];
        return out;
    }

    // Adds a Load of the path `path` whose head word's value cell is `held`
    // (`method`: the callable its field holds, for a method's call).
    // Its path's cells are kept as a region.
    bool add_load(const Cell& path, const Cell* held, const Cell* method = nullptr) {
        if (loads_ == max_loads || seens_ == max_loads || !keep(path.w2, QuietCode{nullptr, path.w1 + 2}))
            return false;
        Cell* head = memory::cell_at(path.w2, path.w1);
        note_context(head[0]);
        uint32_t seen = 0;
        while (seen < seens_ && seen_[seen].held != held) ++seen;
        if (seen == seens_) seen_[seens_++] = Seen{held, no_node, 0, nullptr, nullptr};
        if (method) callee_[loads_] = *method;
        load_[loads_++] = Load{path, head[0], held, head + 1, head[1].w2, seen_ + seen};
        return true;
    }

    // What ends an expression, or follows a conditional's branches (checked
    // as literal_branches checks it): no word holding an operator, on later
    // steps too.
    bool terminator(Bindings& run, QuietCode code, uint32_t pos) {
        if (pos >= code.end || type_of(code.cells[pos]) != type_word) return true;
        const Cell* value = run.value_of(code.cells[pos]);
        if (!value) return true;  // unbound: the kept code keeps it so
        return type_of(*value) != type_op && guard(code.cells[pos], value, false);
    }

    // Guards a word's value cell, and notes the word's context. Within one
    // run of a while or until loop the guards are never compared (nothing
    // runs there but the loop's own statements), but no set-word may store
    // into one, and no set-path either: a set-path is decoded only while no
    // guarded word is an object's field (nor a global word: see plain()).
    bool guard(const Cell& word, const Cell* cell, bool exact) {
        note_context(word);
        for (uint32_t k = 0; k < guards_; ++k)
            if (guard_[k].cell == cell && guard_[k].exact == exact) return true;
        if (guards_ == max_guards) return false;
        // The exact guards come first (still_valid_after_runs compares them
        // apart): a new one takes the first other guard's place, that one
        // moving to the end.
        uint32_t at = guards_++;
        if (exact) {
            guard_[at] = guard_[exact_guards_];
            at = exact_guards_++;
        }
        guard_[at] = Guard{cell, *cell, exact, word.w1};
        return true;
    }

    // Keeps the version of a block whose cells are read, up to `code.end`
    // (its length).
    bool keep(NodeId node, QuietCode code) {
        if (!keep_code_) return true;
        if (regions_ == max_regions) return false;
        region_[regions_++] = Region{node, code.end * memory::cell_width, memory::series_version(node)};
        memory::keep_code(memory::buffer_of(node));
        return true;
    }

    // Remembers where the values of a word's context start (the global
    // context's are checked apart).
    void note_context(const Cell& word) {
        if (!keep_code_ || !word.w1 || word.w1 == context_t::global_context) return;
        for (uint32_t k = 0; k < contexts_; ++k)
            if (context_[k].node == word.w1) return;
        if (contexts_ == max_small) {
            overflow_ = true;
            return;
        }
        context_[contexts_++] = Context{word.w1, context_t::values_base(word.w1)};
    }

    // No loop word is guarded: the loop native sets them between steps
    // without running code. A counter (`counter`: the loop sets integers)
    // may be guarded not to hold an operator.
    bool loop_words_spare_guards(const Cell* words, bool counter) const {
        if (!words) return true;
        const Cell* first = words;
        uint32_t count = 1;
        if (type_of(*words) == type_block) {
            QuietCode code = quiet_code(words->w2, UINT32_MAX);
            if (words->w1 >= code.end) return true;
            first = code.cells + words->w1;
            count = code.end - words->w1;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const Cell* slot = type_of(first[i]) == type_word ? detail::word_value_fast(first[i]) : nullptr;
            for (uint32_t g = 0; slot && g < guards_; ++g)
                if (guard_[g].cell == slot && (guard_[g].exact || !counter)) return false;
        }
        return true;
    }

    // No set-word of the program stores into a guarded cell, but for a
    // quiet statement's or a call statement's run apart into one that must
    // only not hold an operator: a quiet one stores a number, or a
    // primitive's answer, which is never one; one run apart the evaluator
    // runs, storing fully.
    bool stores_spare_guards() const {
        for (uint32_t k = 0; k < statements_; ++k) {
            const Statement& st = statement_[k];
            for (uint32_t g = 0; g < guards_; ++g)
                if (st.slot && st.slot == guard_[g].cell && (guard_[g].exact || st.call >= 0)) return false;
        }
        return true;
    }

    mutable bool ready_ = false;  // an operation may give the program up (frameless_miss)
    bool keep_code_ = false;
    bool conditionals_ = false;
    bool overflow_ = false;
    bool set_paths_ = false;
    bool by_run_calls_ = false;  // see has_calls
    bool field_frameless_ = false;  // run_frameless<Lay::method> may run it
    uint32_t ops_ = 0, statements_ = 0, temps_ = 0, loads_ = 0;
    uint32_t regions_ = 0, guards_ = 0, contexts_ = 0;
    uint32_t exact_guards_ = 0;  // the first guards, those that are exact
    uint32_t part_end_[2] = {0, 0};
    uint32_t epoch_ = 0;
    uint32_t runs_ = 0;  // block runs when the code was last compared
    uint64_t code_writes_ = 0;  // memory::kept_code_writes when it was
    Cell* globals_ = nullptr;
    Cell body_{};
    uint64_t version_ = 0;
    uint32_t body_end_ = 0;          // the body's tail when decoded
    bool walks_ = false;             // a statement is a walk step
    // Every call of the program is one that frameless may make, alone or
    // after an operator's left operand, and nothing else in it shows
    // anything: a frameless call may run it (run_frameless<Lay::deep>).
    bool frameless_calls_ = false;
    bool operand_calls_ = false;     // an operation calls a function (operand_call)
    // The cells that the evaluator has pushed for the statement when the
    // expression being decoded starts (see operand_call_decode), or
    // unknown_depth.
    uint8_t op_depth_ = unknown_depth;
    static constexpr uint8_t unknown_depth = 0xFF;
    // Where run_frameless last checked it in full, and when: in which
    // frameless run (frameless_deeper's count) for `deep`, or at which
    // marks (block_runs + loop_starts); for which lay; whether a guard
    // that the check must compare again lies in the frame (an exact one,
    // or for `operand` and `method` any).
    Cell* checked_frame_ = nullptr;
    // The program of the body's next depth, as frameless_self last found
    // it in the frameless run under way, or null (forgotten where the run
    // is checked). A depth's program runs at that depth alone, and within
    // one run no program is decoded or given up: what was found holds for
    // the rest of the run. With it, the count of the body's runs under way
    // (its entry's depth), which each depth's run raises.
    mutable QuietProgram* deeper_ = nullptr;
    mutable uint32_t* deeper_depth_ = nullptr;
    uint32_t checked_tree_ = 0;
    bool exact_guard_in_frame_ = false;
    Lay checked_lay_ = Lay::statement;
    // Confined runs (note_confinement), in the room the fields above leave.
    bool fields_ = false;            // a guard is an object's field
    bool confines_ = false;          // see confines
    // Call statements (loop bodies only).
    mutable bool call_kept_all_ = false;  // the last call statement changed nothing the program rests on
    mutable bool call_kept_words_ = false;  // it changed at most the cells of blocks it was given
    bool handover_ = false;       // the step hands over after a call statement, at handover_at_
    uint32_t handover_at_ = 0;
    Status status_ = Status::ok;
    uint32_t calls_ = 0;
    // (Here, before the operations: where op_ starts in the program shapes
    // the code compiled for frameless<Lay::deep>, which reads them.)
    uint32_t seens_ = 0, prims_ = 0;
    const Cell* none_word_ = nullptr;  // the value cell of the last operand word found holding none
    // The arrays of parts with default values (operations, statements,
    // primitives' and functions' calls) are left unfilled when a program is
    // made: each element is made whole where it is added (answer_op,
    // statement, prim_op, new_call, ...), and a while or until loop makes
    // one of its own at every start.
    union {
        Op op_[max_ops];
    };
    union {
        Statement statement_[max_statements + 1];
    };
    Cell temp_[max_ops];
    Region region_[max_regions];
    Guard guard_[max_guards];
    Context context_[max_small];
    Load load_[max_loads];
    Cell callee_[max_loads];  // for a method's Load, the callable its field held
    mutable Seen seen_[max_loads];
    union {
        PrimOp prim_[max_prims];
    };
    union {
        CallPart call_[max_calls];
    };
    union {
        Wrap wrap_[max_calls];  // by the index of the call part
    };
    static constexpr uint32_t max_frameless_rest = 6;
    Cell frameless_rest_[max_calls][max_frameless_rest];  // by the index of the call part: see frameless_rest
    // Confined runs (note_confinement).
    // Kept small: the program is large already, and a loop's is made on
    // the stack (quiet_loop).
    static_assert(max_guards <= 16);
    uint16_t local_guards_ = 0;  // the guards outside the global context, one bit each (note_confinement)
    bool confinable_ = false;    // see confinable
    bool caller_noted_ = false;  // caller_'s set-words spare the guards (entry_check)
    // block_runs + loop_starts at entered's last full check: both only
    // grow, so the sum changes when either does.
    uint32_t entry_marks_ = 0;
    const QuietProgram* caller_ = nullptr;  // the caller then
};

}  // namespace detail

namespace {

Status run_statement(const Cell& block, uint32_t& pos, Cell& value);

// ---- Function bodies run decoded -----------------------------------------------
// A function's body runs as a loop's body does, by a program decoded once
// and checked at each call. Every call writes new values into the
// function's cells, so it counts as a block run: the guards are compared.
// A call made by a call statement of a loop's program, of a body that
// stores only into its call's cells, runs confined instead
// (run_body_decoded): no block run, and at its next call only what a call
// changes is compared.
// The bodies' runs are kept in a small table by the body's node and index.
// A program's operands address the cells of the call it runs for, so a
// recursion runs a program of its own at each depth: the run of depth d
// finds its call's cells where the last run of that depth found them (a
// recursion started from the same place lays its frames out alike), and
// only a depth whose frame lies elsewhere moves its program (rebase).
// Depths past the last take the evaluator's course. An entry with a run
// under way is never taken for another body.
// A loop's body keeps its program in the table too, between the loops
// that run it (an inner loop runs anew at every step of the outer one),
// with the body's write version, so that a body changed since is decoded
// anew. A body that did not decode is marked so in its series instead
// (memory::undecoded): it is not tried again until its code changes. A
// loop takes its body's program out while it runs (a loop of the same
// body inside it decodes its own) and puts it back when it ends.

constexpr uint32_t body_depths = 32;

// An entry is plain data, moved to another as it stands (take_body_slot).
struct BodySlot {
    NodeId node = 0;
    uint32_t index = 0;
    uint32_t depth = 0;                    // runs of the body under way
    QuietBody* runs = nullptr;             // by depth, body_depths of them
    detail::QuietProgram* kept = nullptr;  // a loop's program of the body, between loops
    bool no_operand = false;               // see detail::refuse_operand
    // For a while or until loop's test, its starts since its statements did
    // not decode, plus one, or 0 (see refused): a loop started again over the same code
    // hands its steps back at once, as decoding would most likely fail the
    // same way (its words may hold numbers later, or its code may change:
    // it is tried again now and then). Decoding fills a large program, and a
    // loop that is not quiet may be started at every step of another.
    uint32_t refused = 0;

    // Takes the entry for another body.
    void take(const Cell& body) {
        delete[] runs;
        delete kept;
        *this = BodySlot{body.w2, body.w1};
        runs = new QuietBody[body_depths];
        for (uint32_t i = 0; i < body_depths; ++i) runs[i].reset(true);
    }
};
constexpr uint32_t body_slot_count = 256;  // a power of two
constexpr uint32_t body_probes = 4;
BodySlot body_slots[body_slot_count];

// Where a body's entry is looked for first.
[[gnu::always_inline]] inline uint32_t body_slot_hash(const Cell& body) { return (body.w2 * 2654435761u) >> 24; }

// A collection renumbers the bodies' nodes under the table. An entry with
// runs under way goes on counting its body's depths under the new number
// (else a recursion would start a fresh count of decoded depths at every
// collection, and run decoded, each depth's run taking more of the machine
// stack, as deep as the stacks go), from where it stands: the runs hold it.
// A body missing from its own entries is looked for among the busy ones
// before it takes another (take_body_slot).

// The collector's hook, run in each cycle once nodes are renumbered.
void follow_renumbered_bodies() {
    for (BodySlot& s : body_slots)
        if (s.depth) s.node = collector::forward_node(s.node);
    // An idle entry left under the number a busy body now has (one of a
    // body since freed) may come first in the look-up, and would start the
    // count afresh: wherever it stands, the busy entry is the body's.
    for (const BodySlot& busy : body_slots) {
        if (!busy.depth) continue;
        for (BodySlot& s : body_slots)
            if (!s.depth && s.node == busy.node && s.index == busy.index) s.node = 0;
    }
}

// A body's entry is one of body_probes entries from where it is looked for
// first (body_slot_hash), and every look-up goes through them all; but the
// courses past the first entry are slower, so a body new to the table
// takes the first one whenever no run is under way there.

// The entry of a body, looked for past the one where it is looked for
// first; with `take`, taken for it when it has none (an empty entry first,
// the one it held moving there). Null when it has none, or with `take`
// when every entry it could take is busy.
template <bool take>
[[gnu::noinline]] BodySlot* take_body_slot(const Cell& body, uint32_t h) {
    BodySlot* free = nullptr;
    for (uint32_t i = 0; i < body_probes; ++i) {
        BodySlot& s = body_slots[(h + i) % body_slot_count];
        if (s.node == body.w2 && s.index == body.w1) return &s;
        if (!s.depth && (!free || (free->node && !s.node))) free = &s;
    }
    if (!take) return nullptr;
    for (BodySlot& s : body_slots)
        if (s.depth && s.node == body.w2 && s.index == body.w1) return &s;
    if (!free) return nullptr;
    free->take(body);
    // (Bodies met long ago, or renumbered since by a collection, linger
    // in the entries where newer ones are looked for first.)
    if (BodySlot& first = body_slots[h]; free != &first && !first.depth) {
        std::swap(first, *free);
        return &first;
    }
    return free;
}
template <bool take = true>
[[gnu::always_inline]] inline BodySlot* body_slot(const Cell& body) {
    uint32_t h = body_slot_hash(body);
    BodySlot& s = body_slots[h];
    if (s.node == body.w2 && s.index == body.w1) [[likely]] return &s;
    return take_body_slot<take>(body, h);
}
// The entry of a body, found, not taken: null when it has none.
[[gnu::always_inline]] inline BodySlot* found_body_slot(const Cell& body) { return body_slot<false>(body); }

}  // namespace

QuietBody::~QuietBody() {
    // A loop's program is kept in its body's entry, in place of what was kept there.
    BodySlot* slot = !function_ && program_ && program_->ready() ? body_slot(program_->body()) : nullptr;
    if (!slot) {
        delete program_;
        return;
    }
    delete slot->kept;
    slot->kept = program_;
}

void QuietBody::take_kept(const Cell& body, const Cell* words) {
    looked_ = true;
    if (memory::undecoded(memory::buffer_of(body.w2))) {
        given_up_ = true;
        return;
    }
    BodySlot* slot = found_body_slot(body);
    if (!slot || !slot->kept || slot->kept->version() != memory::series_version(body.w2)) return;
    // Kept for another loop over the same body, it may guard this one's words.
    if (!slot->kept->fits(words, counter_)) return;
    program_ = std::exchange(slot->kept, nullptr);
    program_->set_confines(!function_ && (!words || counter_));
}

bool QuietBody::confinable() const { return program_ && program_->confinable(); }

void QuietBody::give_up_on(const Cell& body) {
    given_up_ = true;
    memory::mark_undecoded(body.w2);
}

uint32_t QuietBody::run(const Cell& body, const Cell* words, Cell& last, Status& status) {
    return step(body, words, last, status);
}

[[gnu::always_inline]] inline uint32_t QuietBody::step(const Cell& body, const Cell* words, Cell& last,
                                                       Status& status, const detail::QuietProgram* caller) {
    if (interrupt::requested() || traced_run(body)) return body.w1;
    if (!program_) [[unlikely]] {
        if (!looked_) {
            take_kept(body, words);
            if (given_up_) return body.w1;
        }
        if (!program_ && waited_ < undecoded_steps) {
            ++waited_;
            return body.w1;
        }
    }
    if (!program_ || !program_->ready() || !program_->holds(body, words, counter_, caller)) {
        // A program that keeps failing to decode, or that the steps keep
        // changing, is left to the walk. A collection's moves are no such
        // change: the program is decoded anew after one.
        if (program_ && program_->ready() && steps_ < 8 && !program_->moved()) ++failures_;
        if (failures_ >= 3) {
            give_up_on(body);
            return body.w1;
        }
        if (!program_) program_ = new detail::QuietProgram;
        Bindings run;
        // A function's body decoded anew may store anywhere: its run
        // counts as a block run (see run_function_decoded).
        if (function_) ++block_runs;
        program_->decode_body(run, body, words, counter_, function_ ? frames::top_frame()->saved_context : 0,
                              !function_ && (!words || counter_));
        steps_ = 0;
        if (!program_->ready()) {
            ++failures_;
            return body.w1;
        }
        // A function's body pays for its checks at every call only when
        // its program saves more than a call's making.
        if (function_ && !program_->pays()) {
            give_up_on(body);
            return body.w1;
        }
    }
    ++steps_;
    if (program_->has_calls()) [[unlikely]] return run_calls(body, no_statement, last, status);
    uint32_t from;
    if (program_->run<true>(detail::QuietProgram::body_part, last, from)) return quiet_all;
    return run_calls(body, from, last, status);
}

// The step from its start (`from` no_statement), or from the statement at
// `from`, which did nothing. A statement that does nothing decoded (a call
// statement run apart or an outer one, or one not quiet this time) runs
// the evaluator's way, and the step goes on decoded after it while the
// program still holds; else the rest is handed over from where it ended.
// (A body's program starts at statement 0.)
uint32_t QuietBody::run_calls(const Cell& body, uint32_t from, Cell& last, Status& status) {
    bool decoded = from == no_statement;
    uint32_t k = decoded ? 0 : program_->statement_at(from);
    for (;; decoded = true) {
        if (decoded) [[likely]] {
            using Stop = detail::QuietProgram::Stop;
            Stop stop = program_->run_calls(k, last, from, status);
            if (stop == Stop::ran) return quiet_all;
            if (stop == Stop::left) return from;
            if (stop == Stop::handed) {
                // A program that a call keeps changing under it is left to the walk.
                if (!program_->ready() && steps_ < 8 && !program_->moved()) ++failures_;
                return run_rest(body, from, last, status);
            }
        }
        if (bool(memory::buffer_of(body.w2)->flags & memory::flag::boot_origin) != detail::in_library) return from;
        Status s = run_statement(body, from, last);
        if (s != Status::ok) {
            status = s;
            return from;
        }
        if (!program_->resume(k, from)) return run_rest(body, from, last, status);
    }
}

// The rest of a step from `from`, handed to the evaluator. As the body's
// own run would, the step ends at the tail the body had when it began:
// code that the step appended to its own body waits for the next step;
// a step whose code was cut short before `from` ends there. While the body
// is no longer than then, the body's run takes the rest.
uint32_t QuietBody::run_rest(const Cell& body, uint32_t from, Cell& last, Status& status) {
    uint32_t end = program_->body_end();
    for (;;) {
        uint32_t length = memory::series_length(body.w2);
        if (from >= std::min(end, length)) return quiet_all;
        if (length <= end) return from;
        if (bool(memory::buffer_of(body.w2)->flags & memory::flag::boot_origin) != detail::in_library) return from;
        if (Status s = run_statement(body, from, last); s != Status::ok) {
            status = s;
            return from;
        }
    }
}

namespace {

// A body's run; `confining`: a call made by a call statement of `caller`,
// a loop's program that confines its calls (see run_function_decoded).
template <bool confining>
[[gnu::noinline]] Status run_body_decoded(BodySlot& slot, const Cell& body_in, const detail::QuietProgram* caller) {
    if constexpr (!confining) ++block_runs;
    collector::Held body(body_in);  // a call in the body may renumber its node
    // The run of this depth, for the whole of the body's run, the
    // evaluator's part of it too: the calls it makes are one deeper. At
    // the last depth the body's series tells it, so that a deeper call
    // takes the evaluator at once (run_function_block).
    // A confined run that started a loop (whose steps may have stored into
    // any word) counts as a block run after all, for the caller's sake,
    // and the body's later calls are not confined: each would be checked
    // in full anyway.
    struct Depth {
        BodySlot& slot;
        const Cell& body;
        QuietBody* confined = nullptr;  // the run, when confined
        uint32_t starts = 0;            // loop_starts then
        Depth(BodySlot& s, const Cell& b) : slot(s), body(b) {
            if (++slot.depth == body_depths) memory::buffer_of(body.w2)->flags |= memory::flag::running;
        }
        ~Depth() {
            if (confined && starts != detail::loop_starts) [[unlikely]] {
                ++block_runs;
                if (detail::QuietProgram* p = confined->program()) p->unconfine();
            }
            if (slot.depth-- == body_depths) memory::buffer_of(body.w2)->flags &= ~memory::flag::running;
        }
    } depth(slot, body[0]);
    QuietBody& run = slot.runs[slot.depth - 1];
    if (!run.active()) run.reset(true);  // given up on an earlier version
    if constexpr (confining) {
        if (run.confinable()) {
            depth.confined = &run;
            depth.starts = detail::loop_starts;
        } else {
            ++block_runs;
            caller = nullptr;
        }
    }
    Cell last;
    Status s = Status::ok;
    uint32_t from = run.step(body[0], nullptr, last, s, caller);
    if (s != Status::ok) return s;
    if (from == quiet_all) {
        stack::reset_with_result(last);
        return Status::ok;
    }
    // The rest from where the program stopped, as the body's own run.
    Cell rest = body[0];
    rest.w1 = from;
    return eval_block(frames::markers().body, rest, true);
}

// The frameless runs begun by frameless_deeper that are under way.
uint32_t frameless_nesting = 0;

// `program`'s run of the body's frameless calls (run_frameless<Lay::deep>), one
// depth deeper for the entry `slot` (`nests`: a run frameless_deeper
// begins, counted in frameless_nesting), the stack's top raised past the
// frame for the run: true with its value in `out`.
template <bool nests>
[[gnu::always_inline]] inline bool run_deeper(detail::QuietProgram& program, uint32_t& depth, const Cell& fn,
                                              const Cell& body, Cell* frame, uint32_t count, Cell& out) {
    struct Deeper {
        uint32_t& depth;
        Cell* top;
        Deeper(uint32_t& d, Cell* to) : depth(d), top(stack::top()) {
            ++depth;
            if (nests) ++frameless_nesting;
            stack::set_top(to);
        }
        ~Deeper() {
            --depth;
            if (nests) --frameless_nesting;
            stack::set_top(top);
        }
    } deeper(depth, frame + count);
    // Straight into the caller's cell, which it drops when the run stops.
    out = unset_t::value;
    return program.run_frameless<detail::Lay::deep>(body, fn.w1, frame, count, nullptr, out) &&
           type_of(out) != type_unset;
}

// frameless_call of a body whose program makes frameless calls of its own
// (QuietProgram::run_frameless<Lay::deep>): they run one depth deeper, their
// frames above this one's, the stack's top raised past it for the run
// (nothing in it could see the stack). The framed calls these stand for
// would each take frames and cells of the stacks: a run is begun only when
// the stacks have room for the deepest it could go to, framed, so that a
// recursion ends in the overflow at the depth it would anyway (the
// evaluator's to report). Taken where run_frameless refused the program
// that frameless_call found.
[[gnu::noinline]] bool frameless_deeper(const Cell& fn, Cell* frame, uint32_t count, Cell& out) {
    constexpr uint32_t frames_per_depth = 64, cells_per_depth = 256, held_per_depth = 64;
    Cell body = *memory::cell_at(fn.w3, function_t::record::body);
    // Its entry may lie past the one where it is looked for first, which a
    // run under way (a caller's body) holds.
    BodySlot* found = found_body_slot(body);
    if (!found) return false;
    BodySlot& slot = *found;
    detail::QuietProgram& program = *slot.runs[slot.depth].program();
    if (!program.frameless_calls() ||
        uint32_t(frames::detail::frames_end - frames::detail::frames_top) < body_depths * frames_per_depth ||
        uint32_t(stack::detail::args_end - (frame + count)) < body_depths * cells_per_depth ||
        collector::held_room() < body_depths * held_per_depth)
        return false;
    // Each run begun from a framed call is counted: within it nothing but
    // its frames changes.
    if (!frameless_nesting) ++detail::frameless_runs;
    return run_deeper<true>(program, slot.depth, fn, body, frame, count, out);
}

}  // namespace

void detail::follow_body_renumbering() {
    collector::remove_mark_callback(follow_renumbered_bodies);
    collector::add_mark_callback(follow_renumbered_bodies);
}

template <detail::Lay lay>
bool detail::frameless_call(const Cell& fn, Cell* frame, uint32_t count, const QuietProgram* caller, Cell& out) {
    Cell body = *memory::cell_at(fn.w3, function_t::record::body);
    if (type_of(body) != type_block || !body_may_run_decoded(body)) return false;
    // The run the call's own would be (run_body_decoded), found, not taken.
    // What a course notes for its next calls is kept for the entry where
    // the body is looked for first, at its first depth; elsewhere the call
    // runs as a statement's.
    BodySlot* slot = lay == Lay::statement ? found_body_slot(body) : &body_slots[body_slot_hash(body)];
    if (lay != Lay::statement && (slot->node != body.w2 || slot->index != body.w1 || slot->depth)) [[unlikely]]
        return frameless_call<Lay::statement>(fn, frame, count, caller, out);
    if (!slot || slot->depth >= body_depths) return false;
    QuietProgram* program = slot->runs[slot->depth].program();
    if (!program || (lay != Lay::operand && (interrupt::requested() || traced_run(body)))) return false;
    out = unset_t::value;
    if (!program->run_frameless<lay>(body, fn.w1, frame, count, caller, out)) [[unlikely]]
        return lay != Lay::method && !interrupt::requested() && frameless_deeper(fn, frame, count, out);
    return type_of(out) != type_unset;
}

bool detail::frameless_operand(const Cell& fn) {
    const Cell& body = *memory::cell_at(fn.w3, function_t::record::body);
    if (type_of(body) != type_block || memory::undecoded(memory::buffer_of(body.w2))) return false;
    const BodySlot* slot = found_body_slot(body);
    // A body not yet run decoded is tried: its calls are refused if they keep failing.
    if (!slot) return true;
    if (slot->no_operand) return false;
    const QuietProgram* program = slot->runs[0].program();
    return !program || !program->ready() || !program->has_calls() || program->frameless_calls();
}

void detail::refuse_operand(const Cell& fn) {
    const Cell& body = *memory::cell_at(fn.w3, function_t::record::body);
    if (type_of(body) != type_block) return;
    if (BodySlot* slot = body_slot(body)) slot->no_operand = true;
}

bool detail::QuietProgram::frameless_self(const Cell& fn, Cell* frame, uint32_t count, Cell& out) const {
    if (interrupt::requested()) return false;
    if (!deeper_) [[unlikely]] {
        // The run is one of this entry's depths (1 and up), which
        // frameless_deeper began.
        BodySlot* found = found_body_slot(body_);
        if (!found || found->depth >= body_depths) return false;
        BodySlot& slot = *found;
        QuietProgram* program = slot.runs[slot.depth].program();
        if (!program || !program->frameless_calls())
            return frameless_call<Lay::statement>(fn, frame, count, this, out);
        deeper_ = program;
        deeper_depth_ = &slot.depth;
    }
    return run_deeper<false>(*deeper_, *deeper_depth_, fn, body_, frame, count, out);
}

Status detail::run_function_decoded(const Cell& body) {
    BodySlot* slot = body_slot(body);
    if (!slot || slot->depth >= body_depths) return eval_block(frames::markers().body, body, true);
    return run_body_decoded<false>(*slot, body, nullptr);
}

Status detail::run_function_across(const Cell& body) {
    if (reference) return eval_block(frames::markers().body, body, true);
    OriginCrossing crossing(!in_library);
    return run_function_decoded(body);
}

Status detail::run_function_decoded_from(const Cell& body, const QuietProgram* caller) {
    BodySlot* slot = body_slot(body);
    if (!slot || slot->depth >= body_depths) return eval_block(frames::markers().body, body, true);
    // A body that may not run confined (looked at again in its run) runs
    // as any other.
    if (caller->confines() && (slot->depth || slot->runs[0].confinable())) [[unlikely]]
        return run_body_decoded<true>(*slot, body, caller);
    return run_body_decoded<false>(*slot, body, nullptr);
}

namespace {

// Whether a while or until loop's statements did not decode at an earlier
// start, counting the start (see BodySlot::refused). At the
// refused_retry-th, the loop decodes anew.
bool refused(const Cell& test) {
    constexpr uint32_t refused_retry = 64;
    BodySlot* slot = body_slot<false>(test);
    if (!slot || !slot->refused) return false;
    if (++slot->refused <= refused_retry) return true;
    slot->refused = 0;
    return false;
}

}  // namespace

QuietLoop quiet_loop(const Cell& test, const Cell* body, bool stop_when, uint32_t& from, Cell& last) {
    from = test.w1;
    if (traced_run(test) || (body && traced_run(*body)) || refused(test)) return QuietLoop::test;
    // Nothing a quiet statement does moves a buffer or changes a trace, so
    // the code's cells are found once for the whole loop.
    QuietCode tests = quiet_code(test.w2, UINT32_MAX), bodies{};
    if (body) bodies = quiet_code(body->w2, UINT32_MAX);
    Bindings words;
    detail::QuietProgram program;
    program.decode(words, tests, test.w1, bodies, body ? body->w1 : 0);
    if (!program.ready()) {
        if (BodySlot* slot = body_slot(test)) slot->refused = 1;
        return QuietLoop::test;
    }
    // The caller passed the safe point of the first step; a later step
    // whose safe point would do something is left to the caller. An
    // interrupt is left to the test's run.
    for (bool first = true;; first = false) {
        if (!first && collector::detail::gate) return QuietLoop::pause;
        if (interrupt::requested()) return QuietLoop::test;
        if (!program.run(detail::QuietProgram::test_part, last, from)) return QuietLoop::test;
        if (logic_t::falsy(last) != stop_when) return QuietLoop::ended;
        if (!program.run(detail::QuietProgram::body_part, last, from)) return QuietLoop::body;
    }
}

namespace {

// The value that a set-word or set-path stores, pushed above its target's
// copy (`base`, the frame's first cell), with the push and set events a
// trace sees. With no trace on, a call as the value is taken as a
// statement takes it (call_statement).
[[gnu::always_inline]] inline Status value_to_store(Cursor& at, Cell* base) {
    QuietCode code;
    const Cell* first = peek_code(at, code);
    if (!first) raise_error(err_cat::script, script::need_value, base);
    uint32_t pos = at.pos;
    // Decided before the push event: its callback may turn the trace off
    // and move the code, and `first` points into the code.
    bool general = detail::full_course;
    if (detail::tracing) {
        if (Status s = fire_at(event::push, at, pos - 1, base); s != Status::ok) return s;
    }
    const Cell* callable = general ? nullptr : detail::callable_held(*first);
    Status value = callable ? detail::call_statement(at, *callable, *first) : detail::eval_value(at, 0);
    if (value != Status::ok) return value;
    if (detail::tracing) {
        if (Status s = fire_at(event::set, at, pos, &stack::arg_base()[1], &stack::arg_base()[0]); s != Status::ok)
            return s;
    }
    return Status::ok;
}

// A set-word's or a set-path's store: its target is set to the value of the
// expression after it (value_to_store), in a frame named by the set-word
// (errors inside name it as their place) or by `set-path`.
template <bool set_word>
[[gnu::always_inline]] inline Status store_value(const Cell& target_in, Cursor& at) {
    Cell target = target_in;
    frames::push_frame_inline(set_word ? target : fixed::word_set_path, frames::opener::interp_native);
    Cell* base = stack::push_copy(target);
    if (Status s = value_to_store(at, base); s != Status::ok) return s;
    Cell* slot = stack::arg_base();
    if (!set_word || !store_plainly(slot[0], slot[1])) {
        // A store may run an object's on-change* handler: an exit leaving it
        // comes back as the status (datatypes/unwind.h). The value stays in
        // its stack slot while a path is walked: a change handler may
        // collect, and only a rooted cell follows a moved series.
        if (Status s = unwind::catch_status([&] {
                if (set_word) word_t::set_from_args();
                else return detail::eval_path(slot[0], &at, type_set_path, &slot[1]);
                return Status::ok;
            });
            s != Status::ok)
            return s;
    }
    slot[0] = slot[1];
    frames::frame_close();
    return Status::ok;
}

// The stores out of line, for the general course (eval_primary).
[[gnu::noinline]] Status eval_set_word(const Cell& word, Cursor& at) { return store_value<true>(word, at); }
Status eval_set_path(const Cell& path, Cursor& at) { return store_value<false>(path, at); }

// Pushes the value that the code at the cursor (the value just passed) gives
// without a call; a trace sees it pushed. A call's result, a paren's and an
// assignment's reach the trace by their own return, exit and set events.
[[gnu::always_inline]] inline Status push_value(const Cursor& at, const Cell& v) {
    stack::push_copy(v);
    return detail::tracing ? fire_at(event::push, at, at.pos - 1, stack::top_cell()) : Status::ok;
}

// The value standing at the cursor (already copied out), before any infix.
[[gnu::always_inline]] inline Status eval_primary(Cursor& at, const Cell& value) {
    switch (type_of(value)) {
        case type_paren:
            return detail::eval_paren(value);
        case type_word: {
            const Cell& v = word_value(value);
            uint32_t t = type_of(v);
            if (t == type_unset) raise_error(err_cat::script, script::no_value, &value);
            if (callable_type(t)) return detail::call_from_code(v, at, value);
            if (t == type_op) raise_error(err_cat::script, script::no_op_arg, &value);
            return push_value(at, v);
        }
        case type_set_word:
            return eval_set_word(value, at);
        case type_lit_word: {
            Cell w = value;
            set_type(w, type_word);
            clear_new_line_flag(w);
            return push_value(at, w);
        }
        case type_get_word:
            return push_value(at, word_value(value));
        case type_issue: {
            int32_t sym = symbol_t::resolve_alias(int32_t(value.w2));
            if (!at.at_end() && type_of(at.value()) == type_block &&
                (sym == symbol_t::resolve_alias(fixed::sym_system) ||
                 sym == symbol_t::resolve_alias(fixed::sym_system_global)))
                raise_error(err_cat::internal, err_id::internal::vyr_system);
            return push_value(at, value);
        }
        case type_native:
        case type_action:
        case type_function:
        case type_routine:
            return detail::call_from_code(value, at, frames::markers().anon);
        case type_op:
            raise_error(err_cat::internal, err_id::internal::not_done);
        case type_path:
            return detail::eval_path(value, &at, type_path, nullptr);
        case type_lit_path: {
            Cell p = value;
            set_type(p, type_path);
            p.w3 = 0;
            return push_value(at, p);
        }
        case type_set_path:
            return eval_set_path(value, at);
        case type_get_path:
            return detail::eval_path(value, &at, type_get_path, nullptr);
        default:
            return push_value(at, value);
    }
}

}  // namespace

// ---- Expressions ------------------------------------------------------------------

// The block's evaluation frame alone: closing it leaves the value where the
// frame began, pushed.
Status detail::eval_paren(const Cell& paren) { return eval_block(frames::markers().body, paren, false); }

namespace {

// The value of an infix operator's right operand, pushed: eval_value's
// course (no infix), with a paren or a word holding a callable taken
// straight to its evaluation when no trace is on and no safe point is due.
[[gnu::always_inline]] inline Status right_operand(Cursor& at) {
    const Cell* c = detail::full_course || collector::detail::gate ? nullptr : at.peek();
    if (c) {
        if (type_of(*c) == type_paren) {
            Cell paren = *c;
            ++at.pos;
            return detail::eval_paren(paren);
        }
        // Its safe point is not due: the call starts at once.
        if (const Cell* v = detail::callable_held(*c)) return detail::call_opening(at, *v, *c);
    }
    return detail::eval_value(at, expr::no_infix);
}

// Applies the infix operator `op` (the op! as a word holds it) to the left
// operand at `left` and the value after it, in the operator's frame as the
// full call opens it. Numbers answer in place; anything else completes the
// call with the operands already fetched, so its errors are the call's own.
Status apply_operator(Cursor& at, const Cell& op, fast_paths::InPlace how, const Cell& name, Cell* left) {
    stack::set_top(left);
    frames::push_frame(type_of(name) == type_word ? name : frames::markers().anon, frames::opener::interp_native);
    stack::set_top(left + 1);
    collector::Held held(op, name);  // for the full call after the operand ran
    // Every in-place operator takes an integer on its left, and all but the
    // bitwise ones a float; any other left operand is checked before the
    // right one runs.
    uint32_t lt = type_of(left[0]);
    bool taken = lt == type_integer ||
                 (lt == type_float && (how.kind == fast_paths::InPlace::compare || how.code < integer_t::op_or));
    if (!taken) detail::check_left_operand(detail::unwrap_op(held[0]), held[1], left[0]);
    if (Status s = right_operand(at); s != Status::ok) return s;
    Cell out;
    bool integers = type_of(left[0]) == type_integer && type_of(left[1]) == type_integer;
    if ((integers && fast_paths::answer_integers(how, int32_t(left[0].w2), int32_t(left[1].w2), out)) ||
        fast_paths::apply_in_place(how, left[0], left[1], out)) {
        left[0] = out;
        frames::frame_close();
        return Status::ok;
    }
    return detail::finish_operator(detail::unwrap_op(held[0]), held[1]);
}

// The value of the operand at the cursor, `operand` its cell in the code
// just looked at, when it is a number standing or held by a word (looked up
// directly). The cursor moves past it; false, nothing done, for any other.
[[gnu::always_inline]] inline bool quiet_operand(Cursor& at, const Cell& operand, Cell& out) {
    const Cell* v = type_of(operand) == type_word ? detail::word_value_fast(operand) : &operand;
    if (!v || !number_type(type_of(*v))) return false;
    out = *v;
    ++at.pos;
    return true;
}

// The infix operators after a value pushed at `start`, applied left to
// right; the answer replaces it.
[[gnu::always_inline]] inline Status infix_loop(Cursor& at, Cell* start) {
    using namespace detail;
    for (;;) {
        QuietCode code;
        const Cell* next = peek_code(at, code);
        const Cell* op_value = operator_at(next);
        if (!op_value) break;
        Cell op = *op_value;
        Cell name = *next;
        uint32_t op_pos = at.pos;
        ++at.pos;
        if (tracing) {
            if (Status s = fire_at(event::fetch, at, op_pos, &name); s != Status::ok) return s;
            // The callback may have moved everything: read the operator again.
            name = *memory::cell_at(at.code.w2, op_pos);
            const Cell* again = detail::word_value_fast(name);
            if (!again || type_of(*again) != type_op) raise_error(err_cat::script, script::no_op_arg, &name);
            op = *again;
        }
        stack::set_top(start + 1);  // the left operand alone above the start
        // Without a trace nothing ran since the look at the operator: the
        // operand is read from the same look.
        const Cell* operand = full_course || at.pos >= code.end ? nullptr : code.cells + at.pos;
        fast_paths::InPlace in_place = operand ? fast_paths::op_kind(op) : fast_paths::InPlace{};
        if (in_place.kind != fast_paths::InPlace::none) {
            // A number standing as the right operand, or a word holding one,
            // cannot fail to evaluate: no frame is needed to name the
            // operator when the answer cannot raise either.
            Cell right, out;
            uint32_t operand_pos = at.pos;
            if (quiet_operand(at, *operand, right) && fast_paths::answer_quietly(in_place, start[0], right, out)) {
                start[0] = out;
                continue;
            }
            at.pos = operand_pos;
            if (Status s = apply_operator(at, op, in_place, name, start); s != Status::ok) return s;
            continue;
        }
        op = unwrap_op(op);
        ArgSource src{&at};
        if (Status s = call_callable(op, src, name, nullptr, 0, call_mode::code, true); s != Status::ok) return s;
    }
    return Status::ok;
}

}  // namespace

// infix_loop kept out of line, for statements that mostly have no
// operator after their value.
[[gnu::noinline]] Status detail::infix_after(Cursor& at, Cell* start) { return infix_loop(at, start); }

Status detail::eval_value(Cursor& at, uint32_t how) {
    collector::safe_point();
    Cell* start = stack::top();
    uint32_t pos = at.pos;
    Cell value = at.value();
    ++at.pos;
    if (tracing) {
        if (Status s = fire_at(event::fetch, at, pos, &value); s != Status::ok) return s;
        value = *memory::cell_at(at.code.w2, pos);  // the callback may have moved everything
    }
    if (Status s = eval_primary(at, value); s != Status::ok) return s;
    if (how & expr::no_infix) return Status::ok;
    return infix_loop(at, start);
}

namespace {

// A statement opening with a set-word, a set-path or a path (a field
// read, a method's call, a call naming refinements) as lead_statement runs
// it, the store or the path's course its lead. No trace is on: `word: a op
// b` of two numbers whose answer is quiet (quiet_pair) is stored in place
// when the store is plain, as its full evaluation would store it, nothing
// else being run or seen.
template <uint32_t kind>
[[gnu::noinline]] Status led_statement(Cursor& at, QuietCode code, const Cell& first) {
    uint32_t pos = at.pos + 1;
    const Cell* left = kind == type_set_word && pos + 1 < code.end ? code.cells + pos : nullptr;
    if (left && type_of(*left) == type_word) left = detail::word_value_fast(*left);
    Cell value;
    if (left && number_type(type_of(*left)) && quiet_pair(code, pos, *left, value) && store_plainly(first, value)) {
        at.pos = pos;
        stack::push_copy(value);
        return Status::ok;
    }
    return detail::lead_statement<kind == type_path>(at, [&]() __attribute__((always_inline)) {
        Cell lead = first;
        if constexpr (kind == type_path) return detail::eval_path(lead, &at, type_path, nullptr);
        else return store_value<kind == type_set_word>(lead, at);
    });
}

// Pushes `value` (what the cell at the cursor stands for) and moves past
// it when no operator follows it: a statement that is one value.
[[gnu::always_inline]] inline bool push_alone(Cursor& at, QuietCode code, const Cell& value) {
    uint32_t after = at.pos + 1;
    if (operator_at(after < code.end ? code.cells + after : nullptr)) return false;
    stack::push_copy(value);
    at.pos = after;
    return true;
}

// What the word standing at `c` holds (null for anything else, or at the end).
[[gnu::always_inline]] inline const Cell* word_held(const Cell* c) {
    return c && type_of(*c) == type_word ? detail::word_value_fast(*c) : nullptr;
}

// A statement of a block run, no trace on, `first` its first cell at the
// cursor in `code`: eval_value's course, with the word or set-word that
// leads it looked at once. A word holding a callable is called at once; a set-word
// that is not quiet goes straight to its store. The safe point comes
// first, as in eval_value: while one is due the statement takes eval_value
// itself.
// `v`: what the word `first` holds (word_value_fast), looked up by the
// block's run; `called` tells it that the statement was a call whose
// operators after it are left to the run's look at the next cell.
[[gnu::always_inline]] inline Status statement(Cursor& at, QuietCode code, const Cell* first, const Cell* v,
                                               bool& called) {
    uint32_t t = type_of(*first);
    if (t == type_word) {
        if (!v) return detail::eval_value(at, 0);
        uint32_t vt = type_of(*v);
        if (callable_type(vt)) {
            called = true;
            return detail::call_opening(at, *v, *first);
        }
        if (vt == type_unset || vt == type_op) return detail::eval_value(at, 0);
        // A word alone (a body such as [n]) is its value, pushed as it stands.
        if (push_alone(at, code, *v)) return Status::ok;
        return detail::eval_value(at, 0);
    }
    if (t == type_set_word) return led_statement<type_set_word>(at, code, *first);
    if (t == type_set_path) return led_statement<type_set_path>(at, code, *first);
    if (number_type(t) && push_alone(at, code, *first)) return Status::ok;
    if (t == type_path) return led_statement<type_path>(at, code, *first);
    return detail::eval_value(at, 0);
}

// One statement of a block at `pos` (before its tail), as the block's run
// takes it (no trace on, the block of the code running's kind), through
// eval_value (the block's own reader stays inlined in eval_block alone):
// its value into `value`, `pos` moved past it. For a decoded loop body's
// step that hands one statement to the evaluator.
Status run_statement(const Cell& block, uint32_t& pos, Cell& value) {
    ++block_runs;
    QuietCode code = quiet_code(block.w2, UINT32_MAX);
    Cell from = block;
    from.w1 = pos;
    Cursor at(from, position_cell, code.end);
    PositionBack restore{at};
    Cell* caller_base = stack::arg_base();
    Cell* base = stack::top();
    stack::set_arg_base(base);
    position_cell = at.code;
    position_cell.w1 = at.pos;
    if (Status s = detail::eval_value(at, 0); s != Status::ok) return s;
    value = *stack::top_cell();
    stack::set_arg_base(caller_base);
    stack::set_top(base);
    pos = at.pos;
    return Status::ok;
}

}  // namespace

// The expr event closes an expression that the trace saw begin: one that
// `trace true` turned the events on in is not reported half seen.
Status eval_expression(Cursor& at, uint32_t how) {
    uint32_t pos = at.pos;
    bool traced = detail::tracing;
    if (Status s = detail::eval_value(at, how); s != Status::ok) return s;
    if (!(how & expr::push)) {
        stack::reset_with_result(*stack::top_cell());
        if (traced && detail::tracing) return fire_at(event::expr, at, pos, stack::arg_base());
    }
    return Status::ok;
}

// A block runs in a base of its own, as if in a frame of its own: its
// result slot is the top at entry. A frame named `word` is pushed only for
// the outermost evaluation (whose errors then name `<not-found>` as their
// place): a `<body>` frame never shows in a report, and a break, return or
// throw that leaves the block unrolls to a frame further out, which records
// its own base. The enclosing position is kept beside the block in the
// cursor's held cells and put back however the run ends.
Status eval_block(const Cell& word, const Cell& block, bool copy_result) {
    ++block_runs;
    memory::SeriesBuffer* buffer = memory::buffer_of(block.w2);
    if (bool(buffer->flags & memory::flag::boot_origin) != detail::in_library) [[unlikely]]
        return detail::eval_block_crossing(word, block, copy_result);
    QuietCode code{buffer->cells(), uint32_t(buffer->cells_end() - buffer->cells())};
    Cursor at(block, position_cell, code.end);
    PositionBack restore{at};
    bool outermost = frames::depth() == 0;
    if (outermost) [[unlikely]] frames::frame_open_eval(word);
    Cell* caller_base = stack::arg_base();
    Cell* base = stack::top();
    stack::set_arg_base(base);
    // The first cell of the next expression (null at the end), in `code`.
    const Cell* next = at.pos < code.end ? code.cells + at.pos : nullptr;
    if (interrupt::requested() || detail::tracing) [[unlikely]] {
        if (interrupt::requested()) {
            if (Status s = interrupt::take(); s != Status::ok) return s;
        }
        if (detail::tracing) {
            if (Status s = fire_at(event::enter, at, at.pos, nullptr); s != Status::ok) return s;
        }
        next = peek_code(at, code);
    }
    if (!next) {
        stack::reset_with_result(unset_t::value);
    } else {
        position_cell = at.code;
        // The mode changes only by a call (a trace installed or taken
        // away, the stacks' ends come near): read once per block.
        bool general = detail::full_course;
        // What the word at `next` holds, looked up once for both the
        // operator after a call and the next statement's lead.
        const Cell* held = word_held(next);
        for (;;) {
            position_cell.w1 = at.pos;
            // Only the last expression's value is kept, as the result.
            bool called = false;
            Status s = detail::tracing || general ? eval_expression(at, 0) : statement(at, code, next, held, called);
            if (s != Status::ok) return s;
            next = peek_code(at, code);
            held = word_held(next);
            if (called && held && type_of(*held) == type_op) [[unlikely]] {
                // The operators after a call apply to its value, in its statement.
                if (Status s = detail::infix_after(at, base); s != Status::ok) return s;
                next = peek_code(at, code);
                held = word_held(next);
            }
            if (!next) {
                // A statement leaves its value alone in the block's first cell.
                if (stack::top() != base + 1) [[unlikely]] stack::reset_with_result(*stack::top_cell());
                break;
            }
            stack::stack_reset();
        }
    }
    if (detail::tracing) [[unlikely]] {
        if (Status s = fire_at(event::exit, at, at.pos, base); s != Status::ok) return s;
    }
    // As a frame's close: the result stays pushed in the block's first cell;
    // copied, it also lands in the caller's result slot.
    stack::set_arg_base(caller_base);
    stack::set_top(base + 1);
    if (outermost) [[unlikely]] {
        if (copy_result) frames::frame_return();
        else frames::frame_close();
        return Status::ok;
    }
    if (copy_result) *caller_base = *base;
    return Status::ok;
}

Status do_block(const Cell& block) { return eval_block(frames::markers().body, block, true); }

Status eval_next(Cursor& at, uint32_t how) {
    frames::push_frame(frames::markers().body, frames::opener::interp_native);
    if (Status s = eval_expression(at, 0); s != Status::ok) return s;
    if (how & expr::push) frames::frame_close();
    else frames::frame_return();
    return Status::ok;
}

Status eval_next_index(const Cell& block, uint32_t& next) {
    Cursor at(block);
    next = block.w1;
    if (at.at_end()) {
        stack::reset_with_result(unset_t::value);
        return Status::ok;
    }
    PositionSave save;
    position_cell = at.here();
    if (Status s = eval_expression(at, 0); s != Status::ok) return s;
    next = at.pos;
    return Status::ok;
}

Status eval_path_value(const Cell& path, uint32_t how) {
    Cursor none_left(path, memory::series_length(path.w2), memory::series_length(path.w2));
    if (Status s = detail::eval_path(path, &none_left, type_path, nullptr); s != Status::ok) return s;
    if (!(how & expr::push)) stack::reset_with_result(*stack::top_cell());
    return Status::ok;
}

Status eval_call(const Cell& callable, Cursor& args, const Cell& name, const Cell* path, uint32_t path_index,
                 uint32_t mode, uint32_t how) {
    Cell c = type_of(callable) == type_op ? detail::unwrap_op(callable) : callable;
    detail::ArgSource src{&args};
    if (Status s = detail::call_callable(c, src, name, path, path_index, mode, false); s != Status::ok) return s;
    if (!(how & expr::push)) stack::reset_with_result(*stack::top_cell());
    return Status::ok;
}

// ---- Paths ------------------------------------------------------------------------

namespace {

bool any_block_type(uint32_t t) {
    return t == type_block || t == type_paren || t == type_hash || t == type_path || t == type_lit_path ||
           t == type_set_path || t == type_get_path;
}

// Writes the binding that path access gave a path element (`bound`) into
// the path's own cell, when that cell still holds the same word.
void keep_binding(const Cell& path, uint32_t at, const Cell& element, const Cell& bound) {
    if (at >= memory::series_length(path.w2)) return;
    Cell* stored = memory::cell_at(path.w2, at);
    if (type_of(*stored) != type_of(element) || stored->w2 != element.w2) return;
    stored->w1 = bound.w1;
    stored->w3 = bound.w3;
}

// A set-path through a value held wholly in its cell (a time, a date, a
// pair...) changes the walk's copy of it: the copy goes back into the cell
// it came from (a word, an object field, a series cell), and a date whose
// time was changed goes back into its own holder in turn.
void write_back(Cell* cells, bool has_grand, bool has_great) {
    if (!has_grand) {
        scalar_support::store_back(nullptr, cells[4], cells[1]);
        return;
    }
    scalar_support::store_back(&cells[2], cells[4], cells[1]);
    if (scalar_support::held_in_cell_q(type_of(cells[2])))
        scalar_support::store_back(has_great ? &cells[5] : nullptr, cells[6], cells[2]);
}

}  // namespace

// The walk keeps its cells on the argument stack from the top at entry:
// [0] the path, [1] the parent, [2] the grand-parent, [3] the element being
// used, [4] the previous element, [5] the great-grand-parent and [6] the
// element before the previous one (both for writing back a set-path). The
// answer replaces them all.
Status detail::eval_path(const Cell& path_value, Cursor* at, uint32_t kind, const Cell* value) {
    Cell* cells = stack::top();
    stack::push_copy(path_value);
    for (int k = 0; k < 6; ++k) stack::push_copy(none_t::value);
    Cell* const path = cells;
    Cell& previous = cells[4];
    bool set_mode = kind == type_set_path, get_mode = kind == type_get_path;
    NodeId node = path->w2;
    uint32_t first = path->w1, end = memory::series_length(node);
    uint32_t count = end > first ? end - first : 0;
    if (count == 0) raise_error(err_cat::script, script::empty_path);
    Cell head = *memory::cell_at(node, first);
    if (type_of(head) != type_word) raise_error(err_cat::script, script::word_first, path);
    if (tracing) {
        // Each callback may move everything: the head is read again after it.
        if (Status s = trace::fire(event::enter, path, first, nullptr, nullptr); s != Status::ok) return s;
        head = *memory::cell_at(path->w2, first);
        if (Status s = trace::fire(event::fetch, path, first, &head, nullptr); s != Status::ok) return s;
        head = *memory::cell_at(path->w2, first);
    }
    // A callable met on the walk is called, named by the word before it,
    // the path's elements after it (from `index`) naming refinements. The
    // walk's cells are given up (the call's frame takes their place); what
    // the call needs is held across the exit event that a trace sees for a
    // field's callable.
    auto call = [&](const Cell& callable, const Cell& name, uint32_t index) -> Status {
        collector::Held held(3);
        held[0] = callable;
        held[1] = *path;
        held[2] = type_of(name) == type_word ? name : frames::markers().anon;
        stack::set_top(cells);
        if (tracing && index > 1) {
            if (Status s = trace::fire(event::exit, &held[1], first + index - 1, &held[0], nullptr); s != Status::ok)
                return s;
        }
        ArgSource src{at};
        return call_callable(held[0], src, held[2], &held[1], index, call_mode::code, false);
    };
    const Cell& start = word_value(head);
    uint32_t t = type_of(start);
    if (t == type_unset) raise_error(err_cat::script, script::unset_path, path, &head);
    if (callable_type(t)) {
        if (set_mode) raise_error(err_cat::script, script::invalid_path_set, path);
        if (get_mode) raise_error(err_cat::script, script::invalid_path_get, path);
        return call(start, head, 1);
    }
    cells[1] = start;
    bool has_grand = false, has_great = false;
    // A word bound to an object's context gives that object as the first
    // grand-parent (so a change to a field of it notifies the object).
    if (head.w1 && head.w1 != context_t::global_context) {
        const Cell* self = context_t::self_slot(head.w1);
        if (type_of(*self) == type_object) {
            cells[2] = *self;
            has_grand = true;
        }
    }
    previous = head;
    for (uint32_t i = 1; i < count; ++i) {
        node = path->w2;
        if (first + i >= memory::series_length(node)) break;  // the path shrank under its own parens
        // The element is used from its copy on the stack: a trace callback,
        // a paren or a change handler may move the path's buffer.
        Cell& used = cells[3];
        used = *memory::cell_at(node, first + i);
        uint32_t et = type_of(used);
        bool from_path = et != type_get_word && et != type_paren;
        if (et == type_get_word) {
            used = word_value(used);
        } else if (et == type_paren) {
            Cell paren = used;
            if (Status s = eval_paren(paren); s != Status::ok) return s;
            used = *stack::top_cell();
            stack::set_top(cells + 7);
        }
        if (type_of(used) == type_unset) raise_error(err_cat::script, script::invalid_path, path, &used);
        if (tracing) {
            if (Status s = trace::fire(event::fetch, path, first + i, &used, nullptr); s != Status::ok) return s;
        }
        bool last = i + 1 == count;
        bool event = false;
        if (last && set_mode && count >= 3 && has_grand) {
            uint32_t gt = type_of(cells[2]);
            event = (gt == type_object && cells[2].w3 != 0 && type_of(previous) == type_word) || any_block_type(gt);
        }
        Cell element = used;
        // A store into a context's cell (an object's field) may change
        // what a word holds; no other store can.
        uint32_t parent = type_of(cells[1]);
        bool field_store = last && set_mode && (any_object_q(parent) || parent == type_context);
        Cell* answer = actions::path_access(&cells[1], &used, last && set_mode ? const_cast<Cell*>(value) : nullptr,
                                            path, has_grand ? &cells[2] : nullptr, &previous, int32_t(i), false,
                                            get_mode, last, event);
        // The store may put an operator into a field or take one out of it:
        // the decoded programs look again, as after store_noted.
        if (field_store) words_set();
        // An object keeps the field binding it found in the path's own word.
        if (from_path && (used.w1 != element.w1 || used.w3 != element.w3)) keep_binding(*path, first + i, element, used);
        Cell next = *answer;
        Cell used_now = used;  // the write-back can run an on-change handler, which may move the path
        if (last && set_mode && scalar_support::held_in_cell_q(type_of(cells[1]))) write_back(cells, has_grand, has_great);
        cells[5] = cells[2];
        cells[6] = previous;
        has_great = has_grand;
        previous = used_now;
        cells[2] = cells[1];
        has_grand = true;
        cells[1] = next;
        uint32_t nt = type_of(next);
        if (!set_mode && !get_mode && callable_type(nt)) return call(next, previous, i + 1);
    }
    if (tracing) {
        if (Status s = trace::fire(event::exit, path, first, &cells[1], nullptr); s != Status::ok) return s;
    }
    cells[0] = cells[1];
    stack::set_top(cells + 1);
    return Status::ok;
}

}  // namespace vyr::eval
