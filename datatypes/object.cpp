// object!: values, class ids, construction, field setting and the change
// events. The actions are in object_actions.cpp.
#include "datatypes/object.h"

#include <algorithm>

#include "datatypes/context.h"
#include "datatypes/eval_hooks.h"
#include "datatypes/dispatch.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/string_buffer.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/word.h"
#include "runtime/stack.h"
#include "runtime/collector.h"
#include "runtime/errors.h"
#include "datatypes/fixed_words.h"
#include "runtime/memory.h"
#include "datatypes/owners.h"
#include "runtime/series.h"
#include "runtime/symbols.h"

namespace vyr::object_t {

namespace script = err_id::script;

namespace {

// Incremented before each use, so the first id handed out is first_class_id + 1.
int32_t last_class_id = first_class_id;
// select_field hands out a pointer to this none cell when a field is absent, and make, construct
// and set_fields use it as their none value.
const Cell shared_none{type_none, 0, 0, 0};

// ---- Event records -----------------------------------------------------------

namespace event {
// Each object with events has a record of two cells at these offsets. Each cell has type pair!,
// packs the handler's field index and local-slot count into w2, and keeps the handler's function
// node in w3.
inline constexpr uint32_t change = 0;  // cell of on-change*
inline constexpr uint32_t deep = 1;    // cell of on-deep-change*
// The field index takes the high 16 bits and the slot count the low 16. For example, index 3 with
// 2 slots gives w2 = 0x00030002.
inline constexpr uint32_t index_shift = 16;
inline constexpr uint32_t slots_mask = 0xFFFF;
}  // namespace event

Cell event_cell(int32_t index, int32_t slots, NodeId spec) {
    return Cell{type_pair, 0, (uint32_t(index) << event::index_shift) | (uint32_t(slots) & event::slots_mask), spec};
}
int32_t event_index(const Cell& c) { return int32_t(c.w2) >> event::index_shift; }
int32_t event_slots(const Cell& c) { return int32_t(c.w2 & event::slots_mask); }

// Appending change first and deep second makes the cell offsets match event::change and
// event::deep.
NodeId new_event_record(const Cell& change, const Cell& deep) {
    NodeId record = memory::alloc_cells(2);
    *series::alloc_tail_cell(record) = change;
    *series::alloc_tail_cell(record) = deep;
    return record;
}

// ---- Small helpers -----------------------------------------------------------

int32_t canonical(int32_t symbol) { return symbol_t::resolve_alias(symbol); }
// Both sides are resolved through aliases, so words that are aliases of one another compare equal.
int32_t canonical(const Cell& word) { return canonical(int32_t(word.w2)); }

bool handler_word_q(const Cell& word) {
    int32_t s = canonical(word);
    // These two fields hold handlers, not data; store_field never fires an event for them or
    // changes them.
    return s == canonical(fixed::word_on_change_star) || s == canonical(fixed::word_on_deep_change_star);
}


bool series_q(uint32_t t) {
    return any_block_q(t) || string_t::string_like_q(t) || t == type_binary || t == type_vector || t == type_image;
}

Cell* value_at(NodeId ctx, uint32_t i) { return context_t::context_value_at(ctx, int32_t(i)); }
Cell word_copy_at(NodeId ctx, uint32_t i) { return *context_t::word_at(ctx, int32_t(i)); }

// The copies made by copy_into with deep set: blocks and texts.
bool deep_copied_q(uint32_t t) {
    // Only blocks, paths and text types are listed here. binary!, vector! and image! fields stay
    // shared under a plain deep copy.
    switch (t) {
        case type_block: case type_paren: case type_path: case type_lit_path: case type_set_path:
        case type_get_path: case type_string: case type_file: case type_url: case type_tag: case type_email:
        case type_ref: return true;
        default: return false;
    }
}

bool in_types_q(const Cell& types, uint32_t t) {
    // A datatype! value carries its type in w1. Anything else is read as a typeset.
    if (type_of(types) == type_datatype) return types.w1 == t;
    return typeset_t::has(types, t);
}

// Takes ownership of the series in the object's fields.
void take_ownership(const Cell& object) {
    NodeId ctx = object.w1;
    uint32_t n = context_t::word_count(ctx);
    for (uint32_t i = 0; i < n; ++i) {
        Cell w = word_copy_at(ctx, i);
        // Each field's value is passed to owners::set_owned together with the object and that
        // field's word.
        owners::set_owned(*value_at(ctx, i), object, w);
    }
}

// Status codes that leave a handler or a body block (break, throw, ...)
// cross the C++ frames as the runtime's exception.
void pass_on(Status s) {
    // A status other than ok is thrown as its code. Because of this, every caller's stack mark is
    // reached only on the ok path.
    if (s != Status::ok) throw_code(uint32_t(s));
}

// The handler's local-slot count, recounted when the handler was replaced.
int32_t refresh_slots(NodeId record, uint32_t which, const Cell& handler) {
    Cell* c = memory::cell_at(record, which);
    // The record keeps the node of the function it counted. When the field now holds a different
    // function, the slot count is recounted and the field index is kept.
    if (c->w3 != handler.w2) {
        int32_t slots = function_t::arity_to_refinement(handler.w2, 0, false);
        *c = event_cell(event_index(*c), slots, handler.w2);
    }
    return event_slots(*c);
}

// Pushes the initial locals and runs the handler on the cells pushed from
// `args`; the stack top comes back to `mark` afterwards.
void run_handler(const Cell& handler, Cell* args, int32_t slots, NodeId ctx, const Cell& name,
                 eval_hooks::CallbackKind kind) {
    // The initial locals are pushed above the arguments, so the count passed to call (top minus
    // args) includes them as well.
    function_t::push_initial_locals(slots);
    eval_hooks::CallbackScope traced(kind);
    Cell answer{};
    // The handler's answer is discarded. Only its status matters.
    Status s = function_t::call(handler, args, uint32_t(stack::top() - args), ctx, name, answer);
    pass_on(s);
}

}  // namespace

Status eval_block(const Cell& block, Cell& result) {
    // Evaluation comes through the hook table. When no evaluator is installed, the call raises
    // not-done.
    auto evaluate = eval_hooks::hooks().eval_block;
    if (!evaluate) raise_error(err_cat::internal, err_id::internal::not_done);
    return evaluate(block, result);
}

// ---- Values ------------------------------------------------------------------

int32_t next_class_id() { return ++last_class_id; }

Cell* make_at(Cell& cell, uint32_t n) {
    NodeId ctx = context_t::make(n, false, true, no_node, context_t::kind_object);
    // A new object has class id 0 and no event record. Its self slot holds a copy of the cell.
    cell = Cell{type_object, ctx, 0, 0};
    *context_t::self_slot(ctx) = cell;
    return &cell;
}

Cell* push(NodeId context, NodeId events, int32_t class_id) {
    // The self slot is overwritten, so it reflects this class id and event node.
    Cell v{type_object, context, uint32_t(class_id), events};
    *context_t::self_slot(context) = v;
    return stack::push_copy(v);
}

Cell* push_from_context(NodeId context, int32_t class_id) {
    NodeId values = context_t::context_cell(context)->w2;
    uint32_t n = context_t::word_count(context);
    // A context that has words but no value cells gets one unset value per word, so that the field
    // indices are valid.
    if (memory::series_length(values) == 0 && n > 0) {
        for (uint32_t i = 0; i < n; ++i) *series::alloc_tail_cell(values) = Cell{type_unset, 0, 0, 0};
    }
    return push(context, 0, class_id);
}

NodeId attach_events(NodeId context, int32_t change_index, int32_t change_slots, int32_t deep_index,
                     int32_t deep_slots) {
    // The handlers' function nodes are recorded as 0, so refresh_slots recounts their slots
    // whenever the handler's node differs from that 0.
    NodeId record = new_event_record(event_cell(change_index, change_slots, 0), event_cell(deep_index, deep_slots, 0));
    // The object must already be at the stack top (pushed by push). Both that cell and the self
    // slot get the record.
    Cell* top = stack::top_cell();
    top->w3 = record;
    *context_t::self_slot(context) = *top;
    if (deep_index != no_handler) take_ownership(*top);
    return record;
}

NodeId make_events(NodeId context) {
    const Cell* handlers[2] = {&fixed::word_on_change_star, &fixed::word_on_deep_change_star};
    Cell cells[2];
    bool any = false;
    for (int k = 0; k < 2; ++k) {
        // The search uses the canonical spelling of each handler word. A field that is absent
        // leaves that event as no_handler.
        int32_t i = context_t::find_word(context, int32_t(handlers[k]->w2), true);
        if (i < 0) {
            cells[k] = event_cell(no_handler, 0, 0);
            continue;
        }
        any = true;
        Cell v = *value_at(context, uint32_t(i));
        if (type_of(v) != type_function && type_of(v) != type_routine) {
            Cell word = word_copy_at(context, uint32_t(i));
            Cell type{type_datatype, type_of(v), 0, 0};
            // A handler field holding anything other than a function! or routine! raises
            // bad-field-set, naming the word and the value's type.
            raise_error(err_cat::script, script::bad_field_set, &word, &type);
        }
        cells[k] = event_cell(i, function_t::arity_to_refinement(v.w2, 0, false), v.w2);
    }
    // With neither handler present, no record is made, so w3 stays 0 and field stores fire no
    // events.
    return any ? new_event_record(cells[0], cells[1]) : no_node;
}

void finish(Cell& object) {
    object.w3 = make_events(object.w1);
    *context_t::self_slot(object.w1) = object;
    // Values are given owners only when a deep-change handler exists.
    if (has_deep_handler_q(object)) take_ownership(object);
}

bool has_deep_handler_q(const Cell& object) {
    // An object without a record (w3 of 0) has no deep handler.
    return object.w3 && event_index(*memory::cell_at(object.w3, event::deep)) != no_handler;
}

// ---- Fields ------------------------------------------------------------------

int32_t find_field_index(const Cell& object, const Cell& word) {
    int32_t i = context_t::find_word(object.w1, int32_t(word.w2), true);
    // Returns the word entry's w3, which is the field's value index, not the word's position.
    // Answers -1 when the word is absent.
    return i < 0 ? -1 : int32_t(context_t::word_at(object.w1, i)->w3);
}

// field_slot past its quick answer: the hint's entry in another spelling,
// or the hashed look-up.
int32_t detail::field_slot_looked_up(const Cell& object, const Cell& word, int32_t hint) {
    memory::SeriesBuffer* words = memory::buffer_of(context_t::words_node(object.w1));
    // Casting to unsigned turns a negative hint into a huge value, so a hint of -1 fails the range
    // check and falls through to the hashed search.
    if (uint32_t(hint) < words->length()) {
        const Cell& entry = words->cells()[hint];
        symbols::CanonicalIds canonical_of;
        // The hint is taken only when the entry's canonical symbol equals the word's.
        if (canonical_of(int32_t(entry.w2)) == canonical_of(int32_t(word.w2))) return int32_t(entry.w3);
    }
    return find_field_index(object, word);
}

Cell* select_field(const Cell& object, const Cell& word) {
    int32_t i = find_field_index(object, word);
    // Absent fields read as the shared none, which the caller must not write through.
    return i < 0 ? const_cast<Cell*>(&shared_none) : value_at(object.w1, uint32_t(i));
}

Cell* first_word(const Cell& object) { return context_t::word_at(object.w1, 0); }
Cell* fields(const Cell& object) { return context_t::values_base(object.w1); }
uint32_t field_count(const Cell& object) { return context_t::word_count(object.w1); }

const Cell* system_field(std::initializer_list<const char*> path) {
    const Cell* v = context_t::global_symbol_value(fixed::sym_system);
    for (const char* name : path) {
        // A missing field reads as none, and the next step then stops on the type check. Only the
        // last step can answer that none.
        if (v == nullptr || type_of(*v) != type_object) return nullptr;
        v = select_field(*v, word_t::make_global(name));
    }
    return v;
}

bool word_is_class_q(const Cell& word, int32_t class_id) {
    const Cell& v = *word_t::get(word);
    // An object's class id is kept in w2, so this compares the word's value with the id.
    return type_of(v) == type_object && int32_t(v.w2) == class_id;
}

bool field_is_class_q(NodeId context, int32_t i, int32_t class_id) {
    const Cell& v = *context_t::context_value_at(context, i);
    return type_of(v) == type_object && int32_t(v.w2) == class_id;
}

Cell* context_node_word_at(NodeId context, int32_t i) { return context_t::word_at(context, i); }

void clear_set_flags(NodeId context) {
    uint32_t n = context_t::word_count(context);
    // Only the word_changed flag is cleared; every other header bit stays.
    for (uint32_t i = 0; i < n; ++i) context_t::word_at(context, int32_t(i))->header &= ~header::word_changed;
}

void clear_new_lines(NodeId block) {
    uint32_t n = memory::series_length(block);
    for (uint32_t i = 0; i < n; ++i) clear_new_line_flag(*memory::cell_at(block, i));
}

void copy_fields_by_name(NodeId source, NodeId destination) {
    uint32_t n = context_t::word_count(source);
    for (uint32_t i = 0; i < n; ++i) {
        Cell w = word_copy_at(source, i);
        int32_t d = context_t::find_word(destination, int32_t(w.w2), true);
        // Fields found only in the destination keep their values. Words that exist only in the
        // source are ignored.
        if (d < 0) continue;
        Cell v = *value_at(source, i);
        // Series values are copied shallowly before storing, so the two objects do not share them.
        if (series_q(type_of(v))) dispatch::copy(v, v, false);
        *value_at(destination, context_t::word_at(destination, d)->w3) = v;
    }
}

// ---- Copying -----------------------------------------------------------------

void rebind_function(Cell& fn, NodeId context) {
    Cell f = fn;
    Cell body = *memory::cell_at(f.w3, function_t::record::body);
    // A function whose body is not a block cannot be rebuilt and raises bad-func-def.
    if (type_of(body) != type_block) raise_error(err_cat::script, script::bad_func_def, &f);
    NodeId fctx = memory::copy_series_buffer(f.w1);
    // The copied context is detached from any value cells, and the NodeRoot keeps it alive while
    // make_function allocates.
    context_t::context_cell(fctx)->w2 = 0;  // its values live on the stack only while it runs
    collector::NodeRoot keep(fctx);
    stack::Mark mark;
    // The new function keeps only the trace and no-trace flags of the old one.
    uint32_t flags = f.header & (function_t::flag::trace | function_t::flag::no_trace);
    function_t::make_function(Cell{type_block, 0, f.w2, 0}, &body, fctx, 0, 0, flags);
    // make_function leaves the new function on the stack top. It is read there before the mark
    // drops it.
    Cell made = *stack::top_cell();
    mark.restore();
    Cell copy = *memory::cell_at(made.w3, function_t::record::body);
    // The new function's body is first bound to the object and then to the copied function
    // context.
    block_t::bind(&copy, context, true);
    block_t::bind(&copy, fctx, false);
    fn = made;
}

void copy_into(const Cell& source, Cell& destination, bool deep, const Cell* types, bool rebuild) {
    Cell o = source;
    Cell d = o;
    NodeId octx = o.w1;
    NodeId ctx = context_t::duplicate(d, context_t::kind_object);
    uint32_t n = context_t::word_count(octx);
    std::copy_n(context_t::values_base(octx), n, context_t::values_base(ctx));
    // The header keeps only the type, so every flag bit of the source cell is dropped.
    d.header = type_of(o);
    // With rebuild, the event record is cleared here and made again by finish. Otherwise the copy
    // shares the source's record.
    d.w3 = rebuild ? no_node : o.w3;
    *context_t::self_slot(ctx) = d;

    stack::Mark mark;
    // The copy is rooted on the stack while the field copies below allocate.
    Cell* held = stack::push_copy(d);
    // Only a /types deep copy checks for cycles. A source context that is already on the list
    // resets the list and raises no-cycle.
    if (types && deep && series::cycle_find(octx)) {
        series::cycle_reset();
        raise_error(err_cat::internal, err_id::internal::no_cycle);
    }
    series::CycleGuard guard;
    if (types) series::cycle_push(octx);
    for (uint32_t i = 0; i < n; ++i) {
        Cell v = *value_at(held->w1, i);
        uint32_t t = type_of(v);
        // Function fields are rebuilt and bound to the copy in every mode, so methods refer to the
        // copy's fields.
        if (t == type_function) {
            rebind_function(v, held->w1);
        } else if (types) {
            // With /types, only fields of the listed types are copied, and deeply only when deep
            // is set.
            if (!in_types_q(*types, t)) continue;
            Cell ts = *types;
            dispatch::copy(v, v, deep, deep ? &ts : nullptr);
        } else if (deep && deep_copied_q(t)) {
            dispatch::copy(v, v, true);
        } else {
            continue;
        }
        *value_at(held->w1, i) = v;
    }
    if (types) series::cycle_pop();
    d = *held;
    mark.restore();
    // finish makes the event record from the copied handler fields and refreshes the self slot.
    if (rebuild) finish(d);
    destination = d;
}

// ---- Making ------------------------------------------------------------------

namespace {

// The prototype's series fields copied once more into the new object, the
// block-like ones bound to it, so that they refer to the new object's words.
void refresh_series_fields(const Cell& proto, const Cell& object) {
    uint32_t n = context_t::word_count(proto.w1);
    for (uint32_t i = 0; i < n; ++i) {
        Cell v = *value_at(proto.w1, i);
        uint32_t t = type_of(v);
        if (!series_q(t)) continue;
        dispatch::copy(v, v, true);
        // Block-like copies are bound to the new object, so the new object's fields do not refer
        // to the prototype's context.
        if (any_block_q(t)) block_t::bind(&v, object.w1, true);
        *value_at(object.w1, i) = v;
    }
}

// Every series field copied deeply and every function rebound to the
// object (make object! from another object).
void own_copies(const Cell& object) {
    uint32_t n = context_t::word_count(object.w1);
    for (uint32_t i = 0; i < n; ++i) {
        Cell v = *value_at(object.w1, i);
        uint32_t t = type_of(v);
        // Functions are rebound to the new object, and series fields are copied deeply, so the new
        // object shares none of them with the spec object.
        if (t == type_function) rebind_function(v, object.w1);
        else if (series_q(t)) dispatch::copy(v, v, true);
        else continue;
        *value_at(object.w1, i) = v;
    }
}

}  // namespace

Cell* make(Cell* proto, Cell* spec, uint32_t) {
    stack::Mark mark;
    // Prototype, spec and result are kept on the stack, so they stay rooted while evaluation runs.
    Cell* p = stack::push_copy(*proto);
    Cell* s = stack::push_copy(*spec);
    Cell* result = stack::push_copy(shared_none);
    bool from_proto = type_of(*p) == type_object;
    if (from_proto) copy_into(*p, *result, true, nullptr, false);
    else make_at(*result, default_words);

    bool added = false;
    switch (type_of(*s)) {
        case type_block: {
            // The spec's set-words are collected first, so they become fields before the spec is
            // bound and evaluated.
            added = context_t::collect_set_words(result->w1, *s);
            block_t::bind(s, result->w1, true);
            // The prototype's series are copied only after binding, and are bound to the new
            // object by refresh_series_fields.
            if (from_proto) refresh_series_fields(*p, *result);
            Cell* last = stack::push_copy(shared_none);
            pass_on(eval_block(*s, *last));
            // Stores made while the spec was evaluated leave change marks, and these are cleared
            // before the object is handed out.
            clear_set_flags(result->w1);
            clear_new_lines(context_t::context_cell(result->w1)->w2);
            break;
        }
        case type_object: {
            uint32_t before = context_t::word_count(result->w1);
            uint32_t n = context_t::word_count(s->w1);
            for (uint32_t i = 0; i < n; ++i)
                context_t::put_word_value(result->w1, word_copy_at(s->w1, i), *value_at(s->w1, i));
            added = context_t::word_count(result->w1) > before;
            own_copies(*result);
            break;
        }
        default: raise_error(err_cat::syntax, err_id::syntax::malconstruct, s);
    }
    // The prototype's class id is reused only when no field was added. For example, make proto [x:
    // 2] where x already exists keeps proto's id; a new field or a fresh object gets the next id.
    result->w2 = uint32_t(added || !from_proto ? next_class_id() : int32_t(p->w2));
    finish(*result);
    *proto = *result;
    mark.restore();
    return proto;
}

namespace {

// A word value of construct: the logic and none words become their values.
Cell construct_value(const Cell& v, bool only) {
    // With only, or for anything that is not a word!, the value is kept as written.
    if (only || type_of(v) != type_word) return v;
    int32_t s = canonical(v);
    for (int32_t t : {fixed::sym_true, fixed::sym_yes, fixed::sym_on})
        if (s == canonical(t)) return logic_t::true_value;
    for (int32_t f : {fixed::sym_false, fixed::sym_no, fixed::sym_off})
        if (s == canonical(f)) return logic_t::false_value;
    if (s == canonical(fixed::sym_none)) return shared_none;
    return v;
}

}  // namespace

Cell* construct(const Cell& spec, const Cell* proto, bool only, Cell& out) {
    stack::Mark mark;
    Cell* s = stack::push_copy(spec);
    Cell* result = stack::push_copy(shared_none);
    if (proto && type_of(*proto) == type_object) {
        // The prototype is copied with rebuild set, so the copy gets its own event record.
        copy_into(*proto, *result, true, nullptr, true);
    } else {
        make_at(*result, default_words);
        result->w2 = uint32_t(next_class_id());
        *context_t::self_slot(result->w1) = *result;
    }
    context_t::collect_set_words(result->w1, *s);
    uint32_t n = memory::series_length(s->w2);
    for (uint32_t i = s->w1; i < n; ++i) {
        Cell w = *memory::cell_at(s->w2, i);
        if (type_of(w) != type_set_word) continue;
        uint32_t k = i + 1;
        while (k < n && type_of(*memory::cell_at(s->w2, k)) == type_set_word) ++k;
        // Values are not evaluated. construct_value only turns the logic and none words into their
        // values.
        Cell v = k < n ? construct_value(*memory::cell_at(s->w2, k), only) : shared_none;
        *value_at(result->w1, uint32_t(find_field_index(*result, w))) = v;
    }
    out = *result;
    mark.restore();
    return &out;
}

// ---- Setting fields ------------------------------------------------------------

namespace {

// Stores one field as `set` does: the handler fields of an object with
// events are left alone; a store fires on-change*; the field is marked.
void store_field(Cell* object, uint32_t i, const Cell& value) {
    NodeId ctx = object->w1;
    Cell* word = stack::push_copy(word_copy_at(ctx, i));
    // The field is marked changed before any early return, including for handler fields that are
    // left alone.
    context_t::mark_changed(ctx, int32_t(i));
    if (!object->w3) {
        *value_at(ctx, i) = value;
        stack::pop_cells(1);
        return;
    }
    // Handler fields of an object with events are never overwritten by set, though they are still
    // marked changed.
    if (handler_word_q(*word)) {
        stack::pop_cells(1);
        return;
    }
    // The old and new values are pushed so they stay rooted while the handler runs. The three
    // stack cells are popped afterwards.
    Cell* old_value = stack::push_copy(*value_at(ctx, i));
    Cell* new_value = stack::push_copy(value);
    *value_at(ctx, i) = value;
    fire_on_change(object, word, old_value, new_value);
    stack::pop_cells(3);
}

}  // namespace

void set_fields(Cell& object_in, const Cell& value_in, bool any, bool only, bool some) {
    stack::Mark mark;
    Cell* object = stack::push_copy(object_in);
    Cell* source = stack::push_copy(value_in);
    uint32_t n = context_t::word_count(object->w1);
    uint32_t vt = type_of(*source);
    // With /only, or with a source that is neither a block nor an object, every field gets the
    // same value.
    if (only || (vt != type_block && vt != type_object)) {
        for (uint32_t i = 0; i < n; ++i) store_field(object, i, *source);
        mark.restore();
        return;
    }
    // The source value for field i: the i-th block value (none past the
    // end), or the same-named field of the source object (null: none such).
    auto source_for = [&](uint32_t i, Cell& out) -> bool {
        if (vt == type_block) {
            uint32_t k = source->w1 + i;
            // Fields past the block's end get none.
            out = k < memory::series_length(source->w2) ? *memory::cell_at(source->w2, k) : shared_none;
            return true;
        }
        int32_t f = find_field_index(*source, word_copy_at(object->w1, i));
        if (f < 0) return false;
        out = *value_at(source->w1, uint32_t(f));
        return true;
    };
    if (!some && !any) {
        // The block length is counted from the source's index, clamped to 0 when the index lies
        // past the tail.
        uint32_t available = vt == type_block ? memory::series_length(source->w2) - std::min(source->w1,
                                                    memory::series_length(source->w2))
                                              : n;
        // Unless /some or /any is given, the whole source is checked before any field is stored,
        // so an unset value raises need-value and leaves the object unchanged.
        for (uint32_t i = 0; i < n && i < available; ++i) {
            Cell v;
            if (source_for(i, v) && type_of(v) == type_unset) {
                Cell w = word_copy_at(object->w1, i);
                raise_error(err_cat::script, script::need_value, &w);
            }
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        Cell v;
        // A field with no namesake in a source object is left as it is.
        if (!source_for(i, v)) continue;
        // With /some, none values are skipped, so those fields keep their old values.
        if (some && type_of(v) == type_none) continue;
        store_field(object, i, v);
    }
    mark.restore();
}

// ---- Change events -------------------------------------------------------------

void fire_on_change(Cell* object, Cell* word, Cell* old_value, Cell* new_value) {
    Cell o = *object;
    if (!o.w3) return;
    const Cell& c = *memory::cell_at(o.w3, event::change);
    int32_t index = event_index(c);
    // Nothing is fired when the object has no record or no on-change* field.
    if (index == no_handler) return;
    Cell handler = *value_at(o.w1, uint32_t(index));
    // A handler field that no longer holds a function! raises invalid-obj-evt.
    if (type_of(handler) != type_function) raise_error(err_cat::script, script::invalid_obj_evt, &handler);
    int32_t slots = refresh_slots(o.w3, event::change, handler);
    Cell w = *word;
    // The word is rebound when it points at another context, so the handler gets a word of this
    // object.
    if (w.w1 != o.w1) word_t::bind_to(w, o.w1);

    stack::Mark mark;
    Cell* fn = stack::push_copy(handler);
    Cell* args = stack::push_copy(w);
    stack::push_copy(*old_value);
    stack::push_copy(*new_value);
    // The handler receives the word, the old value and the new value, in that order.
    run_handler(*fn, args, slots, o.w1, fixed::word_on_change_star, eval_hooks::change_handler);
    mark.restore();
}

void fire_on_change_top(Cell* object, Cell* word) {
    Cell* top = stack::top_cell();
    // The caller leaves the old value at the stack top and the new value one cell below it.
    fire_on_change(object, word, top, top - 1);
}

void fire_on_change_of_context(NodeId context, Cell* word) {
    Cell object = *context_t::self_slot(context);
    fire_on_change_top(&object, word);
}

void fire_on_change_word(const Cell& object_word, Cell* word) {
    Cell object = *word_t::get(object_word);
    fire_on_change_top(&object, word);
}

void fire_on_deep_change(Cell* owner, Cell* word, Cell* target, Cell* action, Cell* value, int32_t index,
                         int32_t part) {
    Cell o = *owner;
    // Unlike on-change, a deep change on an owner without an event record raises invalid-obj-evt.
    if (!o.w3) raise_error(err_cat::script, script::invalid_obj_evt, &o);
    const Cell& c = *memory::cell_at(o.w3, event::deep);
    int32_t field = event_index(c);
    if (field == no_handler) return;
    Cell handler = *value_at(o.w1, uint32_t(field));
    // A deep-change handler field that no longer holds a function is skipped silently.
    if (type_of(handler) != type_function) return;
    int32_t slots = refresh_slots(o.w3, event::deep, handler);

    stack::Mark mark;
    Cell* fn = stack::push_copy(handler);
    Cell* args = stack::push_copy(o);
    stack::push_copy(*word);
    stack::push_copy(*target);
    stack::push_copy(*action);
    // A null value is passed as none. Index and part follow it as integers.
    stack::push_copy(value ? *value : shared_none);
    integer_t::push(index);
    integer_t::push(part);
    run_handler(*fn, args, slots, o.w1, fixed::word_on_deep_change_star, eval_hooks::deep_change_handler);
    mark.restore();
}

}  // namespace vyr::object_t
