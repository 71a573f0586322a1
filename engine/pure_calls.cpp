// Pure function calls (see pure_calls.h): decoding a function's body into a
// plan, checking a plan against the code and words it rests on, and running
// it.
#include "engine/pure_calls.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/frames.h"
#include "datatypes/function.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/symbol.h"
#include "datatypes/unset.h"
#include "engine/eval_internal.h"
#include "engine/fast_paths.h"
#include "engine/natives.h"
#include "engine/pure_primitives.h"
#include "runtime/collector.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace vyr::eval::pure {

namespace {

// A value a word may hold and be read as it stands: anything the evaluator
// neither calls nor refuses.
inline bool plain_value(uint32_t t) { return t != type_unset && t != type_op && !detail::callable_type(t); }

// The types a plain value may have, one bit per type id.
std::array<uint64_t, 2> plain_types() {
    std::array<uint64_t, 2> bits{};
    for (uint32_t t = 0; t < 128; ++t)
        if (plain_value(t)) bits[t >> 6] |= uint64_t(1) << (t & 63);
    return bits;
}

inline bool has_type(const std::array<uint64_t, 2>& bits, uint32_t t) {
    return t < 128 && ((bits[t >> 6] >> (t & 63)) & 1);
}

struct Plan;
struct Node;

// How a node computes: into `out`, false when the run gives up.
using Step = bool (*)(const Plan& p, const Node& n, Cell* regs, Cell& out);

// One step of a plan. Its value goes to the caller's cell.
struct Node {
    enum Kind : uint8_t {
        constant,  // `value`, as it stands in the code
        reg,       // the function's own word `a`
        global,    // the global word `a`
        set_reg,   // node `b`'s value, stored into the function's own word `a`
        op,        // infix operation `how` of nodes `a` and `b`
        cond,      // if/unless/either: condition node `a`, branches `b` and `c` (sequences)
        call,      // the pure function `callee`, arguments kids[b .. b+c)
        prim,      // the read-only primitive Plan::primitives[a], arguments kids[b .. b+c)
        seq,       // statements kids[b .. b+c), the last one's value (unset for none)
        ret,       // return node `a`'s value (`b` = 1), or exit (`b` = 0): ends the function
        path_call, // `callee` through a path naming refinements (Plan::path_calls[a]), arguments kids[b .. b+c)
        field,     // field `a` of the object whose context is node `b`
        set_global,  // node `b`'s value, stored into the global word `a`
        set_field,   // node `c`'s value, stored into field `a` of the object whose context is node `b`
    };
    explicit Node(Kind k) : kind(k) {}
    Step step = nullptr;  // chosen once the plan is decoded (see choose_steps)
    Kind kind;
    fast_paths::InPlace how{};  // op
    bool either = false;      // cond: two branches
    bool runs_when = true;    // cond (if, unless): the truth that runs the branch
    bool stops = false;       // seq: a statement may end the function (see `returning`)
    bool last = false;        // set_global, set_field: the body's last step (see `final_store`)
    uint32_t a = 0, b = 0, c = 0;
    const Plan* callee = nullptr;
    Cell value{};
    std::array<uint64_t, 2> accepts{};  // cond: the condition's types; ret: the value's
};

// The code cells a plan read: a block's (or a path's) cells from an index
// to its tail.
struct Kept {
    NodeId node;
    uint32_t from;
    uint32_t length;  // the block's length then
    uint32_t at;      // where the copy starts in Plan::kept_cells
    uint64_t version;  // the series' write version when its cells last matched the copy
};

// A global word the plan read or stores into: its value exactly (a callable
// or operator), only that it is a plain value (a word read), or that it is
// neither callable nor an operator (a word stored into, which may be unset).
// A store keeps every guard: it stores a plain value into a word that holds
// no callable or operator, so no exactly guarded word.
struct Guard {
    enum Kind : uint8_t { exact, plain, storable };
    uint32_t index;
    Cell expected;
    Kind kind;
};

// A refinement of a plan's function: its flag's register and its
// arguments' types (plain values only), their registers following the flag's.
struct Refinement {
    uint32_t symbol;  // canonical
    uint32_t flag;
    std::vector<std::array<uint64_t, 2>> accepts;
};

// What a call through a path sets beyond the plain arguments: the flags of
// the refinements it names, then (arguments kids from the callee's plain
// arguments on) each one's arguments in path order.
struct PathCall {
    uint32_t flags_at, flags;  // Plan::path_flags[flags_at ..)
    uint32_t args_at;          // Plan::path_args[args_at ..)
};
struct PathArg {
    uint32_t at;  // the callee's register
    std::array<uint64_t, 2> accepts;
};

struct Plan {
    Cell fn{};
    Cell body{};
    uint32_t args = 0;   // the arguments: registers 0 .. args-1
    uint32_t cells = 0;  // all the registers (the call's frame cells)
    std::vector<Cell> rest;  // registers args .. cells-1 as a call sets them
    std::vector<std::array<uint64_t, 2>> accepts;  // each argument's types, plain values only
    std::vector<Refinement> refinements;
    std::vector<Node> nodes;
    std::vector<uint32_t> kids;
    std::vector<Kept> kept;
    std::vector<Cell> kept_cells;
    std::vector<Guard> guards;
    std::vector<Plan*> callees;
    std::vector<PathCall> path_calls;
    std::vector<uint32_t> path_flags;
    std::vector<PathArg> path_args;
    std::vector<PrimitiveCall> primitives;
    uint32_t root = 0;
    // What one level of the evaluator's run of the body may hold at most
    // while it calls deeper: frames, argument stack cells and held cells.
    int32_t frames_per_level = 0;
    int32_t cells_per_level = 0;
    int32_t held_per_level = 0;
    // The room a run from the evaluator asks of its stacks: a level, and a
    // margin (16 frames, 64 cells, 64 held cells).
    int64_t frames_needed = 0, cells_needed = 0, held_needed = 0;
    // The most of each that a level of this plan or of any plan it calls
    // (however deep) takes, registers included, and whether any of them
    // stores into words not its own; computed on its first run.
    struct Level {
        int64_t frames, cells, held, registers;
        bool stores;
    };
    Level widest{};
    bool widest_known = false;
    // What the plan and every plan it calls rest on, gathered in one place
    // (see quick_valid): the write versions of the code they kept, and
    // their guards (each global word once). Taken anew by each full check.
    struct Version {
        NodeId node;
        uint64_t version;
    };
    std::vector<Version> versions;
    std::vector<Guard> exact;  // the exact guards
    std::vector<Guard> kinds;  // the others
    // The layout and the count of plans found dead under which the gathered
    // checks hold (watched_deaths 0: none gathered yet).
    uint32_t watched_epoch = 0;
    uint64_t watched_deaths = 0;
    uint64_t stamp = 0;  // the check that found it valid last
    // The memory layout (memory::layout_epoch) under which the kept code's
    // versions were last found to match its copies (see kept_unchanged).
    uint32_t epoch = 0;
    uint32_t runs = 0;
    uint32_t fails = 0;
    // Whether it computes (operates, branches, calls, or reads or stores
    // words of other contexts than its own and the global one): the
    // evaluator answers a body that only gives a value, or stores one into
    // a word of its own, as fast as a plan, so only the others run from it
    // (these serve the plans that call them).
    bool computes = false;
    bool stores = false;    // into global words or objects' fields
    bool dead = false;      // decoding failed, or its code changed
    bool disabled = false;  // gives up too often to be worth trying
};

// Every plan, numbered from 1 (a function's pure state). The table is
// emptied when full: states naming a plan then find it gone or another
// function's, and their function is decoded again.
std::vector<std::unique_ptr<Plan>> plans;
inline constexpr uint32_t max_plans = 4096;
// States from `later` on (above every plan's number): decoding waits for a
// callee's first call (its arguments are compiled then); after
// `max_tries` waits, never.
inline constexpr uint32_t later = 0x10000;
inline constexpr uint32_t max_tries = 16;
inline constexpr uint32_t max_nodes = 1024;
inline constexpr uint32_t max_nesting = 32;
uint64_t stamps = 0;
// Moves on whenever a plan is made, dropped or turned off, or a function's
// state changes: a GivenPlan noted in another era is looked up again.
uint64_t era = 1;
// Counts the plans found dead since the start (from 1): checks gathered
// before a plan died are taken again (see quick_valid).
uint64_t deaths = 1;

static_assert(max_plans < later && later + max_tries < callee_only);

// The plan number a state names (0 for none).
inline uint32_t number_of(uint32_t state) {
    if (state == never) return 0;
    uint32_t n = state & ~callee_only;
    return n >= later ? 0 : n;
}

// The live plan a function's state names, or null.
[[gnu::always_inline]] inline Plan* plan_named(const Cell& fn, uint32_t state) {
    uint32_t n = number_of(state);
    if (n == 0 || n > plans.size()) return nullptr;
    Plan* p = plans[n - 1].get();
    return p && !p->dead && same_cell(p->fn, fn) ? p : nullptr;
}

// ---- Decoding ----------------------------------------------------------------------

// The plans one decoding made, and whether it waited for a callee.
struct Session {
    std::vector<Plan*> made;
    bool waits = false;
};

uint32_t plan_for(const Cell& fn, Session& s);
void choose_steps(Plan& p);

// Decodes one function's body into its plan, following the evaluator's
// reading of the code: a statement is an expression; an expression a
// value with the infix operators after it, each taking the value that
// follows it; an argument or a set-word's value an expression.
class Decoder {
public:
    Decoder(Plan& p, Session& s, NodeId context) : p_(p), s_(s), context_(context) {
        globals_ = context_t::global_values();
    }

