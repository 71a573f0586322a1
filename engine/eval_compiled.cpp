// The compiled form: a block that runs again is read once into a tree of
// nodes, one per expression, and later runs walk the tree instead of the
// code (see the top of eval.h for its invariants).
//
// The tree is read as the evaluator reads the code, from what the words
// hold when the block is compiled: a word holding a callable is a call
// whose arguments are the expressions after it (as many as its spec has),
// a word holding an operator joins the expressions on each side of it, and
// so on. A run checks each assumption where it counts, cheaply: a call's
// word must still hold the same callable (or one whose arguments are laid
// out alike), an operator's word the same operator, the word after an
// expression no operator, the block (and every paren or path the tree read)
// its write version. When one does not hold, that node is evaluated the
// general way from its position in the code; if the general way ends the
// expression elsewhere than the tree did, the expressions around it go on
// the general way too, and the rest of the block after the statement.
#include "engine/eval_compiled.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "datatypes/fixed_words.h"
#include "datatypes/logic.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "engine/call_parts.h"
#include "engine/eval_internal.h"
#include "engine/fast_paths.h"
#include "engine/pure_calls.h"
#include "runtime/collector.h"
#include "runtime/interrupt.h"

namespace vyr::eval::detail {

namespace {

using fast_paths::InPlace;

// The versions a tree rests on besides its block's: a paren whose
// expression a node computes quietly, a path that a call reads.
struct Rest {
    NodeId node;  // when compiled (checked through the code cell holding it)
    uint64_t version;
};

// A node: one expression, or part of one.
struct Node {
    enum Kind : uint8_t {
        value,        // a value standing in the code that evaluates to itself
        word,         // a word holding a value that is not called
        call,         // a word holding a callable, its arguments the kids
        path_call,    // a path naming a callable and refinements
        conditional,  // if, unless, either with literal branches; the condition the kid
        set_word,     // the kid's value stored
        set_path,
        infix,        // kids: left and right operand; aux: the operator's position
        paren,        // kid (when quiet): its one expression, read in the paren's own code
        field,        // a path object/field
        method,       // a path object/field whose field holds a callable, its arguments the kids
        literal,      // an argument taken as it stands or quoted (how: the Fetch)
        general,      // evaluated the general way (how: eval_value's bits)
    };
    Kind kind;
    uint8_t how = 0;
    bool term = false;       // the word after it must still not hold an operator
    bool quiet = false;      // may be computed without frames (numbers only)
    bool runs_code = false;  // may run code (the block may change under it)
    uint32_t pos = 0, end = 0;
    uint32_t kids = 0, nkids = 0;
    uint32_t guard = 0;   // call kinds, infix, paren: its guard
    uint32_t op_pos = 0;  // infix: the operator's position
    uint32_t quiet_code = no_quiet_code;  // a quiet node's operations, once laid out (see QuietSteps)
    static constexpr uint32_t no_quiet_code = UINT32_MAX, cannot = UINT32_MAX - 1;
};

// A quiet node's expression laid out flat, so that its value is computed
// by one loop over its operations instead of a walk of its nodes. Its
// operands are numbers standing in the code, words and fields holding them,
// and the answers of earlier operations; its code is the node's block and
// the parens it holds, each found again (and its version checked) before
// the operations run.
struct QuietOperand {
    enum Kind : uint8_t { value, word, field, answer } kind;
    uint8_t code;  // value, word, field: which code (0: the node's block; k: its k-th paren)
    uint32_t at;   // the position in that code, or the answer's number
};
struct QuietOp {
    QuietOperand left, right;
    uint8_t code;    // where the operator's word stands
    uint32_t op_pos;
    uint32_t guard;  // the operator it held
    uint32_t answer;
};
struct QuietParen {
    uint8_t code;  // the code holding the paren, and its position there
    uint32_t pos;
    uint64_t version;
};
struct QuietSteps {
    uint32_t first_op = 0, ops = 0, first_paren = 0, parens = 0, answers = 0;
    QuietOperand value{};
    static constexpr uint32_t max_parens = 7, max_answers = 16;
};

// What a node's word held when it was compiled, checked at every run.
struct Guard {
    Cell value;                // the callable or operator
    uint32_t args = 0;         // call: its main arguments
    uint32_t accepts = 0;      // call: the first of its arguments' types in accepts_
    InPlace op;                // infix
    ConditionalForm form{};    // conditional
    uint32_t branches = 0;     // conditional: the position of its first branch
    Rest rest{};               // paren, path_call: the version of the code it read
    uint32_t rest_at = 0;      // call: its frame's cells after the main arguments, in rest_cells
    uint32_t rest_count = 0;
};

inline bool same_cell(const Cell& a, const Cell& b) { return std::memcmp(&a, &b, sizeof(Cell)) == 0; }

}  // namespace

class Program {
public:
    std::vector<Node> nodes;
    std::vector<uint32_t> kids;
    std::vector<Guard> guards;
    std::vector<std::array<uint64_t, 2>> accepts;
    std::vector<Cell> rest_cells;  // a call's frame cells after its main arguments, as the plain call lays them out
    std::vector<QuietSteps> quiet_codes;
    std::vector<QuietOp> quiet_ops;
    std::vector<QuietParen> quiet_parens;
    std::vector<uint32_t> statements;  // their root nodes
    uint64_t version = 0;
    uint32_t from = 0, end = 0;
    int32_t quiet_root = -1;  // a block of one quiet expression: its node
    uint32_t active = 0;      // runs under way
    bool evicted = false;     // dropped from the cache while it ran

