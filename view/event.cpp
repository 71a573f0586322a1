// event!: helpers, actions, registration and the GUI engine's routines (see
// event.h).
#include "view/event.h"

#include <iterator>

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/number_support.h"
#include "datatypes/pair.h"
#include "datatypes/scalar_support.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "library/routines.h"
#include "runtime/catch_codes.h"
#include "runtime/memory.h"
#include "runtime/registry.h"

namespace vyr::event_t {

using namespace number_support;

namespace {

// ---- Names ---------------------------------------------------------------------

constexpr const char* type_names[type_count + 1] = {
    nullptr,    "down",    "up",     "mid-down", "mid-up",  "alt-down",  "alt-up",    "aux-down",
    "aux-up",   "click",   "dbl-click", "wheel", "over",    "key",       "key-down",  "key-up",
    "ime",      "focus",   "unfocus", "enter",   "zoom",    "pan",       "rotate",    "two-tap",
    "press-tap", "select", "change", "menu",     "close",   "move",      "resize",    "moving",
    "resizing", "time",    "drawing", "scroll",  "minimize", "maximize", "restore",
};

// Slot 0 is unused so that each name sits at its 1-based field id; the names from away? to shift?
// must stay in the same order as field_bits, which read_field indexes by the field id minus
// field_away_q.
constexpr const char* field_names[field_count + 1] = {
    nullptr, "type",   "face",      "window",    "offset",    "key",   "picked", "flags",
    "away?", "down?",  "mid-down?", "alt-down?", "aux-down?", "ctrl?", "shift?", "orientation",
};

// The flag words in the order a `flags` block lists them; `command` is
// accepted by make only.
struct FlagName {
    const char* name;
    uint32_t bit;
};
// flags_block writes words in this order, and listed_flags stops just before the last entry, so
// `command` must stay last for it to be kept out of `flags` blocks while make still accepts it.
constexpr FlagName flag_names[] = {
    {"away", flag::away},       {"down", flag::down},         {"mid-down", flag::mid_down},
    {"alt-down", flag::alt_down}, {"aux-down", flag::aux_down}, {"control", flag::control},
    {"shift", flag::shift},     {"alt", flag::alt},           {"command", flag::command},
};
constexpr uint32_t flag_count = std::size(flag_names);
// Nine names give eight listed flags.
constexpr uint32_t listed_flags = flag_count - 1;  // all but `command`

// The bit each logic field tests.
constexpr uint32_t field_bits[] = {flag::away, flag::down, flag::mid_down, flag::alt_down, flag::aux_down,
                                   flag::control, flag::shift};

// Symbol ids, made once the symbol table exists (ids never change).
int32_t type_syms[type_count + 1];
int32_t field_syms[field_count + 1];
// 0-based and parallel to flag_names, unlike type_syms and field_syms, which leave slot 0 unused.
int32_t flag_syms[flag_count];

// The stored-values block: [face window offset picked].
enum Stored : uint32_t { stored_face = 0, stored_window, stored_offset, stored_picked, stored_count };

// The installed back end (all readers null when none is).
Backend backend;

// The length of the text form writes, taken off the caller's budget.
constexpr int32_t form_budget = 5;  // "event"

// Symbols are compared through their alias resolution, so an alias of a type, field or flag name
// finds the same entry as the name itself.
int32_t canonical(int32_t symbol) { return symbol_t::resolve_alias(symbol); }

// The index of `symbol` among the 1-based ids `syms[1..n]`, or 0.
int32_t find_symbol(const int32_t* syms, int32_t n, int32_t symbol) {
    // For example, the symbol of `face` in field_syms answers 2; an unknown symbol falls through
    // the loop to 0, which the callers treat as "no such field".
    int32_t id = canonical(symbol);
    for (int32_t i = 1; i <= n; ++i)
        if (canonical(syms[i]) == id) return i;
    return 0;
}

// An unknown word answers bit 0, so make drops it from a flags block without an error.
uint32_t flag_bit_of(int32_t symbol) {
    int32_t id = canonical(symbol);
    for (uint32_t i = 0; i < flag_count; ++i)
        if (canonical(flag_syms[i]) == id) return flag_names[i].bit;
    return 0;
}

// Set only on events built by make: their w2 is a stored-values block or 0, never a back-end
// message, so read_field must not hand it to the back-end readers.
bool stored_q(const Cell& event) { return event.header & header::event_in_block; }

Cell word_of(int32_t symbol) {
    Cell w{};
    word_t::make_at(symbol, &w);
    return w;
}

// A word in a make spec stands for its value when it has one.
Cell resolved(const Cell& v) {
    uint32_t t = type_of(v);
    // Only a bound, resolved word is looked up; a literal such as `down` after `type:` with no
    // value, or one whose value is unset, stays a word so it can still name an event type.
    if ((t != type_word && t != type_get_word) || !v.w1 || v.w3 == word_t::unresolved) return v;
    Cell value = *word_t::get(v);
    return type_of(value) == type_unset ? v : value;
}

uint32_t type_id_of(const Cell& word) {
    int32_t id = find_symbol(type_syms, int32_t(type_count), int32_t(word.w2));
    // Raises rather than answering 0, so neither make nor a path set can store an unknown type id.
    if (!id) raise_error(err_cat::script, err_id::script::not_event_type, &word);
    return uint32_t(id);
}

Cell stored_value(const Cell& event, Stored which) {
    // A w2 of 0 means make was given none of face, window, offset or picked; these defaults match
    // the ones make starts its stored block with, so both cases read alike.
    if (!event.w2) return which == stored_offset ? pair_t::cell_of(0, 0)
                        : which == stored_picked ? Cell{type_integer, 0, 0, 0}
                                                 : none_t::value;
    return *memory::cell_at(event.w2, which);
}

// A new block of the set flag words, in the listing order.
Cell flags_block(uint32_t flags) {
    Cell block{};
    // Sized for every listed flag, the most the loop can append.
    block_t::make_at(block, int32_t(listed_flags));
    for (uint32_t i = 0; i < listed_flags; ++i)
        if (flags & flag_names[i].bit) block_t::append_value(block, word_of(flag_syms[i]));
    return block;
}

// The back-end reader `read`, or the empty value when there is none.
template <typename F, typename... A>
void from_backend(F read, Cell empty, Cell* out, A... args) {
    // With no back end installed every reader is null, so back-end events read as none, 0x0 or 0
    // instead of failing.
    if (read) read(args..., out);
    else *out = empty;
}

}  // namespace

// ---- Helpers -----------------------------------------------------------------

void install_backend(const Backend* b) { backend = b ? *b : Backend{}; }

Cell make_backend_event(uint32_t type, uint32_t message, uint32_t flags) {
    // w1 is the type id, w2 the back end's message, passed unchanged to its readers, and w3 the
    // flags; the event_in_block bit is left clear so reads go through the back end.
    return Cell{type_event, type, message, flags};
}

Cell type_name_word(uint32_t type) {
    // Type 0 (a make of a non-block spec) and ids past the table both read as none.
    if (type == 0 || type > type_count) return none_t::value;
    return word_of(type_syms[type]);
}

void read_field(const Cell& event, int32_t field, Cell* out) {
    uint32_t flags = event.w3;
    bool stored = stored_q(event);
    switch (field) {
        case field_type: *out = type_name_word(event.w1); return;
        case field_face:
            if (stored) *out = stored_value(event, stored_face);
            else from_backend(backend.face, none_t::value, out, event.w2);
            return;
        case field_window:
            if (stored) *out = stored_value(event, stored_window);
            else from_backend(backend.window, none_t::value, out, event.w2);
            return;
        case field_offset:
            if (stored) *out = stored_value(event, stored_offset);
            else from_backend(backend.offset, pair_t::cell_of(0, 0), out, event.w2);
            return;
        case field_key:
            // A back-end key reader gets the flags as well as the message; a stored event keeps
            // its key character in the key_mask bits of the flags, and 0 there reads as none.
            if (!stored) {
                from_backend(backend.key, none_t::value, out, event.w2, flags);
                return;
            }
            *out = (flags & flag::key_mask) ? char_t::make_cell(flags & flag::key_mask) : none_t::value;
            return;
        case field_picked:
            if (stored) *out = stored_value(event, stored_picked);
            else from_backend(backend.picked, Cell{type_integer, 0, 0, 0}, out, event.w2, event.w1);
            return;
        case field_flags: *out = flags_block(flags); return;
        // Always none; nothing records an orientation.
        case field_orientation: *out = none_t::value; return;
        // The remaining fields are the logic ones; for example, field_away_q + 1 tests flag::down.
        default: *out = logic_t::value_of(flags & field_bits[field - field_away_q]); return;
    }
}

// ---- Actions -------------------------------------------------------------------

// From a block: the set-words name the fields, each taking the value after
// it; any other spec gives an empty event. Either is an event of stored
// values, so that it never reads through a back end's message records.
Cell* make(Cell* proto, Cell* spec, uint32_t) {
    // Every made event carries the stored bit, even one with no block, so its reads never go to a
    // back end.
    Cell event{type_event | header::event_in_block, 0, 0, 0};
    if (type_of(*spec) != type_block) {
        *proto = event;
        return proto;
    }
    Cell stored[stored_count] = {none_t::value, none_t::value, pair_t::cell_of(0, 0), Cell{type_integer, 0, 0, 0}};
    bool have_values = false;
    CellView v = cells_from_index(*spec);
    // The bound i + 1 < length skips a trailing set-word with no value, and ++i takes the next
    // cell as the value even when the field is unknown, so pairs stay aligned.
    for (uint32_t i = 0; i + 1 < v.length; ++i) {
        if (type_of(v.cells[i]) != type_set_word) continue;
        int32_t field = find_symbol(field_syms, field_count, int32_t(v.cells[i].w2));
        Cell value = resolved(v.cells[++i]);
        uint32_t t = type_of(value);
        switch (field) {
            case field_type:
                // Here a lit-word is accepted too, unlike a path set, which takes only a word.
                if (t == type_word || t == type_lit_word) event.w1 = type_id_of(value);
                break;
            case field_key:
                if (t == type_char) event.w3 |= value.w2 & flag::key_mask;
                break;
            case field_flags:
                if (t != type_block) break;
                // Each word in the block adds its flag bit; non-words and unknown words add
                // nothing.
                for (CellView f = cells_from_index(value); f.length; ++f.cells, --f.length)
                    if (scalar_support::any_word_q(type_of(*f.cells))) event.w3 |= flag_bit_of(int32_t(f.cells->w2));
                break;
            case field_face:
            case field_window:
                if (t != type_object) break;
                stored[field == field_face ? stored_face : stored_window] = value;
                have_values = true;
                break;
            case field_offset:
                if (t != type_pair && t != type_point2d) break;
                stored[stored_offset] = value;
                have_values = true;
                break;
            case field_picked:
                if (t != type_integer) break;
                stored[stored_picked] = value;
                have_values = true;
                break;
            default: break;
        }
    }
    // The block is made only when a stored field was given; otherwise w2 stays 0 and stored_value
    // supplies the same defaults.
    if (have_values) {
        Cell block{};
        block_t::make_at(block, int32_t(stored_count));
        for (const Cell& c : stored) block_t::append_value(block, c);
        // Only the series part of the block is kept; stored_value reads its cells at the Stored
        // indexes.
        event.w2 = block.w2;
    }
    *proto = event;
    return proto;
}

int32_t form(Cell*, Cell* buffer, Cell*, int32_t budget) {
    append_ascii(*buffer, "event", budget);
    // Every event forms as the plain word `event`, whatever its fields hold.
    return budget - form_budget;
}

int32_t mold(Cell* value, Cell* buffer, bool, bool, bool, Cell* part, int32_t budget, int32_t) {
    // Molding ignores all its options and writes the same text as form.
    return form(value, buffer, part, budget);
}

// Reads any field; writes only `type`, and only a word.
Cell* path_access(Cell* parent, Cell* element, Cell* value, Cell* path, Cell*, Cell*, int32_t, bool, bool, bool,
                  bool) {
    int32_t field = scalar_support::any_word_q(type_of(*element))
                        ? find_symbol(field_syms, field_count, int32_t(element->w2))
                        : 0;
    // An integer or any non-field word in a path is an invalid path.
    if (!field) raise_error(err_cat::script, err_id::script::invalid_path, path, element);
    if (!value) {
        Cell answer{};
        read_field(*parent, field, &answer);
        return scalar_support::path_answer(answer);
    }
    // Writes are limited to `type`, and the new value must be a word; the id is written into the
    // event cell in place.
    if (field != field_type) raise_error(err_cat::script, err_id::script::bad_path_set, path, element);
    if (type_of(*value) != type_word) raise_error(err_cat::script, err_id::script::bad_path_set, path, value);
    parent->w1 = type_id_of(*value);
    return value;
}

// Any two events are equal; events do not order.
int32_t compare(Cell*, Cell* b, int32_t op) {
    // Every comparison with a non-event is refused; equality, sorting and finding between two
    // events always answer 0, so no two events differ.
    if (type_of(*b) != type_event) return registry::not_comparable;
    switch (op) {
        case registry::op_equal: case registry::op_not_equal: case registry::op_strict_equal:
        case registry::op_sort: case registry::op_case_sort: case registry::op_same: case registry::op_find:
            return 0;
        default: return registry::not_comparable;
    }
}

Cell* pick(Cell* value, int32_t index, Cell* index_cell) {
    int32_t field = index;
    // A word index is looked up by field name; an integer must be from 1 to field_count, e.g. 2
    // reads `face`.
    if (index_cell && scalar_support::any_word_q(type_of(*index_cell))) {
        field = find_symbol(field_syms, field_count, int32_t(index_cell->w2));
        if (!field) raise_script(err_id::script::cannot_use, *index_cell, datatype_of(*value));
    } else if (index < 1 || index > field_count) {
        raise_script(err_id::script::out_of_range, index_cell ? *index_cell : Cell{type_integer, 0, uint32_t(index), 0});
    }
    // The event is copied first because read_field writes its answer over the cell the event came
    // from.
    Cell event = *value;
    read_field(event, field, value);
    return value;
}

// ---- Routines ------------------------------------------------------------------

namespace {

// send-event-os event queued?: the back end's queue, when there is one.
Status send_event_os(Cell* args, uint32_t) {
    // The second argument counts only when it is a logic true; with no send hook installed the
    // answer is false.
    bool taken = backend.send && backend.send(args[0], type_of(args[1]) == type_logic && args[1].w1);
    args[0] = logic_t::value_of(taken);
    return Status::ok;
}

// Each entry gives the routine's name, its C function and the type it answers; make_routines binds
// them to the specs and routine_names lists their words.
const library::RoutineEntry routine_entries[] = {
    {"send-event-os", send_event_os, type_logic},
};

}  // namespace

void make_routines(const Cell& specs) { library::bind_routines(specs, routine_entries, std::size(routine_entries)); }

std::vector<std::string> routine_names() {
    return library::entry_words(routine_entries, std::size(routine_entries));
}

// ---- Registration -----------------------------------------------------------------

void make_words() {
    // Must run before make, pick, path_access or flags_block, which all compare against these ids.
    for (uint32_t i = 1; i <= type_count; ++i) type_syms[i] = symbol_t::make(type_names[i]);
    for (int32_t i = 1; i <= field_count; ++i) field_syms[i] = symbol_t::make(field_names[i]);
    for (uint32_t i = 0; i < flag_count; ++i) flag_syms[i] = symbol_t::make(flag_names[i].name);
}

void init() {
    using namespace registry;
    // The row attaches make, form, mold, path access, compare and pick to type_event under the
    // name event!.
    Row row;
    row.set(slot_make, make);
    row.set(slot_form, form);
    row.set(slot_mold, mold);
    row.set(slot_path_access, path_access);
    row.set(slot_compare, compare);
    row.set(slot_pick, pick);
    row.register_as(type_event, 0, "event!");
}

}  // namespace vyr::event_t