    bool body() {
        if (!globals_) return false;
        int32_t root = sequence(p_.body);
        if (root < 0) return false;
        if (returns_ && p_.nodes[uint32_t(root)].kind != Node::seq) {
            // A body of one statement that may end it: a sequence of that one.
            Node n(Node::seq);
            n.stops = true;
            n.b = uint32_t(p_.kids.size());
            n.c = 1;
            p_.kids.push_back(uint32_t(root));
            if ((root = add(n)) < 0) return false;
        }
        p_.root = uint32_t(root);
        int32_t frames = 1;
        int64_t cells = int64_t(p_.cells) + 1 + 3 * int64_t(p_.nodes.size());
        for (const Node& n : p_.nodes) {
            if (n.kind == Node::op || n.kind == Node::cond || n.kind == Node::call || n.kind == Node::ret ||
                n.kind == Node::path_call || n.kind == Node::prim || n.kind == Node::set_reg ||
                n.kind == Node::set_global || n.kind == Node::set_field)
                ++frames;
            if (n.kind != Node::constant && n.kind != Node::reg && n.kind != Node::global && n.kind != Node::seq &&
                n.kind != Node::set_reg && n.kind != Node::ret)
                p_.computes = true;
            if (n.kind == Node::set_global || n.kind == Node::set_field) p_.stores = true;
        }
        p_.frames_per_level = frames;
        p_.cells_per_level = int32_t(cells);
        // Each block run holds its position; each operator its name.
        p_.held_per_level = int32_t(2 * (p_.kept.size() + p_.nodes.size() + 2));
        p_.frames_needed = 16 + p_.frames_per_level;
        p_.cells_needed = 64 + p_.cells_per_level;
        p_.held_needed = 64 + p_.held_per_level;
        choose_steps(p_);
        return true;
    }

private:
    using Code = std::vector<Cell>;

    int32_t add(const Node& n) {
        if (p_.nodes.size() >= max_nodes) return -1;
        p_.nodes.push_back(n);
        return int32_t(p_.nodes.size() - 1);
    }

    void guard(uint32_t index, const Cell& value, Guard::Kind kind) { p_.guards.push_back({index, value, kind}); }

    // A series' cells from its index, kept (the plan rests on them).
    Code keep(const Cell& series) {
        memory::SeriesBuffer* b = memory::buffer_of(series.w2);
        uint32_t length = uint32_t(b->cells_end() - b->cells());
        uint32_t from = series.w1;
        Code code;
        if (from < length) code.assign(b->cells() + from, b->cells_end());
        p_.kept.push_back({series.w2, from, length, uint32_t(p_.kept_cells.size()), memory::series_version(series.w2)});
        p_.kept_cells.insert(p_.kept_cells.end(), code.begin(), code.end());
        return code;
    }

    // A block's statements, from its index: kept, then decoded.
    int32_t sequence(const Cell& block) {
        if (++nesting_ > max_nesting) return -1;
        Code code = keep(block);
        uint32_t returns = returns_;
        std::vector<uint32_t> statements;
        for (uint32_t pos = 0; pos < code.size();) {
            int32_t n = expression(code, pos);
            if (n < 0) return -1;
            statements.push_back(uint32_t(n));
        }
        --nesting_;
        if (statements.size() == 1) return int32_t(statements[0]);  // its statement's value
        Node n(Node::seq);
        n.stops = returns_ != returns;
        n.b = uint32_t(p_.kids.size());
        n.c = uint32_t(statements.size());
        p_.kids.insert(p_.kids.end(), statements.begin(), statements.end());
        return add(n);
    }

    // The op! a global word holds, or null. A word of the function's own
    // holds none (its registers only ever hold plain values), nor does an
    // object's field holding a plain value (read where it stands, it gives
    // up if it holds anything else then); any other word is beyond what a
    // plan reads (`unknown`).
    const Cell* operator_of(const Cell& word, bool& unknown) {
        unknown = false;
        if (type_of(word) != type_word) return nullptr;
        if (context_ && word.w1 == context_) return nullptr;
        if (word.w1 != context_t::global_context || int32_t(word.w3) < 0) {
            const Cell* field = field_value(word);
            unknown = !field || !plain_value(type_of(*field));
            return nullptr;
        }
        const Cell* v = globals_ + word.w3;
        return type_of(*v) == type_op ? v : nullptr;
    }