    const Node& node(uint32_t n) const { return nodes[n]; }
    uint32_t kid(const Node& n, uint32_t i) const { return kids[n.kids + i]; }
};

namespace {

using program_cache::Entry;

// The frame cells of a call that uses no refinement after its main
// arguments, as the plain call lays them out: a function's (or routine's)
// refinement flags false and their arguments none, then its locals; a
// native's or action's refinement arguments none.
void rest_of_frame(const Cell& callable, const ArgSpec& spec, std::vector<Cell>& out) {
    bool fn_like = type_of(callable) == type_function || type_of(callable) == type_routine;
    if (!fn_like) {
        out.insert(out.end(), spec.refinement_cells, none_t::value);
        return;
    }
    for (uint32_t i = spec.first_refinement; i < spec.count; i += 1 + spec.entry(i).nargs) {
        out.push_back(logic_t::value_of(false));
        out.insert(out.end(), spec.entry(i).nargs, none_t::value);
    }
    for (uint32_t i = 0; i < spec.local_slots; ++i) out.push_back(i == 0 ? logic_t::value_of(false) : none_t::value);
}

// A program whose run left its tree: its block is compiled again on a later run.
[[gnu::noinline]] void left_tree(Program& p) {
    Entry& e = program_cache::entry(p.version, p.from);
    if (e.program == &p) e.index = program_cache::stale;
}

// ---- Compiling ------------------------------------------------------------------

class Compiler {
public:
    Compiler(Program& p, const Cell* cells, uint32_t end) : p_(p), cells_(cells), end_(end) {}

    bool block(uint32_t from) {
        uint32_t pos = from;
        while (pos < end_) {
            uint32_t n = expression(pos, true);
            p_.statements.push_back(n);
            pos = p_.nodes[n].end;
        }
        if (p_.statements.size() == 1 && p_.nodes[p_.statements[0]].quiet && !p_.nodes[p_.statements[0]].term)
            p_.quiet_root = int32_t(p_.statements[0]);
        return true;
    }

    // An expression from `pos` (< end): a primary, then (with `infix`) the
    // operators after it.
    uint32_t expression(uint32_t pos, bool infix) {
        uint32_t left = primary(pos);
        if (!infix) return left;
        for (;;) {
            uint32_t p = p_.nodes[left].end;
            if (p >= end_ || type_of(cells_[p]) != type_word) break;
            const Cell* v = word_value_fast(cells_[p]);
            if (!v || type_of(*v) != type_op) {
                p_.nodes[left].term = true;
                break;
            }
            if (p + 1 >= end_) return general(pos, end_, 0);  // an operator without its operand
            uint32_t right = primary(p + 1);
            Guard g;
            g.value = *v;
            g.op = fast_paths::op_kind(*v);
            Node n = make(Node::infix, p_.nodes[left].pos, p_.nodes[right].end);
            n.guard = guard(g);
            n.op_pos = p;
            n.quiet = g.op.kind != InPlace::none && p_.nodes[left].quiet && p_.nodes[right].quiet;
            n.runs_code = true;
            left = add(n, {left, right});
        }
        return left;
    }

private:
    Node make(Node::Kind k, uint32_t pos, uint32_t end) {
        Node n;
        n.kind = k;
        n.how = expr::no_infix;  // a primary taken the general way takes no operator after it
        n.pos = pos;
        n.end = end;
        return n;
    }
    uint32_t add(Node n, std::initializer_list<uint32_t> kids = {}) { return add_kids(n, kids.begin(), kids.size()); }
    uint32_t add_kids(Node n, const uint32_t* kids, size_t count) {
        n.kids = uint32_t(p_.kids.size());
        n.nkids = uint32_t(count);
        p_.kids.insert(p_.kids.end(), kids, kids + count);
        p_.nodes.push_back(n);
        return uint32_t(p_.nodes.size() - 1);
    }
    uint32_t guard(const Guard& g) {
        p_.guards.push_back(g);
        return uint32_t(p_.guards.size() - 1);
    }
    uint32_t general(uint32_t pos, uint32_t end, uint8_t how = expr::no_infix) {
        Node n = make(Node::general, pos, end < end_ ? end : end_);
        n.how = how;
        n.runs_code = true;
        return add(n);
    }

    uint32_t primary(uint32_t pos) {
        const Cell& c = cells_[pos];
        uint32_t t = type_of(c);
        switch (t) {
            case type_word: {
                const Cell* v = word_value_fast(c);
                uint32_t vt = v ? type_of(*v) : type_unset;
                if (callable_type(vt)) return call(pos, *v);
                if (vt == type_op) return general(pos, pos + 1);
                Node n = make(Node::word, pos, pos + 1);
                n.quiet = number_type(vt);
                return add(n);
            }
            case type_set_word:
            case type_set_path: {
                if (pos + 1 >= end_) return general(pos, end_);
                uint32_t value = expression(pos + 1, true);
                Node n = make(t == type_set_word ? Node::set_word : Node::set_path, pos, p_.nodes[value].end);
                n.runs_code = true;
                return add(n, {value});
            }
            case type_paren:
                return paren(pos);
            case type_path:
                return path(pos);
            case type_native: case type_action: case type_function: case type_routine:
                return general(pos, pos + 1 + main_args(c));
            default:
                if (!self_evaluating(t)) return general(pos, pos + 1);
                Node n = make(Node::value, pos, pos + 1);
                n.quiet = number_type(t);
                return add(n);
        }
    }

    // The main arguments a call of a callable takes from the code.
    static uint32_t main_args(const Cell& callable) {
        return spec_at(arg_spec_of(callable)).first_refinement;
    }