    // The value cell of an object's field that a word is bound to, or null
    // for a word of any other context.
    static const Cell* field_value(const Cell& word) {
        if (!word.w1 || int32_t(word.w3) < 0) return nullptr;
        const Cell& context = *context_t::context_cell(word.w1);
        if (context_t::kind_of(context) != context_t::kind_object || context_t::values_on_stack(context) ||
            !context.w2 || word.w3 >= memory::series_length(context.w2))
            return nullptr;
        return memory::cell_head(context.w2) + word.w3;
    }

    int32_t expression(const Code& code, uint32_t& pos) {
        uint32_t returns = returns_;
        int32_t left = value(code, pos);
        while (left >= 0 && pos < code.size()) {
            bool unknown;
            const Cell* op = operator_of(code[pos], unknown);
            if (unknown) return -1;
            if (!op) break;
            Node n(Node::op);
            n.how = fast_paths::op_kind(*op);
            if (n.how.kind == fast_paths::InPlace::none) return -1;
            guard(code[pos].w3, *op, Guard::exact);
            // An operand that ended the function would leave the operation
            // undone: not decoded (see `may_return_`).
            if (returns_ != returns || ++pos >= code.size()) return -1;
            bool may_return = may_return_;
            may_return_ = false;
            int32_t right = value(code, pos);
            may_return_ = may_return;
            if (right < 0) return -1;
            n.a = uint32_t(left);
            n.b = uint32_t(right);
            left = add(n);
        }
        return left;
    }

    // The value at `pos`, without the operators after it.
    int32_t value(const Code& code, uint32_t& pos) {
        const Cell c = code[pos++];
        uint32_t t = type_of(c);
        switch (t) {
            case type_set_word: {
                if (pos >= code.size()) return -1;
                Node n(Node::set_reg);
                if (!own(c)) {
                    // A global word that holds no callable or operator, or
                    // an object's field: stored into as the evaluator stores.
                    if (c.w1 == context_t::global_context && int32_t(c.w3) >= 0) {
                        uint32_t t = type_of(globals_[c.w3]);
                        if (t == type_op || detail::callable_type(t)) return -1;
                        guard(c.w3, globals_[c.w3], Guard::storable);
                        n.kind = Node::set_global;
                    } else if (field_value(c)) {
                        n.kind = Node::set_field;
                    } else {
                        return -1;
                    }
                }
                int32_t v = operand(code, pos);
                if (v < 0) return -1;
                n.a = c.w3;
                if (n.kind == Node::set_field) {
                    n.b = c.w1;
                    n.c = uint32_t(v);
                } else {
                    n.b = uint32_t(v);
                }
                return add(n);
            }
            case type_word: {
                if (own(c)) {
                    Node n(Node::reg);
                    n.a = c.w3;
                    return add(n);
                }
                if (c.w1 != context_t::global_context || int32_t(c.w3) < 0) {
                    // An object's field, read as it stands when it holds a
                    // plain value (a method, or anything else, is left to the
                    // evaluator).
                    const Cell* field = field_value(c);
                    if (!field || !plain_value(type_of(*field))) return -1;
                    Node n(Node::field);
                    n.a = c.w3;
                    n.b = c.w1;
                    return add(n);
                }
                const Cell v = globals_[c.w3];
                uint32_t vt = type_of(v);
                if (vt == type_native) {
                    std::array<uint64_t, 2> accepts{};
                    if (detail::ExitForm form = detail::exit_form(v, accepts); form != detail::ExitForm::none)
                        return leave(code, pos, c, v, form, accepts);
                    if (v.w1 <= natives::slot_of(natives::no::either)) return conditional(code, pos, c, v);
                }
                if (vt == type_function) return call(code, pos, c, v);
                if (detail::callable_type(vt)) return primitive(code, pos, c, v);
                if (!plain_value(vt)) return -1;
                guard(c.w3, v, Guard::plain);
                Node n(Node::global);
                n.a = c.w3;
                return add(n);
            }
            case type_paren:
                return sequence(c);
            case type_path:
                return path_call(code, pos, c);
            default: {
                if (!detail::self_evaluating(t) || !plain_value(t)) return -1;
                Node n(Node::constant);
                n.value = c;
                return add(n);
            }
        }
    }

    // A word or set-word of the function's own, within its frame.
    bool own(const Cell& word) const {
        return context_ && word.w1 == context_ && int32_t(word.w3) >= 0 && word.w3 < p_.cells;
    }

    // `if`, `unless` or `either` with its branches as literal blocks and
    // no operator after them, as the evaluator takes them without
    // fetching them.
    int32_t conditional(const Code& code, uint32_t& pos, const Cell& word, const Cell& native) {
        detail::ConditionalForm form;
        if (!detail::conditional_form(native, form)) {
            // `if`, `unless` and `either` compile their arguments on their first call.
            if (native.w1 <= natives::slot_of(natives::no::either)) s_.waits = true;
            return -1;
        }
        if (pos >= code.size()) return -1;
        guard(word.w3, native, Guard::exact);
        int32_t test = operand(code, pos);
        if (test < 0 || pos + form.branches > code.size()) return -1;
        int32_t branch[2] = {-1, -1};
        for (uint32_t k = 0; k < form.branches; ++k) {
            const Cell block = code[pos + k];
            if (type_of(block) != type_block) return -1;
            if ((branch[k] = sequence(block)) < 0) return -1;
        }
        pos += form.branches;
        bool unknown;
        if (pos < code.size() && (operator_of(code[pos], unknown) || unknown)) return -1;
        Node n(Node::cond);
        n.either = form.either;
        n.runs_when = form.runs_when;
        n.accepts = {form.condition_types[0], form.condition_types[1]};
        n.a = uint32_t(test);
        n.b = uint32_t(branch[0]);
        n.c = form.either ? uint32_t(branch[1]) : 0;
        return add(n);
    }

    // A call of a function that is pure itself, its arguments expressions.
    int32_t call(const Code& code, uint32_t& pos, const Cell& word, const Cell& fn) {
        uint32_t number = plan_for(fn, s_);
        if (!number) return -1;
        guard(word.w3, fn, Guard::exact);
        Plan* callee = plans[number - 1].get();
        std::vector<uint32_t> args;
        for (uint32_t i = 0; i < callee->args; ++i) {
            if (pos >= code.size()) return -1;
            int32_t a = operand(code, pos);
            if (a < 0) return -1;
            args.push_back(uint32_t(a));
        }
        Node n(Node::call);
        n.callee = callee;
        n.b = uint32_t(p_.kids.size());
        n.c = uint32_t(args.size());
        p_.kids.insert(p_.kids.end(), args.begin(), args.end());
        p_.callees.push_back(callee);
        return add(n);
    }

    // An expression whose value something else takes (an argument, a
    // condition, a value to store): a return inside it is not decoded.
    int32_t operand(const Code& code, uint32_t& pos) {
        bool may_return = may_return_;
        may_return_ = false;
        int32_t n = expression(code, pos);
        may_return_ = may_return;
        return n;
    }

    // `count` arguments, each an operand, appended to `args`.
    bool arguments(const Code& code, uint32_t& pos, uint32_t count, std::vector<uint32_t>& args) {
        for (uint32_t i = 0; i < count; ++i) {
            if (pos >= code.size()) return false;
            int32_t a = operand(code, pos);
            if (a < 0) return false;
            args.push_back(uint32_t(a));
        }
        return true;
    }

    // `return value` or `exit`, decoded only where ending the function
    // leaves nothing undone but statements (see `may_return_`). With
    // nothing after it, `return` raises: that is the evaluator's to say.
    int32_t leave(const Code& code, uint32_t& pos, const Cell& word, const Cell& native, detail::ExitForm form,
                  const std::array<uint64_t, 2>& accepts) {
        if (form == detail::ExitForm::later) s_.waits = true;  // compiled on its first call
        if (form == detail::ExitForm::later || !may_return_) return -1;
        guard(word.w3, native, Guard::exact);
        Node n(Node::ret);
        if (form == detail::ExitForm::return_) {
            if (pos >= code.size()) return -1;
            int32_t v = operand(code, pos);
            if (v < 0) return -1;
            n.a = uint32_t(v);
            n.b = 1;
            n.accepts = accepts;
        }
        ++returns_;
        return add(n);
    }

    // A call through a path: a global word holding a pure function, then
    // words naming its refinements, each once. Its arguments follow in the
    // order the evaluator fetches them: the plain ones, then each named
    // refinement's in path order.
    int32_t path_call(const Code& code, uint32_t& pos, const Cell& path) {
        Code elements = keep(path);
        if (elements.size() < 2) return -1;
        const Cell head = elements[0];
        if (type_of(head) != type_word || head.w1 != context_t::global_context || int32_t(head.w3) < 0) return -1;
        const Cell fn = globals_[head.w3];
        if (type_of(fn) != type_function) return -1;
        uint32_t number = plan_for(fn, s_);
        if (!number) return -1;
        guard(head.w3, fn, Guard::exact);
        Plan* callee = plans[number - 1].get();
        PathCall pc{uint32_t(p_.path_flags.size()), 0, uint32_t(p_.path_args.size())};
        std::vector<const Refinement*> named;
        for (size_t k = 1; k < elements.size(); ++k) {
            uint32_t t = type_of(elements[k]);
            if (t != type_word && t != type_refinement) return -1;
            uint32_t symbol = uint32_t(symbol_t::resolve_alias(int32_t(elements[k].w2)));
            const Refinement* r = nullptr;
            for (const Refinement& e : callee->refinements)
                if (e.symbol == symbol) r = &e;
            if (!r || std::find(named.begin(), named.end(), r) != named.end()) return -1;
            named.push_back(r);
            p_.path_flags.push_back(r->flag);
            for (uint32_t j = 0; j < r->accepts.size(); ++j) p_.path_args.push_back({r->flag + 1 + j, r->accepts[j]});
        }
        pc.flags = uint32_t(named.size());
        std::vector<uint32_t> args;
        if (!arguments(code, pos, callee->args + uint32_t(p_.path_args.size() - pc.args_at), args)) return -1;
        Node n(Node::path_call);
        n.callee = callee;
        n.a = uint32_t(p_.path_calls.size());
        n.b = uint32_t(p_.kids.size());
        n.c = uint32_t(args.size());
        p_.path_calls.push_back(pc);
        p_.kids.insert(p_.kids.end(), args.begin(), args.end());
        p_.callees.push_back(callee);
        return add(n);
    }

    // A call of a read-only primitive (pure_primitives.h), its arguments
    // operands.
    int32_t primitive(const Code& code, uint32_t& pos, const Cell& word, const Cell& callable) {
        PrimitiveCall primitive;
        if (!primitive_call(callable, primitive, s_.waits)) return -1;
        guard(word.w3, callable, Guard::exact);
        std::vector<uint32_t> args;
        if (!arguments(code, pos, primitive.args, args)) return -1;
        Node n(Node::prim);
        n.a = uint32_t(p_.primitives.size());
        n.b = uint32_t(p_.kids.size());
        n.c = uint32_t(args.size());
        p_.kids.insert(p_.kids.end(), args.begin(), args.end());
        p_.primitives.push_back(primitive);
        return add(n);
    }