    uint32_t call(uint32_t pos, const Cell& callable, Node::Kind kind = Node::call) {
        const ArgSpec& spec = spec_at(arg_spec_of(callable));
        if (!spec.direct) return general(pos, pos + 1 + spec.first_refinement);
        // What the kids need, read before compiling them (which may allocate).
        uint32_t n = spec.first_refinement;
        std::vector<Fetch> fetch(n);
        Guard g;
        g.value = callable;
        g.args = n;
        g.accepts = uint32_t(p_.accepts.size());
        for (uint32_t i = 0; i < n; ++i) {
            fetch[i] = spec.entry(i).fetch;
            p_.accepts.push_back({spec.entry(i).accepts[0], spec.entry(i).accepts[1]});
        }
        g.rest_at = uint32_t(p_.rest_cells.size());
        rest_of_frame(callable, spec, p_.rest_cells);
        g.rest_count = uint32_t(p_.rest_cells.size()) - g.rest_at;
        Node node = make(kind, pos, pos + 1);
        node.runs_code = true;
        if (kind == Node::call && type_of(callable) == type_native && conditional_native(callable) &&
            conditional_form(callable, g.form) && pos + 1 < end_) {
            uint32_t condition = expression(pos + 1, true);
            uint32_t at = p_.nodes[condition].end;
            if (literal_branches(g.form, QuietCode{cells_, end_}, at)) {
                node.kind = Node::conditional;
                node.end = at + g.form.branches;
                g.branches = at;
                node.guard = guard(g);
                node.term = node.end < end_ && type_of(cells_[node.end]) == type_word;
                return add(node, {condition});
            }
            p_.nodes.resize(condition);  // compiled again below, as an argument
        }
        std::vector<uint32_t> kids;
        uint32_t at = pos + 1;
        for (uint32_t i = 0; i < n; ++i) {
            if (at >= end_) return general(pos, end_);  // the call's own error (or an unset argument)
            uint32_t k;
            if (fetch[i] == Fetch::evaluated) {
                k = expression(at, true);
            } else {
                Node lit = make(Node::literal, at, at + 1);
                lit.how = uint8_t(fetch[i]);
                lit.runs_code = true;
                k = add(lit);
            }
            kids.push_back(k);
            at = p_.nodes[k].end;
        }
        node.end = at;
        node.guard = guard(g);
        return add_kids(node, kids.data(), kids.size());
    }

    // A paren: run as a block of its own; one holding a single quiet
    // expression is compiled in here too, to be computed without its run.
    uint32_t paren(uint32_t pos) {
        const Cell& c = cells_[pos];
        Node n = make(Node::paren, pos, pos + 1);
        n.runs_code = true;
        memory::SeriesBuffer* b = memory::buffer_of(c.w2);
        uint32_t length = uint32_t(b->cells_end() - b->cells());
        if (c.w1 < length && depth_ < 8) {
            Program& p = p_;
            Compiler inner(p, b->cells(), length);
            inner.depth_ = depth_ + 1;
            size_t mark = p.nodes.size();
            uint32_t e = inner.expression(c.w1, true);
            if (p.nodes[e].end == length && p.nodes[e].quiet && !p.nodes[e].term) {
                Guard g;
                g.rest = Rest{c.w2, memory::series_version(c.w2)};
                n.guard = guard(g);
                n.quiet = true;
                return add(n, {e});
            }
            p.nodes.resize(mark);
        }
        return add(n);
    }

    uint32_t path(uint32_t pos) {
        const Cell& c = cells_[pos];
        memory::SeriesBuffer* b = memory::buffer_of(c.w2);
        const Cell* head = b->cells() + c.w1;
        uint32_t count = head < b->cells_end() ? uint32_t(b->cells_end() - head) : 0;
        if (count < 2 || type_of(head[0]) != type_word) return general(pos, pos + 1);
        for (uint32_t i = 1; i < count; ++i)
            if (type_of(head[i]) != type_word) return general(pos, pos + 1);
        const Cell* v = word_value_fast(head[0]);
        if (!v) return general(pos, pos + 1);
        if (callable_type(type_of(*v))) return path_call(pos, c, *v, head, count);
        if (type_of(*v) == type_object && count == 2) {
            // A field: read in place when it holds a number; a method is
            // called with the arguments after it.
            Cell field;
            Cell path_cell = c;
            const Cell* slot = bound_field(path_cell, type_path, field);
            if (slot && callable_type(type_of(*slot))) return call(pos, *slot, Node::method);
            Node n = make(Node::field, pos, pos + 1);
            n.quiet = slot && number_type(type_of(*slot));
            n.runs_code = true;
            return add(n);
        }
        return general(pos, pos + 1);
    }

    // `word/refinement...`: the main arguments compiled, the refinements'
    // fetched the general way after them.
    uint32_t path_call(uint32_t pos, const Cell& path, const Cell& callable, const Cell* head, uint32_t count) {
        const ArgSpec& spec = spec_at(arg_spec_of(callable));
        uint32_t n = spec.first_refinement;
        uint32_t extent = 0;  // the refinements' arguments
        uint32_t used = 0;
        for (uint32_t i = 1; i < count; ++i) {
            uint32_t sym = uint32_t(symbol_t::resolve_alias(int32_t(head[i].w2)));
            int32_t r = -1;
            for (uint32_t e = 0; e < spec.count; ++e)
                if (spec.entry(e).refinement && spec.entry(e).symbol == sym) r = int32_t(e);
            if (r < 0 || (used >> spec.entry(uint32_t(r)).ordinal) & 1) return general(pos, pos + 1);
            used |= 1u << spec.entry(uint32_t(r)).ordinal;
            extent += spec.entry(uint32_t(r)).nargs;
            for (uint32_t k = 0; k < spec.entry(uint32_t(r)).nargs; ++k)
                if (spec.entry(uint32_t(r) + 1 + k).fetch != Fetch::evaluated) return general(pos, pos + 1);
        }
        if (!spec.direct) return general(pos, pos + 1);
        std::vector<Fetch> fetch(n);
        Guard g;
        g.value = callable;
        g.args = n;
        g.accepts = uint32_t(p_.accepts.size());
        g.rest = Rest{path.w2, memory::series_version(path.w2)};
        for (uint32_t i = 0; i < n; ++i) {
            fetch[i] = spec.entry(i).fetch;
            p_.accepts.push_back({spec.entry(i).accepts[0], spec.entry(i).accepts[1]});
        }
        std::vector<uint32_t> kids;
        uint32_t at = pos + 1;
        for (uint32_t i = 0; i < n + extent; ++i) {
            if (at >= end_) return general(pos, end_);
            uint32_t k;
            if (i >= n || fetch[i] == Fetch::evaluated) {
                k = expression(at, true);
            } else {
                Node lit = make(Node::literal, at, at + 1);
                lit.how = uint8_t(fetch[i]);
                lit.runs_code = true;
                k = add(lit);
            }
            kids.push_back(k);
            at = p_.nodes[k].end;
        }
        Node node = make(Node::path_call, pos, at);
        node.runs_code = true;
        node.guard = guard(g);
        node.how = uint8_t(n);  // kids from here on are the refinements' (fetched the general way)
        return add_kids(node, kids.data(), n);
    }

    Program& p_;
    const Cell* cells_;
    uint32_t end_;
    uint32_t depth_ = 0;
};

// ---- Running ----------------------------------------------------------------------

// Whether a series still has the write version `version`.
[[gnu::always_inline]] inline bool same_version(NodeId node, uint64_t version) {
    memory::SeriesBuffer* b = memory::buffer_of(node);
    return (b->flags & memory::flag::versioned) &&
           ((uint64_t(memory::detail::version_era) << 32) | b->stamp()) == version;
}

// An object's field read by a path when it holds a number.
[[gnu::noinline]] bool quiet_field(const Cell& path, Cell& out) {
    Cell field;
    const Cell* v = bound_field(path, type_path, field);
    if (!v || !number_type(type_of(*v))) return false;
    out = *v;
    return true;
}

// Lays out a quiet node's expression flat (QuietCode); false when it is too
// large for one.
class QuietLayout {
public:
    QuietLayout(Program& p, QuietSteps& q) : p_(p), q_(q) {}

    bool operand(uint32_t n, uint8_t code, QuietOperand& out) {
        const Node& nd = p_.node(n);
        switch (nd.kind) {
            case Node::value: out = {QuietOperand::value, code, nd.pos}; return true;
            case Node::word: out = {QuietOperand::word, code, nd.pos}; return true;
            case Node::field: out = {QuietOperand::field, code, nd.pos}; return true;
            case Node::paren: {
                if (q_.parens == QuietSteps::max_parens) return false;
                p_.quiet_parens.push_back({code, nd.pos, p_.guards[nd.guard].rest.version});
                return operand(p_.kid(nd, 0), uint8_t(++q_.parens), out);
            }
            case Node::infix: {
                QuietOp op;
                if (!operand(p_.kid(nd, 0), code, op.left) || !operand(p_.kid(nd, 1), code, op.right)) return false;
                if (q_.answers == QuietSteps::max_answers) return false;
                op.code = code;
                op.op_pos = nd.op_pos;
                op.guard = nd.guard;
                op.answer = q_.answers++;
                p_.quiet_ops.push_back(op);
                ++q_.ops;
                out = {QuietOperand::answer, 0, op.answer};
                return true;
            }
            default:
                return false;
        }
    }

private:
    Program& p_;
    QuietSteps& q_;
};

[[gnu::noinline]] uint32_t lay_out_quiet(Program& p, uint32_t n) {
    QuietSteps q;
    q.first_op = uint32_t(p.quiet_ops.size());
    q.first_paren = uint32_t(p.quiet_parens.size());
    if (!QuietLayout(p, q).operand(n, 0, q.value)) {
        p.quiet_ops.resize(q.first_op);
        p.quiet_parens.resize(q.first_paren);
        return Node::cannot;
    }
    p.quiet_codes.push_back(q);
    return uint32_t(p.quiet_codes.size() - 1);
}

[[gnu::always_inline]] inline bool quiet_fetch(const QuietOperand& o, const Cell* const* code, const Cell* answers,
                                               Cell& out) {
    switch (o.kind) {
        case QuietOperand::value:
            out = code[o.code][o.at];
            return number_type(type_of(out));
        case QuietOperand::word: {
            const Cell* v = word_value_fast(code[o.code][o.at]);
            if (!v || !number_type(type_of(*v))) return false;
            out = *v;
            return true;
        }
        case QuietOperand::field:
            return quiet_field(code[o.code][o.at], out);
        default:
            out = answers[o.at];
            return true;
    }
}

// The value of quiet node `n` of a program, its code read from `cells`, when
// it is quiet now (its operands numbers, its operators still the ones
// compiled and answering in place, its parens unchanged); false, nothing
// done, otherwise.
bool quiet(Program& p, uint32_t n, const Cell* cells, Cell& out) {
    uint32_t qc = p.nodes[n].quiet_code;
    if (qc >= Node::cannot) [[unlikely]] {
        if (qc == Node::cannot) return false;
        qc = p.nodes[n].quiet_code = lay_out_quiet(p, n);
        if (qc == Node::cannot) return false;
    }
    const QuietSteps& q = p.quiet_codes[qc];
    const Cell* code[QuietSteps::max_parens + 1];
    code[0] = cells;
    for (uint32_t i = 0; i < q.parens; ++i) {
        const QuietParen& paren = p.quiet_parens[q.first_paren + i];
        const Cell& c = code[paren.code][paren.pos];
        if (!same_version(c.w2, paren.version)) return false;
        code[i + 1] = memory::buffer_of(c.w2)->cells();
    }
    Cell answers[QuietSteps::max_answers];
    for (const QuietOp *o = p.quiet_ops.data() + q.first_op, *e = o + q.ops; o < e; ++o) {
        Cell left, right;
        const Guard& g = p.guards[o->guard];
        const Cell* op = word_value_fast(code[o->code][o->op_pos]);
        if (!op || !same_cell(*op, g.value) || !quiet_fetch(o->left, code, answers, left) ||
            !quiet_fetch(o->right, code, answers, right) || !answer_numbers(g.op, left, right, answers[o->answer]))
            return false;
    }
    return quiet_fetch(q.value, code, answers, out);
}

// quiet() with its commonest operands, numbers standing in the code and
// words holding them, read in line.
[[gnu::always_inline]] inline bool quiet_operand(Program& p, uint32_t n, const Cell* cells, Cell& out) {
    const Node& nd = p.node(n);
    if (nd.kind == Node::value) {
        out = cells[nd.pos];
        return number_type(type_of(out));
    }
    if (nd.kind == Node::word) {
        const Cell* v = word_value_fast(cells[nd.pos]);
        if (!v || !number_type(type_of(*v))) return false;
        out = *v;
        return true;
    }
    return quiet(p, n, cells, out);
}

class Run {
public:
    Run(Program& p, Cursor& at) : p_(p), at_(at) {}