    Plan& p_;
    Session& s_;
    NodeId context_;
    Cell* globals_ = nullptr;
    uint32_t nesting_ = 0;
    // Whether a return may stand here: where ending the function leaves
    // nothing undone but statements and branches (not in an operand, an
    // argument, a condition or a value to store).
    bool may_return_ = true;
    uint32_t returns_ = 0;  // the returns decoded so far
};

void set_state(const Cell& fn, uint32_t state) {
    ++era;
    if (uint32_t* at = detail::pure_state(fn)) *at = state;
}

// The state a function takes when its decoding failed.
uint32_t failed_state(const Cell& fn, bool waits) {
    if (!waits) return never;
    uint32_t* at = detail::pure_state(fn);
    uint32_t tries = at && *at >= later && *at < callee_only ? *at - later + 1 : 1;
    return tries >= max_tries ? never : later + tries;
}

// The number of `fn`'s plan, decoded now if need be (0: not pure, or not
// yet decodable).
uint32_t plan_for(const Cell& fn, Session& s) {
    uint32_t* at = detail::pure_state(fn);
    if (!at) {
        s.waits = true;  // its arguments are compiled on its first call
        return 0;
    }
    uint32_t state = *at;
    if (state == never) return 0;
    if (plan_named(fn, state)) return number_of(state);
    detail::FunctionShape shape;
    Cell body = *memory::cell_at(fn.w3, function_t::record::body);
    if (!detail::function_shape(fn, shape) || type_of(body) != type_block) {
        set_state(fn, never);
        return 0;
    }
    if (plans.size() >= max_plans) {
        s.waits = true;
        return 0;
    }
    auto made = std::make_unique<Plan>();
    Plan& p = *made;
    p.fn = fn;
    p.body = body;
    p.args = shape.args;
    p.rest = shape.rest;
    p.cells = shape.args + uint32_t(shape.rest.size());
    std::array<uint64_t, 2> plain = plain_types();
    for (const auto& a : shape.accepts) p.accepts.push_back({a[0] & plain[0], a[1] & plain[1]});
    for (const auto& r : shape.refinements) {
        Refinement& own = p.refinements.emplace_back(Refinement{r.symbol, r.flag, {}});
        for (const auto& a : r.accepts) own.accepts.push_back({a[0] & plain[0], a[1] & plain[1]});
    }
    plans.push_back(std::move(made));
    uint32_t number = uint32_t(plans.size());
    set_state(fn, number);  // a recursive call finds the plan being made
    s.made.push_back(&p);
    Decoder d(p, s, NodeId(fn.w1));
    if (!d.body()) {
        p.dead = true;
        ++deaths;
        set_state(fn, failed_state(fn, s.waits));
        return 0;
    }
    if (!p.computes) set_state(fn, callee_only | number);
    return number;
}

// After a decoding: a plan that calls one that failed fails too (it may
// have been made while that one was still being decoded).
void settle(Session& s) {
    for (bool changed = true; changed;) {
        changed = false;
        for (Plan* p : s.made) {
            if (p->dead) continue;
            for (const Plan* c : p->callees) {
                if (c->dead) {
                    p->dead = true;
                    ++deaths;
                    set_state(p->fn, failed_state(p->fn, s.waits));
                    changed = true;
                    break;
                }
            }
        }
    }
}

// ---- Checking --------------------------------------------------------------------------

// Whether the code a plan kept is as it was. Within one memory layout a
// node names the same series, whose write version changes with its cells,
// so equal versions answer at once. Otherwise (a collection may have
// renumbered nodes, a write may have left the cells as they were) the cells
// are compared with the copies, in the order kept, each block's after the
// block that holds it, and the versions taken anew when they match.
[[gnu::always_inline]] inline bool kept_unchanged(Plan& p) {
    uint32_t epoch = memory::layout_epoch();
    if (p.epoch == epoch) {
        bool same = true;
        for (const Kept& r : p.kept) same &= memory::series_version(r.node) == r.version;
        if (same) return true;
    }
    for (Kept& r : p.kept) {
        memory::SeriesBuffer* b = memory::buffer_of(r.node);
        uint32_t length = uint32_t(b->cells_end() - b->cells());
        uint32_t count = r.from < r.length ? r.length - r.from : 0;
        if (length != r.length ||
            (count && std::memcmp(b->cells() + r.from, p.kept_cells.data() + r.at, count * sizeof(Cell)) != 0))
            return false;
        r.version = memory::series_version(r.node);
    }
    p.epoch = epoch;
    return true;
}

// Whether the code and words a plan (and each plan it calls) read are as
// they were.
bool still_valid(Plan& p, uint64_t stamp, const Cell* globals) {
    if (p.stamp == stamp) return true;
    if (p.dead) return false;
    p.stamp = stamp;  // a recursive call is taken as valid while the rest is checked
    bool valid = same_cell(*memory::cell_at(p.fn.w3, function_t::record::body), p.body) && kept_unchanged(p);
    for (size_t k = 0; valid && k < p.guards.size(); ++k) {
        const Guard& g = p.guards[k];
        const Cell& now = globals[g.index];
        switch (g.kind) {
            case Guard::exact: valid = same_cell(now, g.expected); break;
            case Guard::plain: valid = plain_value(type_of(now)); break;
            case Guard::storable: valid = type_of(now) != type_op && !detail::callable_type(type_of(now)); break;
        }
    }
    for (size_t k = 0; valid && k < p.callees.size(); ++k)
        valid = still_valid(*p.callees[k], stamp, globals);
    if (!valid) {
        p.stamp = 0;
        p.dead = true;
        ++era;
        ++deaths;
    }
    return valid;
}

// Gathers what a plan and the plans it calls rest on (Plan::versions,
// exact, kinds) once a full check found them all valid.
void watch(Plan& p) {
    p.versions.clear();
    p.exact.clear();
    p.kinds.clear();
    std::vector<const Plan*> seen{&p}, todo{&p};
    while (!todo.empty()) {
        const Plan* q = todo.back();
        todo.pop_back();
        for (const Kept& r : q->kept) {
            auto same = [&r](const Plan::Version& v) { return v.node == r.node; };
            if (std::find_if(p.versions.begin(), p.versions.end(), same) == p.versions.end())
                p.versions.push_back({r.node, r.version});
        }
        for (const Guard& g : q->guards) {
            std::vector<Guard>& into = g.kind == Guard::exact ? p.exact : p.kinds;
            auto same = [&g](const Guard& e) { return e.index == g.index && e.kind == g.kind; };
            if (std::find_if(into.begin(), into.end(), same) == into.end()) into.push_back(g);
        }
        for (const Plan* c : q->callees) {
            if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
            seen.push_back(c);
            todo.push_back(c);
        }
    }
    p.watched_epoch = memory::layout_epoch();
    p.watched_deaths = deaths;
}

// still_valid at a lower cost, for a plan found valid before under the same
// memory layout, no plan having died since: nodes then still name the same
// series, and a function's body cell is as it was (only a collection that
// renumbers nodes rewrites it), so what remains to compare is each kept
// block's write version and each guarded global word. False when it cannot
// tell (still_valid then has the last word).
[[gnu::always_inline]] inline bool quick_valid(const Plan& p, const Cell* globals) {
    if (p.watched_deaths != deaths || p.watched_epoch != memory::layout_epoch()) return false;
    for (const Plan::Version& v : p.versions)
        if (memory::series_version(v.node) != v.version) return false;
    for (const Guard& g : p.exact)
        if (!same_cell(globals[g.index], g.expected)) return false;
    for (const Guard& g : p.kinds) {
        uint32_t t = type_of(globals[g.index]);
        if (g.kind == Guard::plain ? !plain_value(t) : t == type_op || detail::callable_type(t)) return false;
    }
    return true;
}

// ---- Running ---------------------------------------------------------------------------

// The registers of the running plans, one frame per level.
inline constexpr uint32_t register_cells = 1 << 16;
// Made on the first run, not cleared: a register is written before it is read.
std::unique_ptr<Cell[]> register_stack;
Cell* registers = nullptr;  // register_stack's cells
Cell* registers_top = nullptr;
Cell* globals = nullptr;
// What the evaluator's stacks would still have room for.
// How many more levels of calls the run may go down: as many as the
// evaluator's stacks, and the registers, have room for at the widest.
int64_t levels_left = 0;
// Set by a return or exit, whose value is the answer of the steps it ends:
// sequences that may hold one stop at it; branches pass it on as their
// value; the function's body (a sequence then) takes it as its own answer
// and clears it.
bool returning = false;

// A node's value: a register or a constant where it stands, anything else
// computed into `scratch`; null when the run gives up.
[[gnu::always_inline]] inline const Cell* value_of(const Plan& p, uint32_t index, Cell* regs, Cell& scratch);

// An object's field that a field node reads, where it stands.
[[gnu::always_inline]] inline const Cell* field_cell(const Node& field) {
    return memory::cell_head(context_t::context_cell(field.b)->w2) + field.a;
}

// Where an operation's operand comes from: another node, a register (its
// number in the node's `a` or `b`), the constant in the node's `value`, or
// an object's field (read by the field node `a` or `b`, where it stands:
// the operation takes numbers only, so it need not be a plain value).
enum Operand { from_node, from_register, from_constant, from_field };

template <Operand M>
[[gnu::always_inline]] inline const Cell* operand(const Plan& p, const Node& n, uint32_t at, Cell* regs,
                                                  Cell& scratch) {
    if constexpr (M == from_register) return &regs[at];
    else if constexpr (M == from_constant) return &n.value;
    else if constexpr (M == from_field) return field_cell(p.nodes[at]);
    else return value_of(p, at, regs, scratch);
}

// An operation's step. `key`, unless no_key, is its operator's
// in_place_key: two integer!s are then answered with the operator known
// (answer_integers folded to its case), anything else the general way.
inline constexpr uint32_t no_key = UINT32_MAX;
template <Operand L, Operand R, uint32_t key = no_key>
bool op_step(const Plan& p, const Node& n, Cell* regs, Cell& out) {
    Cell l, r;
    const Cell* left = operand<L>(p, n, n.a, regs, l);
    if (!left) return false;
    if constexpr (R == from_node) {
        // The right operand may set the word the left one read.
        if (left != &l) {
            l = *left;
            left = &l;
        }
    }
    const Cell* right = operand<R>(p, n, n.b, regs, r);
    if (!right) return false;
    if constexpr (key != no_key) {
        constexpr fast_paths::InPlace how{fast_paths::InPlace::Kind(key >> 4), int8_t(key & 15)};
        if (type_of(*left) == type_integer && type_of(*right) == type_integer &&
            fast_paths::answer_integers(how, int32_t(left->w2), int32_t(right->w2), out))
            return true;
    }
    return detail::answer_numbers(n.how, *left, *right, out);
}

// The step of an operation whose operands come from L and R: one that
// knows its operator for the frequent ones.
template <Operand L, Operand R>
Step op_step_of(const Node& n) {
    using K = fast_paths::InPlace;
    using fast_paths::in_place_key;
    constexpr uint32_t add = in_place_key(K::math, integer_t::op_add),
                       subtract = in_place_key(K::math, integer_t::op_subtract),
                       multiply = in_place_key(K::math, integer_t::op_multiply),
                       remainder = in_place_key(K::math, integer_t::op_remainder),
                       equal = in_place_key(K::compare, registry::op_equal),
                       lesser = in_place_key(K::compare, registry::op_lesser),
                       greater = in_place_key(K::compare, registry::op_greater);
    switch (in_place_key(n.how.kind, n.how.code)) {
        case add: return op_step<L, R, add>;
        case subtract: return op_step<L, R, subtract>;
        case multiply: return op_step<L, R, multiply>;
        case remainder: return op_step<L, R, remainder>;
        case equal: return op_step<L, R, equal>;
        case lesser: return op_step<L, R, lesser>;
        case greater: return op_step<L, R, greater>;
        default: return op_step<L, R>;
    }
}

bool constant_step(const Plan&, const Node& n, Cell*, Cell& out) {
    out = n.value;
    return true;
}

bool reg_step(const Plan&, const Node& n, Cell* regs, Cell& out) {
    out = regs[n.a];
    return true;
}

bool global_step(const Plan&, const Node& n, Cell*, Cell& out) {
    out = globals[n.a];
    return true;
}

bool set_step(const Plan& p, const Node& n, Cell* regs, Cell& out) {
    Cell scratch;
    const Cell* v = value_of(p, n.b, regs, scratch);
    if (!v || type_of(*v) == type_unset) return false;
    Cell value = *v;
    regs[n.a] = value;
    out = value;
    return true;
}

// ---- Stores outside the function's own words
// A run stores into globals and objects' fields at once, as the evaluator
// does, noting what each store overwrote; a run that gives up puts it all
// back, last store first, so that it still has done nothing. Nothing in a
// run allocates or moves a buffer, so the value cells stay where they are
// while it lasts.
struct Undo {
    Cell* slot;
    Cell old;
    Cell* word;   // the field's word-table cell (null for a global)
    bool marked;  // whether that word was marked changed already
};
inline constexpr uint32_t max_undo = 64;
std::array<Undo, max_undo> undo_log;
uint32_t undo_count = 0;

void undo_stores() {
    while (undo_count) {
        const Undo& u = undo_log[--undo_count];
        *u.slot = u.old;
        if (u.word && !u.marked) u.word->header &= ~header::word_changed;
    }
}

bool field_step(const Plan&, const Node& n, Cell*, Cell& out) {
    const Cell& v = *field_cell(n);
    if (!plain_value(type_of(v))) return false;
    out = v;
    return true;
}

// Whether a store is the last step of the run: that of the body of the
// plan the run started with (its registers at the stack's base), nothing
// after it to give up. What it overwrites need not be noted.
[[gnu::always_inline]] inline bool final_store(const Node& n, const Cell* regs) { return n.last && regs == registers; }

bool set_global_step(const Plan& p, const Node& n, Cell* regs, Cell& out) {
    Cell scratch;
    const Cell* v = value_of(p, n.b, regs, scratch);
    if (!v || type_of(*v) == type_unset) return false;
    Cell value = *v;
    Cell* slot = &globals[n.a];
    if (!final_store(n, regs)) {
        if (undo_count == max_undo) return false;
        undo_log[undo_count++] = {slot, *slot, nullptr, false};
    }
    *slot = value;
    out = value;
    return true;
}

// Whether a store into a field of the object whose context is `ctx` runs
// its change handler: the object's value in the context's self slot keeps
// its event record (as word_t::set_in_context finds it).
inline bool fires_on_change(NodeId ctx) {
    const Cell& self = *context_t::self_slot(ctx);
    return type_of(self) == type_object && self.w3 && context_t::fire_on_change_hook();
}

// As the evaluator stores into a field without a change handler: the word
// marked changed. A field whose object has a handler is the evaluator's.
bool set_field_step(const Plan& p, const Node& n, Cell* regs, Cell& out) {
    Cell scratch;
    const Cell* v = value_of(p, n.c, regs, scratch);
    if (!v || type_of(*v) == type_unset) return false;
    Cell value = *v;
    if (fires_on_change(n.b)) return false;
    Cell* slot = const_cast<Cell*>(field_cell(n));
    Cell* word = memory::cell_at(context_t::words_node(n.b), n.a);
    if (!final_store(n, regs)) {
        if (undo_count == max_undo) return false;
        undo_log[undo_count++] = {slot, *slot, word, (word->header & header::word_changed) != 0};
    }
    word->header |= header::word_changed;
    *slot = value;
    out = value;
    return true;
}

bool cond_step(const Plan& p, const Node& n, Cell* regs, Cell& out) {
    Cell scratch;
    const Cell* test = value_of(p, n.a, regs, scratch);
    if (!test) return false;
    uint32_t t = type_of(*test);
    if (t == type_unset || !has_type(n.accepts, t)) return false;
    bool truth = !logic_t::falsy(*test);
    if (!n.either && truth != n.runs_when) {
        out = none_t::value;
        return true;
    }
    const Cell* v = value_of(p, truth || !n.either ? n.b : n.c, regs, out);
    if (!v) return false;
    if (v != &out) out = *v;
    return true;
}

// Runs the callee's body in its frame, the registers above it: its value
// in `out`, however it ended.
[[gnu::always_inline]] inline bool run_callee(const Plan& q, Cell* frame, Cell& out) {
    const Node& body = q.nodes[q.root];
    if (!body.step(q, body, frame, out)) return false;
    registers_top = frame;
    ++levels_left;
    return true;
}

bool call_step(const Plan& p, const Node& n, Cell* regs, Cell& out) {
    const Plan& q = *n.callee;
    if (interrupt::requested()) return false;
    if (--levels_left < 0) return false;
    Cell* frame = registers_top;
    registers_top = frame + q.cells;
    for (uint32_t i = 0; i < n.c; ++i) {
        const Cell* v = value_of(p, p.kids[n.b + i], regs, frame[i]);
        if (!v) return false;
        frame[i] = *v;
        if (!has_type(q.accepts[i], type_of(*v))) return false;
    }
    for (uint32_t i = 0; i < q.rest.size(); ++i) frame[q.args + i] = q.rest[i];
    return run_callee(q, frame, out);
}

// A call naming refinements: the frame as the plain call lays it out, the
// named refinements' flags true, and their arguments after the plain ones,
// in the order fetched.
bool path_call_step(const Plan& p, const Node& n, Cell* regs, Cell& out) {
    const Plan& q = *n.callee;
    if (interrupt::requested()) return false;
    if (--levels_left < 0) return false;
    Cell* frame = registers_top;
    registers_top = frame + q.cells;
    const uint32_t* kid = p.kids.data() + n.b;
    for (uint32_t i = 0; i < q.args; ++i) {
        const Cell* v = value_of(p, kid[i], regs, frame[i]);
        if (!v) return false;
        frame[i] = *v;
        if (!has_type(q.accepts[i], type_of(*v))) return false;
    }
    for (uint32_t i = 0; i < q.rest.size(); ++i) frame[q.args + i] = q.rest[i];
    const PathCall& pc = p.path_calls[n.a];
    for (uint32_t i = 0; i < pc.flags; ++i) frame[p.path_flags[pc.flags_at + i]] = logic_t::value_of(true);
    const PathArg* ref = p.path_args.data() + pc.args_at;
    for (uint32_t i = q.args; i < n.c; ++i, ++ref) {
        Cell& into = frame[ref->at];
        const Cell* v = value_of(p, kid[i], regs, into);
        if (!v) return false;
        into = *v;
        if (!has_type(ref->accepts, type_of(*v))) return false;
    }
    return run_callee(q, frame, out);
}

bool return_step(const Plan& p, const Node& n, Cell* regs, Cell& out) {
    const Cell* v = value_of(p, n.a, regs, out);
    if (!v || !has_type(n.accepts, type_of(*v))) return false;
    out = *v;
    returning = true;
    return true;
}

bool exit_step(const Plan&, const Node&, Cell*, Cell& out) {
    out = unset_t::value;
    returning = true;
    return true;
}

// Its arguments are checked as its spec checks them; its answer must be a
// value a word may hold, as the plan's words hold no other.
bool prim_step(const Plan& p, const Node& n, Cell* regs, Cell& out) {
    const PrimitiveCall& call = p.primitives[n.a];
    Cell args[max_primitive_args];
    for (uint32_t i = 0; i < n.c; ++i) {
        const Cell* v = value_of(p, p.kids[n.b + i], regs, args[i]);
        if (!v) return false;
        args[i] = *v;
        if (!has_type(call.accepts[i], type_of(args[i]))) return false;
    }
    return call.answer(args, call.param, out) && plain_value(type_of(out));
}

bool seq_step(const Plan& p, const Node& n, Cell* regs, Cell& out) {
    if (n.c == 0) {
        out = unset_t::value;
        return true;
    }
    for (uint32_t i = 0; i < n.c; ++i) {
        const Node& statement = p.nodes[p.kids[n.b + i]];
        if (!statement.step(p, statement, regs, out)) return false;
    }
    return true;
}

// A sequence some statement of which may end the function.
bool stopping_seq_step(const Plan& p, const Node& n, Cell* regs, Cell& out) {
    for (uint32_t i = 0; i < n.c; ++i) {
        const Node& statement = p.nodes[p.kids[n.b + i]];
        if (!statement.step(p, statement, regs, out)) return false;
        if (returning) return true;
    }
    return true;
}

// The body of a function that may end early: the end of its run.
bool body_seq_step(const Plan& p, const Node& n, Cell* regs, Cell& out) {
    for (uint32_t i = 0; i < n.c; ++i) {
        const Node& statement = p.nodes[p.kids[n.b + i]];
        if (!statement.step(p, statement, regs, out)) return false;
        if (returning) {
            returning = false;
            return true;
        }
    }
    return true;
}

inline const Cell* value_of(const Plan& p, uint32_t index, Cell* regs, Cell& scratch) {
    const Node& n = p.nodes[index];
    if (n.kind == Node::reg) return &regs[n.a];
    if (n.kind == Node::constant) return &n.value;
    return n.step(p, n, regs, scratch) ? &scratch : nullptr;
}

// An operation's step, by where its right operand comes from (`L` the left one's).
template <Operand L>
Step op_step_right(Plan& p, Node& n) {
    const Node& right = p.nodes[n.b];
    switch (right.kind) {
        case Node::reg: n.b = right.a; return op_step_of<L, from_register>(n);
        case Node::constant: n.value = right.value; return op_step_of<L, from_constant>(n);
        case Node::field: return op_step<L, from_field>;
        default: return op_step<L, from_node>;
    }
}

Step op_step_for(Plan& p, Node& n) {
    const Node& left = p.nodes[n.a];
    switch (left.kind) {
        case Node::reg: n.a = left.a; return op_step_right<from_register>(p, n);
        case Node::field: return op_step_right<from_field>(p, n);
        default: return op_step_right<from_node>(p, n);
    }
}

// Sets each node's step, an operation's by where its operands come from,
// and marks the store the body ends with, if any.
void choose_steps(Plan& p) {
    Node& root = p.nodes[p.root];
    Node& end = root.kind == Node::seq && !root.stops && root.c ? p.nodes[p.kids[root.b + root.c - 1]] : root;
    end.last = end.kind == Node::set_global || end.kind == Node::set_field;
    for (Node& n : p.nodes) {
        switch (n.kind) {
            case Node::constant: n.step = constant_step; break;
            case Node::reg: n.step = reg_step; break;
            case Node::global: n.step = global_step; break;
            case Node::set_reg: n.step = set_step; break;
            case Node::cond: n.step = cond_step; break;
            case Node::call: n.step = call_step; break;
            case Node::prim: n.step = prim_step; break;
            case Node::seq: n.step = !n.stops ? seq_step : &n == &p.nodes[p.root] ? body_seq_step : stopping_seq_step; break;
            case Node::ret: n.step = n.b ? return_step : exit_step; break;
            case Node::path_call: n.step = path_call_step; break;
            case Node::field: n.step = field_step; break;
            case Node::set_global: n.step = set_global_step; break;
            case Node::set_field: n.step = set_field_step; break;
            case Node::op: n.step = op_step_for(p, n); break;
        }
    }
}

// Computes a plan's widest level (see Plan::Level) over the plans it calls.
void widen(Plan& p) {
    std::vector<const Plan*> seen{&p}, todo{&p};
    Plan::Level w{1, 1, 1, 1, false};
    while (!todo.empty()) {
        const Plan* q = todo.back();
        todo.pop_back();
        w.frames = std::max<int64_t>(w.frames, q->frames_per_level);
        w.cells = std::max<int64_t>(w.cells, q->cells_per_level);
        w.held = std::max<int64_t>(w.held, q->held_per_level);
        w.registers = std::max<int64_t>(w.registers, q->cells);
        w.stores |= q->stores;
        for (const Plan* c : q->callees) {
            if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
            seen.push_back(c);
            todo.push_back(c);
        }
    }
    p.widest = w;
    p.widest_known = true;
}

// The plan for `fn` decoded now (its state names none), or null.
[[gnu::noinline]] Plan* decode_to_run(const Cell& fn) {
    if (plans.size() >= max_plans) {
        plans.clear();
        ++era;
    }
    Session s;
    uint32_t number = plan_for(fn, s);
    settle(s);
    if (!number) return nullptr;
    Plan* p = plans[number - 1].get();
    return p->dead ? nullptr : p;
}

// The plan to run for `fn` (its pure state `state`), decoded now if need
// be; null if none.
[[gnu::always_inline]] inline Plan* plan_to_run(const Cell& fn, uint32_t state) {
    if (state == never) return nullptr;
    if (Plan* p = plan_named(fn, state)) return p;
    return decode_to_run(fn);
}

}  // namespace

namespace {

// The full check of a plan before its run, when quick_valid could not
// tell: false when it is no longer valid (its function then decoded again
// at its next call).
[[gnu::noinline]] bool check_fully(Plan& p, const Cell& fn) {
    if (!still_valid(p, ++stamps, globals)) {
        set_state(fn, unknown);
        return false;
    }
    watch(p);
    if (!p.widest_known) widen(p);
    if (!registers) {
        register_stack = std::make_unique_for_overwrite<Cell[]>(register_cells);
        registers = register_stack.get();
    }
    return true;
}

// Runs plan `p` with its arguments given by `arg(i)` (read once each,
// straight into the registers). `opened`: the call's frame is open, the
// rest of it given after the arguments; else the rest is laid out as a
// call sets it, and the evaluator's run would open the frame (one frame,
// the callable and the frame's cells).
template <bool opened, typename Arg>
[[gnu::always_inline]] inline bool start(Plan& p, const Cell& fn, Arg arg, Cell& out) {
    globals = context_t::global_values();
    if (!globals) return false;
    if (!quick_valid(p, globals) && !check_fully(p, fn)) return false;
    // The body's level is what the evaluator would add to the open frame.
    int64_t frames_room = int64_t(frames::detail::frames_end - frames::detail::frames_top) - p.frames_needed;
    int64_t cells_room = int64_t(stack::detail::args_end - stack::detail::args_top) - p.cells_needed;
    int64_t held_room = int64_t(collector::held_room()) - p.held_needed;
    if constexpr (!opened) {
        frames_room -= 1;
        cells_room -= 1 + p.cells;
        held_room -= 2;
    }
    if ((frames_room | cells_room | held_room) < 0) return false;
    uint32_t given = opened ? p.cells : p.args;
    Cell* regs = registers;
    for (uint32_t i = 0; i < given; ++i) regs[i] = arg(i);
    for (uint32_t i = 0; i < p.args; ++i)
        if (!has_type(p.accepts[i], type_of(regs[i]))) return false;
    // Only calls go deeper.
    if (!p.callees.empty()) {
        const Plan::Level& w = p.widest;
        int64_t registers_room = int64_t(register_cells) - p.cells;
        levels_left =
            std::min({frames_room / w.frames, cells_room / w.cells, held_room / w.held, registers_room / w.registers});
    }
    registers_top = regs + p.cells;
    for (uint32_t i = given; i < p.cells; ++i) regs[i] = p.rest[i - p.args];
    const Node& body = p.nodes[p.root];
    returning = false;
    bool done = body.step(p, body, regs, out);
    registers_top = regs;
    if (done) [[likely]] {
        undo_count = 0;
        ++p.runs;
    } else {
        undo_stores();
        if (++p.fails > 8 && p.fails > p.runs / 8) {
            p.disabled = true;
            ++era;
        }
    }
    return done;
}

// The plan a call from the evaluator runs, or null. `unopened`: the call
// has not opened its frame, which the evaluator's run of even a body that
// only gives a value would open: any plan serves then.
[[gnu::always_inline]] inline Plan* plan_from_evaluator(const Cell& fn, uint32_t state, bool unopened = false) {
    if (interrupt::requested()) return nullptr;
    Plan* p = plan_to_run(fn, state);
    return p && (p->computes || unopened) && !p->disabled ? p : nullptr;
}

}  // namespace