    // Whether the block still holds the code the tree was compiled from.
    [[gnu::always_inline]] bool valid() const { return same_version(at_.code.w2, p_.version); }

    // Pushes the value of node `n`. When its expression ended elsewhere than
    // the tree says (it went the general way), `off` is set and the cursor
    // stands where it ended.
    [[gnu::always_inline]] Status run(uint32_t n) {
        const Node& nd = p_.node(n);
        switch (nd.kind) {
            case Node::value:
                stack::push_copy(cells()[nd.pos]);
                break;
            case Node::word: {
                const Cell* v = word_value_fast(cells()[nd.pos]);
                uint32_t t = v ? type_of(*v) : type_unset;
                if (t == type_unset || t == type_op || callable_type(t)) [[unlikely]] return general(nd);
                stack::push_copy(*v);
                break;
            }
            case Node::call:
            case Node::method:
                return call_node(nd);
            case Node::infix:
                return infix_node(n, nd);
            default:
                return run_other(n, nd);
        }
        if (nd.term) [[unlikely]] return after(nd, stack::top() - 1, Status::ok);
        return Status::ok;
    }

    bool off = false;

private:
    // run() for a call.
    [[gnu::noinline]] Status call_node(const Node& nd) {
        Cell* start = stack::top();
        return after(nd, start, call(nd));
    }

    // run() for an operator between two operands: two numbers read in line
    // answer at once.
    [[gnu::noinline]] Status infix_node(uint32_t n, const Node& nd) {
        Cell* start = stack::top();
        if (nd.quiet) {
            const Cell* c = cells();
            const Guard& g = p_.guards[nd.guard];
            const Cell* op = word_value_fast(c[nd.op_pos]);
            Cell left, right, value;
            if (op && same_cell(*op, g.value) && quiet_operand(p_, p_.kid(nd, 0), c, left) &&
                quiet_operand(p_, p_.kid(nd, 1), c, right) && answer_numbers(g.op, left, right, value)) {
                stack::push_copy(value);
                if (nd.term && operator_at(&c[nd.end])) return infix_rest(nd.end, start);
                return Status::ok;
            }
        }
        return after(nd, start, infix(nd, start));
    }

    // run() for every kind but values, words, calls and operators.
    [[gnu::noinline]] Status run_other(uint32_t n, const Node& nd) {
        Cell* start = stack::top();
        Status s = Status::ok;
        switch (nd.kind) {
            case Node::call:
                s = call(nd);
                break;
            case Node::path_call:
                s = path_call(nd);
                break;
            case Node::conditional:
                s = conditional(nd);
                break;
            case Node::set_word:
                s = set_word(nd);
                break;
            case Node::set_path:
                s = set_path(nd);
                break;
            case Node::paren: {
                Cell v;
                if (nd.quiet && !interrupt::requested() && !trace_requested && quiet(p_, n, cells(), v)) {
                    stack::push_copy(v);
                    break;
                }
                Cell paren = cells()[nd.pos];
                s = run_block_compiled(paren, false);
                break;
            }
            case Node::field: {
                Cell v;
                if (!nd.quiet || !quiet(p_, n, cells(), v)) return general(nd);
                stack::push_copy(v);
                break;
            }
            case Node::literal:
                at_.pos = nd.pos;
                s = fetch_literal(at_, Fetch(nd.how));
                break;
            default:
                return general(nd);
        }
        return after(nd, start, s);
    }

    // After a node that ended an expression before a word: that word must
    // still hold no operator, in the code the tree was read from.
    [[gnu::always_inline]] Status after(const Node& nd, Cell* start, Status s) {
        if (s != Status::ok || off || !nd.term) return s;
        if ((nd.runs_code && !valid()) || operator_at(&cells()[nd.end])) return infix_rest(nd.end, start);
        return Status::ok;
    }


    const Cell* cells() const { return memory::buffer_of(at_.code.w2)->cells(); }

    // The node's quiet value, when it ends an expression as the tree says.
    bool quiet_whole(uint32_t n, Cell& out) {
        const Node& nd = p_.node(n);
        return quiet(p_, n, cells(), out) && !(nd.term && operator_at(&cells()[nd.end]));
    }

    // The node evaluated the general way from its position.
    [[gnu::noinline]] Status general(const Node& nd) {
        at_.pos = nd.pos;
        Status s = eval_value(at_, nd.how);
        if (s == Status::ok && at_.pos != nd.end) off = true;
        return s;
    }

    // A node whose word no longer holds what it was compiled for: evaluated
    // the general way, and the block compiled again on a later run.
    [[gnu::noinline]] Status changed(const Node& nd) {
        left_tree(p_);
        return general(nd);
    }

    // The expression whose value is at `start` goes on the general way from
    // `pos`: the operators after it applied as the evaluator applies them.
    [[gnu::noinline]] Status infix_rest(uint32_t pos, Cell* start) {
        at_.pos = pos;
        off = true;
        return infix_after(at_, start);
    }

    [[gnu::always_inline]] bool accepts(const Guard& g, uint32_t i, uint32_t t) const {
        const auto& bits = p_.accepts[g.accepts + i];
        return t < 128 && ((bits[t >> 6] >> (t & 63)) & 1);
    }