bool run(const Cell& fn, uint32_t state, const Cell* frame, Cell& out) {
    Plan* p = plan_from_evaluator(fn, state);
    return p && start<true>(*p, fn, [frame](uint32_t i) -> const Cell& { return frame[i]; }, out);
}

bool run_unopened(const Cell& fn, uint32_t state, FetchArgs fetch, void* from, Cell& out) {
    Plan* p = plan_from_evaluator(fn, state, true);
    if (!p || p->args > max_fetched_args) return false;
    Cell args[max_fetched_args];
    return fetch(from, p->args, args) && start<false>(*p, fn, [&args](uint32_t i) -> const Cell& { return args[i]; }, out);
}

namespace {

// The plan run_given may run for `fn`, or null.
[[gnu::always_inline]] inline Plan* plan_keeping_words(const Cell& fn) {
    const uint32_t* state = detail::pure_state(fn);
    Plan* p = state ? plan_from_evaluator(fn, *state) : nullptr;
    if (!p) return nullptr;
    if (!p->widest_known) widen(*p);
    return p->widest.stores ? nullptr : p;
}

}  // namespace

int32_t given_args(const Cell& fn) {
    if (type_of(fn) != type_function) return -1;
    Plan* p = plan_keeping_words(fn);
    return p && p->args <= max_fetched_args ? int32_t(p->args) : -1;
}

bool run_given(const Cell& fn, const Cell* const* args, uint32_t count, Cell& out, GivenPlan& last) {
    Plan* p;
    if (last.era == era && last.epoch == memory::layout_epoch() && same_cell(last.fn, fn)) [[likely]] {
        if (interrupt::requested()) return false;
        p = static_cast<Plan*>(last.plan);
    } else {
        if (!(p = plan_keeping_words(fn))) return false;
        last = {fn, p, era, memory::layout_epoch()};
    }
    if (p->args != count) return false;
    return start<false>(*p, fn, [args](uint32_t i) -> const Cell& { return *args[i]; }, out);
}

}  // namespace vyr::eval::pure