    // Whether the arguments of a callable that a call node's word holds now
    // are laid out as those the node was compiled for: then it takes its place.
    [[gnu::noinline]] bool laid_out_alike(const Node& nd, Guard& g, const Cell& v) {
        if (type_of(v) != type_of(g.value)) return false;
        if (v.w2 == g.value.w2 && nd.kind != Node::conditional) {
            // The same argument block (the methods of objects made alike
            // share theirs): the same layout.
            g.value = v;
            return true;
        }
        const ArgSpec& spec = spec_at(arg_spec_of(v));
        if (!spec.direct || spec.first_refinement != g.args) return false;
        if (nd.kind == Node::conditional) {
            ConditionalForm form;
            if (!conditional_form(v, form) || form.branches != g.form.branches) return false;
            g.form = form;
        } else {
            for (uint32_t i = 0; i < g.args; ++i) {
                const Node& k = p_.node(p_.kid(nd, i));
                Fetch f = spec.entry(i).fetch;
                if ((k.kind == Node::literal) != (f != Fetch::evaluated) || (k.kind == Node::literal && k.how != uint8_t(f)))
                    return false;
            }
        }
        std::vector<Cell> rest;
        rest_of_frame(v, spec, rest);
        if (rest.size() != g.rest_count) return false;
        std::copy(rest.begin(), rest.end(), p_.rest_cells.begin() + g.rest_at);
        for (uint32_t i = 0; i < g.args; ++i) p_.accepts[g.accepts + i] = {spec.entry(i).accepts[0], spec.entry(i).accepts[1]};
        g.value = v;
        return true;
    }

    // The argument just pushed (entry `i`) checked.
    [[gnu::always_inline]] void check(const Guard& g, Cell* start, uint32_t i) {
        uint32_t t = type_of(*stack::top_cell());
        if (!accepts(g, i, t)) [[unlikely]]
            raise_expect_arg(*start, top_frame_name(), spec_of(*start), i, t);
    }

    static Cell top_frame_name() {
        const frames::Frame* frame = frames::top_frame();
        return Cell{type_word, frame->word_context, frame->symbol, frame->word_index};
    }

    // The call of node `nd` taken up the general way after its argument `i`
    // (`kid`): it went the general way, a trace was turned on, or its code
    // changed.
    [[gnu::noinline]] Status resume(const Node& nd, const Guard& g, const Node& kid, Cell* start, uint32_t i,
                                    collector::Held* path = nullptr) {
        if (!off) {
            at_.pos = kid.end;
            if (kid.runs_code && !valid()) {
                off = true;
                if (Status s = infix_after(at_, stack::top() - 1); s != Status::ok) return s;
            }
        }
        if (tracing) {
            if (Status s = fire_fetch(at_); s != Status::ok) return s;
        }
        check(g, start, i);
        Status s = resume_plain_call(start, at_, i + 1, path, 1);
        off = s == Status::ok && at_.pos != nd.end;
        return s;
    }

    Status call(const Node& nd) {
        Guard& g = p_.guards[nd.guard];
        const Cell* v;
        Cell name;
        if (nd.kind == Node::call) {
            name = cells()[nd.pos];
            v = word_value_fast(name);
        } else {
            // A method, named by its field's word.
            v = bound_field(cells()[nd.pos], type_path, name);
        }
        if (!v || !same_cell(*v, g.value)) [[unlikely]] {
            if (!v || !laid_out_alike(nd, g, *v)) return changed(nd);
        }
        Cell* start = stack::push_copy(*v);
        open_call_frame(*start, name);
        collector::safe_point();
        for (uint32_t i = 0; i < nd.nkids; ++i) {
            uint32_t k = p_.kid(nd, i);
            if (Status s = run(k); s != Status::ok) return s;
            const Node& kid = p_.node(k);
            if (off || tracing || (kid.runs_code && !valid())) [[unlikely]] return resume(nd, g, kid, start, i);
            check(g, start, i);
        }
        at_.pos = nd.end;
        return finish(g, start);
    }

    // A call whose main arguments stand in its frame, finished as the plain
    // call finishes it: the frame's other cells laid out, the callable run,
    // its answer at `start`. Functions, natives and actions are run here;
    // the rest (and any call while a trace is on) by the plain call.
    [[gnu::always_inline]] Status finish(const Guard& g, Cell* start) {
        uint32_t t = type_of(*start);
        Cell* top = stack::top();
        bool lean = !tracing && top + g.rest_count < stack::detail::args_end &&
                    (t == type_function || t == type_action || (t == type_native && !conditional_native(*start)));
        if (!lean) [[unlikely]] return finish_plain_call(start, at_, nullptr, 0);
        for (uint32_t i = 0; i < g.rest_count; ++i) top[i] = p_.rest_cells[g.rest_at + i];
        stack::set_top(top + g.rest_count);
        const frames::Frame* frame = frames::top_frame();
        if (t == type_function) {
            if (Status s = run_function(*start); s != Status::ok) return s;
            frames::frame_close_function();
            return answer(start, frame, at_.pos);
        }
        Status s;
        if (t == type_native) {
            natives::NativeFn fn = natives::entry_of(*start);
            if (!fn) raise_error(err_cat::internal, err_id::internal::not_done);
            s = unwind::catch_status([&] { return fn(false, no_refinements.refs); });
        } else {
            actions::GenericEntry fn = actions::entry(start->w1 + 1);
            if (!fn) raise_error(err_cat::internal, err_id::internal::not_done);
            s = unwind::catch_status([&] { fn(no_refinements.refs); });
        }
        if (s != Status::ok) return s;
        frames::frame_close();
        return answer(start, frame, at_.pos);
    }

    // A function's body, its frame laid out: from its plan when it is pure,
    // else from its program (the block run as eval_block runs it).
    Status run_function(const Cell& fn) {
        uint32_t pure_state = spec_of(fn).pure;
        if (pure_state < pure::callee_only && !trace_requested) {
            Cell value;
            if (pure::run(fn, pure_state, stack::arg_base(), value)) {
                stack::reset_with_result(value);
                return Status::ok;
            }
        }
        Cell body = *memory::cell_at(fn.w3, function_t::record::body);
        context_t::context_cell(fn.w1)->w2 = stack::cell_index(stack::arg_base());
        frames::set_return_target(true);
        if (type_of(body) != type_block) {
            stack::reset_with_result(unset_t::value);
            return Status::ok;
        }
        Status s = run_block_compiled(body, true);
        return s == Status::return_ || s == Status::exit ? Status::ok : s;
    }

    // A path naming a callable and refinements: the main arguments from the
    // tree, the refinements' the general way after them.
    Status path_call(const Node& nd) {
        Guard& g = p_.guards[nd.guard];
        const Cell& path = cells()[nd.pos];
        if (!same_version(path.w2, g.rest.version)) return changed(nd);
        const Cell& head = memory::buffer_of(path.w2)->cells()[path.w1];
        const Cell* v = word_value_fast(head);
        if (!v || !same_cell(*v, g.value)) return changed(nd);
        Cell* start = stack::push_copy(*v);
        collector::Held held(cells()[nd.pos]);
        open_call_frame(*start, memory::buffer_of(held[0].w2)->cells()[held[0].w1]);
        collector::safe_point();
        for (uint32_t i = 0; i < nd.nkids; ++i) {
            uint32_t k = p_.kid(nd, i);
            if (Status s = run(k); s != Status::ok) return s;
            const Node& kid = p_.node(k);
            if (off || tracing || (kid.runs_code && !valid())) [[unlikely]] return resume(nd, g, kid, start, i, &held);
            check(g, start, i);
        }
        at_.pos = nd.nkids ? p_.node(p_.kid(nd, nd.nkids - 1)).end : nd.pos + 1;
        Status s = finish_plain_call(start, at_, &held, 1);
        if (s == Status::ok && at_.pos != nd.end) off = true;
        return s;
    }

    // The call's result takes the callable's place at `start`, its frame
    // (`frame`) closed; a trace turned on meanwhile sees it return.
    Status answer(Cell* start, const frames::Frame* frame, uint32_t end) {
        Cell result = *stack::top_cell();
        *start = result;
        stack::set_top(start + 1);
        if (!tracing) [[likely]] return Status::ok;
        Cell name{type_word, frame->word_context, frame->symbol, frame->word_index};
        Cell code = at_.code;
        return trace::fire(event::return_, &code, end, start, &name);
    }

    // A block holding one quiet expression, computed without its run when
    // no trace could ask to see it and no interrupt waits.
    bool quiet_block(const Cell& block, Cell& out) {
        if (trace_requested || interrupt::requested()) return false;
        Program* p = program_for(block);
        return p && p->quiet_root >= 0 && quiet(*p, uint32_t(p->quiet_root), memory::buffer_of(block.w2)->cells(), out);
    }

    // `if`, `unless`, `either` with literal branches. A quiet condition
    // cannot fail: the native's frame opens only when a branch runs that is
    // not one quiet expression.
    Status conditional(const Node& nd) {
        Guard& g = p_.guards[nd.guard];
        const Cell* v = word_value_fast(cells()[nd.pos]);
        if (!v || !same_cell(*v, g.value)) [[unlikely]] {
            if (!v || !laid_out_alike(nd, g, *v)) return changed(nd);
        }
        uint32_t ck = p_.kid(nd, 0);
        const Node& cn = p_.node(ck);
        Cell condition;
        if (cn.quiet && quiet_whole(ck, condition) && g.form.accepts(type_of(condition))) {
            const Cell* chosen = chosen_branch(g.form, QuietCode{cells(), p_.end}, g.branches, !logic_t::falsy(condition));
            if (!chosen) {
                stack::push_copy(none_t::value);
                return Status::ok;
            }
            Cell branch = *chosen;
            Cell value;
            if (quiet_block(branch, value)) {
                stack::push_copy(value);
                return Status::ok;
            }
            Cell* start = stack::push_copy(*v);
            frames::push_frame(cells()[nd.pos], frames::opener::interp_native);
            stack::push_copy(condition);
            if (Status s = run_block_compiled(branch, true); s != Status::ok) return s;
            frames::frame_close();
            Cell result = *stack::top_cell();
            *start = result;
            stack::set_top(start + 1);
            return Status::ok;
        }
        Cell* start = stack::push_copy(*v);
        frames::push_frame_inline(cells()[nd.pos], frames::opener::interp_native);
        const frames::Frame* frame = frames::top_frame();
        collector::safe_point();
        if (Status s = run(ck); s != Status::ok) return s;
        if (off || tracing || (cn.runs_code && !valid())) [[unlikely]] return resume(nd, g, cn, start, 0);
        uint32_t t = type_of(*stack::top_cell());
        if (!g.form.accepts(t)) raise_expect_arg(*start, top_frame_name(), spec_of(*start), 0, t);
        bool truth = g.form.either ? logic_t::arg_true_q() : !logic_t::arg_false_q();
        const Cell* chosen = chosen_branch(g.form, QuietCode{cells(), p_.end}, g.branches, truth);
        if (!chosen) {
            stack::reset_with_result(none_t::value);
        } else {
            Cell body = *chosen;
            Cell value;
            if (quiet_block(body, value)) {
                stack::reset_with_result(value);
            } else {
                if (Status s = run_block_compiled(body, true); s != Status::ok) return s;
                stack::stack_keep();
            }
        }
        frames::frame_close();
        return answer(start, frame, nd.end);
    }

    Status set_word(const Node& nd) {
        uint32_t k = p_.kid(nd, 0);
        Cell value;
        if (p_.node(k).quiet && quiet_whole(k, value) && store_plainly(cells()[nd.pos], value)) {
            stack::push_copy(value);
            return Status::ok;
        }
        frames::push_frame(cells()[nd.pos], frames::opener::interp_native);
        stack::push_copy(cells()[nd.pos]);
        if (Status s = run(k); s != Status::ok) return s;
        Cell* args = stack::arg_base();
        if (tracing) {
            Cell code = at_.code;
            if (Status s = trace::fire(event::set, &code, nd.pos + 1, &args[1], &args[0]); s != Status::ok) return s;
            args = stack::arg_base();
        }
        if (store_plainly(args[0], args[1])) {
            stack::set_result(args[1]);
        } else if (Status s = unwind::catch_status([] { word_t::set_from_args(); }); s != Status::ok) {
            return s;
        }
        frames::frame_close();
        return Status::ok;
    }

    Status set_path(const Node& nd) {
        uint32_t k = p_.kid(nd, 0);
        if (p_.node(k).quiet) {
            Cell field;
            if (Cell* slot = bound_field(cells()[nd.pos], type_set_path, field)) {
                Cell value;
                if (quiet_whole(k, value)) {
                    store_field(field, slot, value);
                    stack::push_copy(value);
                    return Status::ok;
                }
            }
        }
        frames::push_frame(fixed::word_set_path, frames::opener::interp_native);
        stack::push_copy(cells()[nd.pos]);
        if (Status s = run(k); s != Status::ok) return s;
        if (tracing) {
            Cell code = at_.code;
            Cell* args = stack::arg_base();
            if (Status s = trace::fire(event::set, &code, nd.pos + 1, &args[1], &args[0]); s != Status::ok) return s;
        }
        // The value stays in its stack slot while the path is walked: a change
        // handler may collect, and only a rooted cell follows a moved series.
        if (Status s = unwind::catch_status([&] {
                return eval_path(stack::arg_base()[0], &at_, type_set_path, &stack::arg_base()[1]);
            });
            s != Status::ok)
            return s;
        stack::reset_with_result(stack::arg_base()[1]);
        frames::frame_close();
        return Status::ok;
    }

    // An operator between two operands, as the evaluator applies it: two
    // numbers answered in place, anything else in the operator's frame.
    Status infix(const Node& nd, Cell* start) {
        Cell value;
        uint32_t l = p_.kid(nd, 0), r = p_.kid(nd, 1);
        if (Status s = run(l); s != Status::ok) return s;
        if (off) return infix_after(at_, start);
        Guard& g = p_.guards[nd.guard];
        const Cell* op = (p_.node(l).runs_code && !valid()) ? nullptr : word_value_fast(cells()[nd.op_pos]);
        if (!op || !same_cell(*op, g.value)) [[unlikely]] {
            if (!op || type_of(*op) != type_op || (op->header & header::op_type_mask) != (g.value.header & header::op_type_mask) ||
                fast_paths::op_kind(*op).kind != g.op.kind || fast_paths::op_kind(*op).code != g.op.code)
                return infix_rest(nd.op_pos, start);
            g.value = *op;
        }
        Cell callable = unwrap_op(*op);
        Cell name = cells()[nd.op_pos];
        if (g.op.kind == InPlace::none) {
            // Any other operator: its call fetches the right operand.
            at_.pos = nd.op_pos + 1;
            ArgSource src{&at_};
            Status s = call_callable(callable, src, name, nullptr, 0, call_mode::code, true);
            if (s == Status::ok && at_.pos != nd.end) off = true;
            return s;
        }
        const Node& rn = p_.node(r);
        if (rn.quiet && number_type(type_of(*start))) {
            Cell right;
            if (quiet(p_, r, cells(), right) && fast_paths::answer_quietly(g.op, *start, right, value)) {
                *start = value;
                return Status::ok;
            }
        }
        Status s = apply_operator(start, callable, g.op, name, [&] { return run(r); });
        // A right operand that went the general way: the operators after it too.
        if (s == Status::ok && off) return infix_after(at_, start);
        return s;
    }

    Program& p_;
    Cursor& at_;
};

}  // namespace

// ---- The programs of blocks ---------------------------------------------------------

namespace {

using program_cache::never;
inline constexpr uint32_t max_compiles = 4;

void drop(Program* p) {
    if (!p) return;
    if (p->active) p->evicted = true;  // deleted when its last run ends
    else delete p;
}

Program* compile(const Cell& block, uint64_t version) {
    memory::SeriesBuffer* b = memory::buffer_of(block.w2);
    uint32_t length = uint32_t(b->cells_end() - b->cells());
    if (block.w1 >= length) return nullptr;
    auto* p = new Program;
    p->version = version;
    p->from = block.w1;
    p->end = length;
    // Compiling allocates (argument specs) but never collects: the cells stay.
    Compiler(*p, b->cells(), length).block(block.w1);
    return p;
}

}  // namespace

program_cache::Entry program_cache::entries[1u << program_cache::bits];

Program* program_for_slow(const Cell& block) {
    uint64_t v = memory::series_version(block.w2);
    Entry& e = program_cache::entry(v, block.w1);
    if (e.version == v && (e.index == block.w1 || e.index == program_cache::stale)) {
        if (e.runs == never) return nullptr;
        if (e.program) {
            if (e.index == block.w1) return e.program;
            // Left its tree: compiled again, a few times at most.
            drop(e.program);
            e.program = nullptr;
            e.index = block.w1;
            if (e.compiles >= max_compiles) {
                e.runs = never;
                return nullptr;
            }
        } else if (++e.runs < 2) {
            return nullptr;
        }
        ++e.compiles;
        e.program = compile(block, v);
        if (!e.program) e.runs = never;
        return e.program;
    }
    drop(e.program);
    e = Entry{v, block.w1, 1, 0, nullptr};
    return nullptr;
}

Status run_program(Program& p, Cursor& at) {
    Run run(p, at);
    ++p.active;
    struct Release {
        Program& p;
        ~Release() {
            if (--p.active == 0 && p.evicted) delete &p;
        }
    } release{p};
    Cell& position = current_position();
    size_t count = p.statements.size();
    for (size_t k = 0; k < count; ++k) {
        uint32_t root = p.statements[k];
        const Node& nd = p.node(root);
        position.w1 = nd.pos;
        if (Status s = run.run(root); s != Status::ok) return s;
        if (run.off) [[unlikely]] {
            left_tree(p);
            return Status::ok;
        }
        if (tracing || (nd.runs_code && !run.valid())) [[unlikely]] {
            at.pos = nd.end;
            return Status::ok;
        }
        if (k + 1 < count) stack::stack_reset();
    }
    at.pos = p.end;
    return Status::ok;
}

}  // namespace vyr::eval::detail
