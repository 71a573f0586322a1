// block!: helpers, construction, modification, copy, compare, mold and form.
// Searching, sorting and the set operations are in block_search.cpp.
#include "datatypes/block.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "datatypes/map.h"
#include "datatypes/object.h"
#include "runtime/registry.h"
#include "datatypes/series.h"
#include "datatypes/series_internal.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/vector.h"
#include "runtime/stack.h"
#include "datatypes/checks.h"
#include "datatypes/fixed_words.h"
#include "runtime/memory.h"
#include "runtime/series.h"

namespace vyr::block_t {

using memory::buffer_of;
using memory::SeriesBuffer;
using series_t::index_of;
using series_t::node_of;
using series_t::set_index;
namespace cells = series_t::cells;

namespace {
// Width of one cell in bytes. Every byte offset and byte size of a block buffer below is a cell
// count times this.
constexpr uint32_t cell_bytes = memory::cell_width;

// The cell that holds blocks made with no parent (make_fixed_in, make_in).
Cell static_block{type_none, 0, 0, 0};
// What path access answers when the element is not a cell of the block
// (none, or a value found by select): callers copy it at once.
Cell path_answer{type_none, 0, 0, 0};

// Counts the cells from head to tail of the whole series; the value's index plays no part.
int32_t cell_count(const Cell& b) { return int32_t(memory::series_length(node_of(b))); }

// A new block value of `type` with room for n cells (at least 1).
Cell new_block(uint32_t type, int64_t n) {
    // Room is kept between one cell and the most cells that fit in the largest series. A count of
    // 0 or below still gets room for one cell, and an oversized count is capped rather than
    // failing here.
    uint32_t room = uint32_t(std::clamp<int64_t>(n, 1, memory::max_series_bytes / cell_bytes));
    return Cell{type, 0, memory::alloc_cells(room), 0};
}

// Makes room for `extra` more cells after the tail: the buffer grows to the
// needed size, doubled when `doubled`. Counts past 32 bits raise internal
// `no-memory`. Answers the buffer (it may have moved).
SeriesBuffer* reserve(NodeId node, uint64_t extra, bool doubled) {
    // Sizes below are in bytes: `need` is the bytes in use plus the extra cells.
    SeriesBuffer* b = buffer_of(node);
    uint64_t need = uint64_t(b->used()) + extra * cell_bytes;
    if (need > memory::max_series_bytes) raise_error(err_cat::internal, err_id::internal::no_memory);
    // When the head offset plus the needed bytes still fit the capacity, nothing grows and the
    // same buffer is answered.
    if (b->head + need <= b->capacity) return b;
    // Doubling cuts the number of moves when cells are appended one by one. A need of N bytes asks
    // for 2N bytes, capped at the series limit; without doubling the buffer grows to exactly N.
    uint64_t size = doubled ? std::min<uint64_t>(need * 2, memory::max_series_bytes) : need;
    return memory::expand_series(node, uint32_t(size));
}

// The cells a value offers to append, insert and change: its cells from its
// index when it is spliced, else the value itself. Copied out first, so a
// source inside the changed buffer is read as it was. A single value (the
// common case) is held in place, with no heap copy.
class Offered {
public:
    // The cells are taken at construction, so they are already copied out before the target buffer
    // is touched.
    Offered(const Cell& value, bool only, int32_t part) { take(value, only, part); }
    // Copying is forbidden because `data_` may point at this object's own `one_`. A copy would go
    // on reading the source object's cell.
    Offered(const Offered&) = delete;
    Offered& operator=(const Offered&) = delete;

    // Takes the value's cells again (after Vyr code may have changed them).
    void take(const Cell& value, bool only, int32_t part) {
        // Clearing first keeps a second `take` from mixing in cells from the first one.
        many_.clear();
        // The value is spliced only without /only and only when it is of the block family. Any
        // other value, or any value under /only, is offered as one cell.
        if (!only && series_t::block_family_q(type_of(value))) {
            int32_t n = length_at(value);
            // A negative `part` sets no limit. Otherwise at most `part` cells are offered, so
            // `part` 2 of `[a b c]` offers `a b`.
            if (part >= 0) n = std::min(n, part);
            if (n > 0) {
                // A negative index is read from the head.
                const Cell* from = buffer_of(node_of(value))->cells() + std::max(index_of(value), 0);
                many_.assign(from, from + n);
            }
            // When no cells are offered, the size is 0, so `begin` equals `end` and the callers'
            // loops and writes do nothing.
            data_ = many_.data();
            size_ = many_.size();
        } else {
            // The single value is held by value, so a source cell inside the changed buffer may
            // move or change without harm.
            one_ = value;
            data_ = &one_;
            size_ = 1;
        }
    }
    const Cell* begin() const { return data_; }
    const Cell* end() const { return data_ + size_; }
    size_t size() const { return size_; }

private:
    // Holds the value when a single cell is offered.
    Cell one_{};
    std::vector<Cell> many_;
    // Points at either `one_` or the data of `many_`; `size_` counts the cells there.
    const Cell* data_ = nullptr;
    size_t size_ = 0;
};

// Writes the run `run` at `at`, `dup` times (copies of the written part
// doubling each round).
void write_repeated(Cell* at, const Offered& run, uint64_t dup) {
    // An empty run writes nothing, whatever `dup` is.
    if (run.size() == 0) return;
    if (run.size() == 1) *at = *run.begin();
    else std::memcpy(at, run.begin(), run.size() * cell_bytes);
    // The first copy is already in place, and the byte fill repeats it until `dup` copies stand.
    // The caller must already have room for the run's size times `dup` cells.
    if (dup > 1) checks::fill_repeat(reinterpret_cast<uint8_t*>(at), uint32_t(run.size() * cell_bytes), uint32_t(dup));
}

// Appends a copy of v to a block-family series; a hash! indexes it.
void append_indexed(const Cell& series, const Cell& v) {
    // The length before the append is both the new cell's position and the old length that
    // `hash_inserted` is given, along with a count of 1.
    uint32_t len = uint32_t(cell_count(series));
    append_value(series, v);
    series_t::hash_inserted(series, len, 1, len);
}

// Overwrites cell i of a block-family series; a hash! indexes it again.
void overwrite_indexed(const Cell& series, uint32_t i, const Cell& v) {
    // The value is copied first, since `v` may be the very cell being overwritten.
    Cell copy = v;
    // The old value leaves the hash index before the overwrite and the new one enters after it, so
    // the index never holds a value the cell no longer has.
    series_t::hash_unindex(series, i);
    *cell_at(series, i) = copy;
    memory::note_change(node_of(series));
    series_t::hash_index(series, i);
}


// A clone of src into `out`, nested blocks cloned when deep. The cycle stack
// stops a block that contains itself.
void clone_into(const Cell& src, Cell& out, bool deep, bool paths) {
    // Only the cells from the source's index to its tail are cloned; the clone starts at index 0.
    int32_t n = length_at(src);
    Cell copy = new_block(type_of(src), n);
    if (n > 0) {
        // A raw copy of the cells, so nested series are shared until the deep pass below replaces
        // them.
        std::memcpy(buffer_of(node_of(copy))->cells(), buffer_of(node_of(src))->cells() + index_of(src),
                    size_t(n) * cell_bytes);
        buffer_of(node_of(copy))->tail = uint32_t(n) * cell_bytes;
    }
    // The clone keeps the source's new-line flag, so it molds on the same line break.
    copy.header |= src.header & header::new_line;
    if (deep) {
        series::CycleGuard guard;
        // Finding `src` already on the cycle stack means it is nested inside itself. The stack is
        // reset before the no-cycle error is raised, so no stale entries remain.
        if (series::cycle_find(node_of(src))) {
            series::cycle_reset();
            raise_error(err_cat::internal, err_id::internal::no_cycle);
        }
        // `src` is pushed before recursing, so a nested reference back to it is caught by the
        // check above.
        series::cycle_push(node_of(src));
        for (int32_t i = 0; i < n; ++i) {
            // The buffer is looked up afresh on each round because the recursive clone allocates.
            // A pointer kept from an earlier round could be stale.
            Cell item = buffer_of(node_of(copy))->cells()[i];
            uint32_t t = type_of(item);
            // Blocks are always cloned. Parens and the path types from `type_path` to
            // `type_get_path` are cloned only when `paths` is set.
            bool nested = t == type_block || (paths && (t == type_paren || (t >= type_path && t <= type_get_path)));
            if (!nested) continue;
            Cell cloned;
            clone_into(item, cloned, deep, paths);
            buffer_of(node_of(copy))->cells()[i] = cloned;
        }
    }
    out = copy;
}

// Equality as find uses it: compare_cells with `op_find` answers 0.
bool equal_find(const Cell& a, const Cell& b) { return series_t::compare_cells(a, b, registry::op_find) == 0; }
}  // namespace

// ---- Helpers on block values ---------------------------------------------------

int32_t length_at(const Cell& b) { return std::max(cell_count(b) - std::max(index_of(b), 0), 0); }

// Steps the index once unless it already lies past the tail, then answers whether the value is at
// or past the tail. With a length of 3, index 2 becomes 3 and true is answered; index 3 stays 3
// and also answers true.
bool advance(Cell& b) {
    int32_t len = cell_count(b);
    if (index_of(b) + 1 <= len) set_index(b, index_of(b) + 1);
    return index_of(b) >= len;
}

// An index past the tail is first pulled back to the tail, and a negative index reads from the
// head. The answer may therefore be the tail position.
Cell* cell_at_index(Cell& b) {
    int32_t len = cell_count(b);
    if (index_of(b) > len) set_index(b, len);
    return buffer_of(node_of(b))->cells() + std::max(index_of(b), 0);
}

Cell* tail_cell(const Cell& b) { return buffer_of(node_of(b))->cells_end(); }
bool at_tail_q(const Cell& b) { return index_of(b) == cell_count(b); }
// `i` is not checked; the caller keeps it within the buffer.
Cell* cell_at(const Cell& b, uint32_t i) { return buffer_of(node_of(b))->cells() + i; }

// Cuts the series at its index, clamped to 0..length. Index 2 of a 5-cell block leaves 2 cells.
void truncate(const Cell& b) { set_tail(b, uint32_t(std::clamp(index_of(b), 0, cell_count(b)))); }

// `n` is a count of cells from the head; the tail is stored as a byte offset.
void set_tail(const Cell& b, uint32_t n) {
    SeriesBuffer* buf = buffer_of(node_of(b));
    buf->tail = buf->head + n * cell_bytes;
    memory::note_change(buf);
}

// An empty block stays as it is. An index left past the new tail is pulled back to it, so index 3
// of 3 cells becomes 2.
void drop_last(Cell& b) {
    int32_t len = cell_count(b);
    if (len == 0) return;
    set_tail(b, uint32_t(len - 1));
    if (index_of(b) > len - 1) set_index(b, len - 1);
}

// Answers the new tail cell. Later growth of the block may move it.
Cell* append_value(const Cell& b, const Cell& v) {
    Cell copy = v;  // v may lie in b's buffer, which may move
    Cell* c = series::alloc_tail_cell(node_of(b));
    *c = copy;
    return c;
}

void append_values(const Cell& b, const Cell& src) {
    // A source that is not of the block family appends nothing.
    if (!series_t::block_family_q(type_of(src))) return;
    // The source cells are copied out first, so appending a block to itself reads it as it was
    // before the growth.
    Offered cells(src, false, -1);
    SeriesBuffer* buf = reserve(node_of(b), cells.size(), true);
    if (cells.size() != 0) std::memcpy(buf->cells_end(), cells.begin(), cells.size() * cell_bytes);
    // The tail is moved by the bytes written after the copy.
    buf->tail += uint32_t(cells.size()) * cell_bytes;
    memory::note_change(buf);
}

// Tests every position from the index, not only every second one, and answers the cell after the
// first match. The last cell is never tested because nothing follows it. In `[a 1 b 2]`, selecting
// `b` answers 2; selecting 1 answers `b`.
Cell select_value(const Cell& b, const Cell& v) {
    int32_t len = cell_count(b);
    for (int32_t i = std::max(index_of(b), 0); i + 1 < len; ++i) {
        Cell* c = cell_at(b, uint32_t(i));
        if (series_t::compare_cells(v, *c, registry::op_find) == 0) return *cell_at(b, uint32_t(i + 1));
    }
    return cells::none();
}

// Removes only the first match, shifting later cells one place toward the head. It answers whether
// the removed cell lay before the value's index, which then points one cell further on. With index
// 3 and a match at 1, it answers true.
bool remove_value(const Cell& b, const Cell& v, bool from_head) {
    int32_t len = cell_count(b);
    for (int32_t i = from_head ? 0 : std::max(index_of(b), 0); i < len; ++i) {
        if (series_t::compare_cells(v, *cell_at(b, uint32_t(i)), registry::op_find) != 0) continue;
        Cell* c = cell_at(b, uint32_t(i));
        std::memmove(c, c + 1, size_t(len - i - 1) * cell_bytes);
        set_tail(b, uint32_t(len - 1));
        return i < index_of(b);
    }
    return false;
}

// The clone is answered as a new argument-stack cell.
Cell* clone(const Cell& b, bool deep, bool paths) {
    Cell out;
    clone_into(b, out, deep, paths);
    return stack::push_copy(out);
}

// Visits every `step`-th cell from `first` up to `end`. Only series, bitset!, object!, error! and
// map! cells of a type that `types` names are copied. A typeset names its members; any other
// `types` value names the type equal to `types.w1`.
void copy_nested(Cell* first, Cell* end, uint32_t step, bool deep, const Cell& types) {
    bool by_typeset = type_of(types) == type_typeset;
    for (Cell* c = first; c < end; c += step) {
        uint32_t t = type_of(*c);
        bool copyable = series_t::series_type_q(t) || t == type_bitset || t == type_object || t == type_error ||
                        t == type_map;
        bool wanted = by_typeset ? typeset_t::has(types, t) : t == types.w1;
        if (!copyable || !wanted) continue;
        // A fresh copy of `types` is passed each time because `copy_in_place` takes a writable
        // pointer. It is passed only for a deep copy.
        Cell t_arg = types;
        series_t::copy_in_place(*c, deep, deep ? &t_arg : nullptr);
    }
}

void insert_value(Cell& b, const Cell& v, bool advance_flag, bool at_head) {
    Cell copy = v;
    int32_t len = cell_count(b);
    // A head insert writes at 0; otherwise the index is clamped to 0..length.
    int32_t at = at_head ? 0 : std::clamp(index_of(b), 0, len);
    // Room is reserved before the insert address is taken, since growth may move the buffer.
    SeriesBuffer* buf = reserve(node_of(b), 1, true);
    Cell* p = buf->cells() + at;
    std::memmove(p + 1, p, size_t(len - at) * cell_bytes);
    *p = copy;
    buf->tail += cell_bytes;
    memory::note_change(buf);
    // With `advance_flag` set, the index ends just after the new cell.
    if (advance_flag) set_index(b, at + 1);
}

// A block source inserts its cells one by one at the advancing index, so they keep their order.
// Inserting `[x y]` into `[a]` at its head gives `[x y a]` with index 2. Any other source is
// inserted as one cell.
void insert_values(Cell& b, const Cell& src) {
    Offered cells(src, false, -1);
    for (const Cell& c : cells) insert_value(b, c, true, false);
}

// Reads the argument stack: the series sits in the cell just below the argument base and the value
// at the base.
void insert_last() {
    Cell* base = stack::arg_base();
    insert_value(base[-1], base[0], true, false);
}

// Here the series is at the base and the value in the next cell.
void append_arg() {
    Cell* base = stack::arg_base();
    append_value(base[0], base[1]);
}

void append_last() {
    Cell* base = stack::arg_base();
    append_value(base[-1], base[0]);
}

// Without `strict`, the word's key and each candidate pass through `resolve_alias` before
// comparing. Only cells from `type_word` to `type_get_word` are tested, from the index on, and the
// cell after the first match is answered. A word in the last cell is not tested; with no match,
// none is answered.
Cell find_word(const Cell& b, const Cell& word, bool strict) {
    auto key = int32_t(word.w2);
    if (!strict) key = symbol_t::resolve_alias(key);
    int32_t len = cell_count(b);
    for (int32_t i = std::max(index_of(b), 0); i + 1 < len; ++i) {
        const Cell* c = cell_at(b, uint32_t(i));
        uint32_t t = type_of(*c);
        if (t < type_word || t > type_get_word) continue;
        auto sym = int32_t(c->w2);
        if ((strict ? sym : symbol_t::resolve_alias(sym)) == key) return *cell_at(b, uint32_t(i + 1));
    }
    return cells::none();
}

// ---- Making blocks ---------------------------------------------------------------

Cell* make_at(Cell& cell, int32_t n) {
    cell = new_block(type_block, n);
    return &cell;
}

// A fixed block comes from `alloc_fixed_series`; any other from `alloc_unset_cells`. Both get room
// for at least one cell.
Cell* make_sized_at(Cell& cell, int32_t n, bool fixed) {
    uint32_t room = uint32_t(std::max(n, 1));
    NodeId node = fixed ? memory::alloc_fixed_series(room, cell_bytes) : memory::alloc_unset_cells(room);
    cell = Cell{type_block, 0, node, 0};
    return &cell;
}

Cell* make_fixed_in(Cell* parent, uint32_t n) {
    Cell made;
    make_sized_at(made, int32_t(n), true);
    // Without a parent, the block lands in the one shared `static_block`. Each such call replaces
    // what the previous call answered.
    Cell* at = parent ? append_value(*parent, made) : &static_block;
    *at = made;
    return at;
}

Cell* make_in(Cell* parent, uint32_t n) {
    Cell made = new_block(type_block, n);
    Cell* at = parent ? append_value(*parent, made) : &static_block;
    *at = made;
    return at;
}

Cell* push(const Cell& b) { return stack::push_copy(b); }
Cell* push_new(int32_t n) { return stack::push_copy(new_block(type_block, n)); }

// ---- make and to ------------------------------------------------------------------

namespace {
// The key/value pairs of a map as a new block (map!'s reflect body).
void map_body(const Cell& map, Cell& out) {
    // Local copies are passed because `reflect` takes writable pointers. The word field names
    // body, the key/value form.
    Cell m = map;
    Cell field{type_word, 0, uint32_t(fixed::sym_body), 0};
    out = *map_t::reflect(&m, &field);
}

// An object's words and values as set-words and values (its reflect body).
void object_body(const Cell& object, Cell& out) {
    Cell o = object;
    Cell field{type_word, 0, uint32_t(fixed::sym_body), 0};
    out = *object_t::reflect(&o, &field);
}
}  // namespace

// A block-family spec is cloned shallowly from its index. A number gives an empty block with that
// room, so `make block! 10` has room for ten cells. Maps, vectors and objects are converted. Any
// other spec raises bad-make-arg, naming the datatype and the spec.
Cell* make(Cell* proto, Cell* spec, uint32_t type) {
    uint32_t t = type_of(*spec);
    if (series_t::block_family_q(t)) {
        clone_into(*spec, *proto, false, false);
    } else if (t == type_integer || t == type_float) {
        *proto = new_block(type, checks::cell_to_int(*spec));
    } else if (t == type_map) {
        map_body(*spec, *proto);
    } else if (t == type_vector) {
        vector_t::to_block(*spec, proto);
    } else if (t == type_object) {
        object_body(*spec, *proto);
    } else {
        Cell dt = cells::datatype(type);
        raise_error(err_cat::script, err_id::script::bad_make_arg, &dt, spec);
    }
    // The header is set to the type alone, so the result takes the requested type. Any flag the
    // source carried, such as new-line from `clone_into`, is dropped.
    proto->header = type;
    return proto;
}

// Like `make`, except that numbers are not sizes. A string is loaded and a typeset lists its
// types; any other value ends up as the only cell of a new block, so `to block! 5` gives `[5]`.
Cell* to(Cell* proto, Cell* spec, uint32_t type) {
    uint32_t t = type_of(*spec);
    if (series_t::block_family_q(t)) {
        clone_into(*spec, *proto, false, false);
    } else if (t == type_map) {
        map_body(*spec, *proto);
    } else if (t == type_vector) {
        vector_t::to_block(*spec, proto);
    } else if (t == type_object) {
        object_body(*spec, *proto);
    } else if (t == type_string) {
        // The loader leaves the block of every value it read in proto.
        checks::scan_single_value(*spec, proto);
    } else if (t == type_typeset) {
        Cell ts = *spec;
        typeset_t::to_block(ts, *proto);
    } else {
        Cell value = *spec;
        Cell b = new_block(type_block, 1);
        append_value(b, value);
        *proto = b;
    }
    proto->header = type;
    return proto;
}

// ---- Mold and form ---------------------------------------------------------------

int32_t mold_items(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part, int32_t budget,
                   int32_t indent) {
    // This block is pushed on the cycle stack so that a nested reference to it is caught when the
    // nested item is molded.
    series::CycleGuard guard;
    series::cycle_push(node_of(*value));
    bool closing = false;
    int32_t start = std::max(index_of(*value), 0);
    for (int32_t i = start; i < cell_count(*value); ++i) {
        // With a part limit, molding stops once the budget is spent.
        if (part && budget < 1) break;
        Cell item = *cell_at(*value, uint32_t(i));
        bool first = i == start;
        if (!flat && (item.header & header::new_line)) {
            // A new-line flag on the first item, outside /only, opens an indented run. The closing
            // line break and indent are written after the last item.
            if (first && !only) {
                ++indent;
                closing = true;
            }
            // Under /only, no line break comes before the first item, so the text does not begin
            // with one.
            if (!(first && only)) budget = series_t::emit(buffer, "\n", budget);
            budget = series_t::emit_indent(buffer, indent, budget);
        } else if (!first) {
            budget = series_t::emit(buffer, " ", budget);
        }
        // Each item is molded as a full value, with /only never passed on.
        budget = series_t::mold_value(item, buffer, false, all, flat, part, budget, indent);
    }
    series::cycle_pop();
    if (closing) {
        --indent;
        budget = series_t::emit(buffer, "\n", budget);
        budget = series_t::emit_indent(buffer, indent, budget);
    }
    return budget;
}

int32_t mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part, int32_t budget, int32_t indent) {
    // When `mold_cycle` reports a cycle, the budget is answered without molding the items.
    if (series::mold_cycle(*value, node_of(*buffer), budget, true)) return budget;
    if (!only) budget = series_t::emit(buffer, "[", budget);
    budget = mold_items(value, buffer, only, all, flat, part, budget, indent);
    if (!only) budget = series_t::emit(buffer, "]", budget);
    return budget;
}

// Forms the items with no brackets. Items are joined by a space unless the buffer already ends in
// a tab, line feed or carriage return.
int32_t form(Cell* value, Cell* buffer, Cell* part, int32_t budget) {
    if (series::mold_cycle(*value, node_of(*buffer), budget, false)) return budget;
    series::CycleGuard guard;
    series::cycle_push(node_of(*value));
    int32_t start = std::max(index_of(*value), 0);
    for (int32_t i = start; i < cell_count(*value); ++i) {
        if (part && budget < 1) break;
        if (i > start) {
            int32_t last = series_t::last_char(*buffer);
            if (last != '\t' && last != '\n' && last != '\r') budget = series_t::emit(buffer, " ", budget);
        }
        budget = series_t::form_value(*cell_at(*value, uint32_t(i)), buffer, part, budget);
    }
    series::cycle_pop();
    return budget;
}

// ---- path-access ------------------------------------------------------------------

Cell* path_access(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* grand_parent, Cell* previous,
                  int32_t index, bool case_, bool get, bool tail, bool event) {
    // An integer picks by position relative to the index. A positive n picks index + n − 1, and a
    // negative n picks index + n. With index 2, n = 1 gives cell 2, n = −1 gives cell 1, and n = 0
    // gives none.
    if (type_of(*element) == type_integer) {
        if (value) {
            // The parent cell is rooted (the caller's stack cell): a change
            // handler run by poke may renumber the series' node.
            return series_t::poke(parent, cells::integer_of(*element), value, element);
        }
        Cell s = *parent;
        int32_t n = cells::integer_of(*element);
        int64_t pos = int64_t(index_of(s)) + n - (n > 0 ? 1 : 0);
        if (n == 0 || pos < 0 || pos >= cell_count(s)) {
            // Out-of-range picks answer none through the shared `path_answer`, which the caller
            // copies at once.
            path_answer = cells::none();
            return &path_answer;
        }
        return cell_at(s, uint32_t(pos));
    }
    if (!value) {
        // Reading a word key from a non-hash block uses `find_word`'s scan; any other key is
        // selected on local copies.
        if (type_of(*element) == type_word && type_of(*parent) != type_hash) {
            path_answer = find_word(*parent, *element, case_);
            return &path_answer;
        }
        Cell found = *parent;
        Cell key = *element;
        select(&found, &key, nullptr, true, case_, false, false, nullptr, nullptr, false, false);
        path_answer = found;
        return &path_answer;
    }
    Cell found = *parent;
    Cell key = *element;
    // Setting a value needs the key to be present; a missing key raises bad-path-set, naming the
    // path and element. The value goes into the cell after the key.
    find(&found, &key, nullptr, false, case_, false, false, nullptr, nullptr, false, false, false, false);
    if (type_of(found) == type_none) raise_error(err_cat::script, err_id::script::bad_path_set, path, element);
    int32_t after = index_of(found) + 1;
    // A key in the last cell gets a cell for its value, as put does, rather
    // than a write past the tail.
    if (after >= cell_count(found)) append_indexed(found, *value);
    else overwrite_indexed(found, uint32_t(after), *value);
    return value;
}

// ---- compare ----------------------------------------------------------------------

int32_t compare(Cell* a, Cell* b, int32_t op) {
    uint32_t ta = type_of(*a), tb = type_of(*b);
    if (ta != tb) {
        // Values of different types are comparable only as path against lit-path, and only under
        // the two word-equality ops.
        bool paths = (ta == type_path || ta == type_lit_path) && (tb == type_path || tb == type_lit_path);
        if (!(paths && (op == registry::op_strict_word_equal || op == registry::op_word_equal)))
            return registry::not_comparable;
    }
    // The same series at the same index is equal without looking at any cells.
    if (node_of(*a) == node_of(*b) && index_of(*a) == index_of(*b)) return 0;
    // For sameness, any other pair of positions differs.
    if (op == registry::op_same) return -1;
    // When `a` is already being compared further up, recursion stops here. The answer is equal
    // only when `b` is also on the cycle stack.
    if (series::cycle_find(node_of(*a))) return series::cycle_find(node_of(*b)) ? 0 : -1;
    int32_t la = length_at(*a), lb = length_at(*b);
    // For the equality ops, blocks of different lengths answer 1 at once, without any element
    // being compared.
    bool equality = op <= registry::op_strict_equal || op >= registry::op_strict_word_equal;
    if (la != lb && equality) return 1;
    series::CycleGuard guard;
    series::cycle_push(node_of(*a));
    series::cycle_push(node_of(*b));
    int32_t ia = std::max(index_of(*a), 0), ib = std::max(index_of(*b), 0);
    for (int32_t i = 0; i < std::min(la, lb); ++i) {
        Cell x = *cell_at(*a, uint32_t(ia + i)), y = *cell_at(*b, uint32_t(ib + i));
        uint32_t tx = type_of(x), ty = type_of(y);
        // Differing element types are allowed only when both are words or both are numbers.
        // Otherwise the order is that of the type numbers.
        if (tx != ty && !(all_word_q(tx) && all_word_q(ty)) && !(number_q(tx) && number_q(ty)))
            return tx < ty ? -1 : 1;
        int32_t r = series_t::compare_cells(x, y, op);
        if (r != 0) return r;
    }
    // When the common cells are equal, the shorter block comes first: lengths 2 and 3 answer −1.
    return (la > lb) - (la < lb);
}

// ---- append, insert, change --------------------------------------------------------

Cell* insert(Cell* series, Cell* value, int32_t part, bool only, int32_t dup, bool append) {
    // The cells are taken before anything changes, so inserting a block into itself reads it as it
    // was.
    Offered run(*value, only, part);
    int32_t len = cell_count(*series);
    if (index_of(*series) > len) set_index(*series, len);
    int32_t index = std::max(index_of(*series), 0);
    int32_t position = append ? len : index;
    // Cells to write are the run's size times `dup`, with a `dup` below 1 counting as 1. `[a b]`
    // with `dup` 3 writes 6 cells.
    uint64_t total = uint64_t(run.size()) * uint64_t(std::max(dup, 1));
    if (total > UINT32_MAX) raise_error(err_cat::internal, err_id::internal::no_memory);
    if (total > 0) {
        bool owned = series_t::notify_before(*series, append ? series_t::Change::append : series_t::Change::insert,
                                             value, position, int32_t(total));
        // An answer of true from `notify_before` means the series or the value may have changed,
        // so everything derived from them is worked out again.
        if (owned) {
            // The handler may have changed the series or the value, and ran
            // Vyr code: the cells to write are taken again.
            run.take(*value, only, part);
            total = uint64_t(run.size()) * uint64_t(std::max(dup, 1));
        }
        // The length and position are read again because the handler may have resized the series.
        len = cell_count(*series);
        position = append ? len : std::clamp(position, 0, len);
        // Large repeat counts reserve exactly, with no doubling; growth is doubled only when `dup`
        // is below 5.
        SeriesBuffer* b = reserve(node_of(*series), total, dup < 5);
        Cell* at = b->cells() + position;
        // Cells from the insert position on move toward the tail by the number of cells written,
        // opening the gap.
        if (position < len) std::memmove(at + total, at, size_t(len - position) * cell_bytes);
        write_repeated(at, run, uint64_t(std::max(dup, 1)));
        b->tail += uint32_t(total) * cell_bytes;
        series_t::hash_inserted(*series, uint32_t(position), uint32_t(total), uint32_t(len));
        series_t::notify_after(owned, *series, append ? series_t::Change::append : series_t::Change::insert, value,
                               position, int32_t(total));
    }
    // An append leaves the index at the head. An insert leaves it just past the written cells:
    // inserting `[x y]` into `[a b c]` at index 1 gives `[a x y b c]` at index 3.
    if (append) set_index(*series, 0);
    else set_index(*series, int32_t(std::min<int64_t>(position + int64_t(total), cell_count(*series))));
    return series;
}

bool append_one(Cell& series, const Cell& value) {
    NodeId node = node_of(series);
    // A buffer with the owned flag is left alone and false is answered. Only the other buffers
    // take this path, which sends no change notices.
    if (buffer_of(node)->flags & memory::flag::owned) return false;
    Cell copy = value;  // the value may lie in the buffer, which may move
    SeriesBuffer* b = reserve(node, 1, true);
    *b->cells_end() = copy;
    b->tail += cell_bytes;
    memory::note_change(b);
    set_index(series, 0);
    return true;
}

Cell* change(Cell* series, Cell* value, int32_t part, bool only, int32_t dup) {
    // The source is never cut here, since `part` counts the cells replaced, not the cells taken.
    Offered run(*value, only, -1);
    int32_t len = cell_count(*series);
    if (index_of(*series) > len) set_index(*series, len);
    int32_t index = std::max(index_of(*series), 0);
    uint64_t written = uint64_t(run.size()) * uint64_t(std::max(dup, 1));
    if (written > UINT32_MAX) raise_error(err_cat::internal, err_id::internal::no_memory);
    // Without `part`, as many cells are replaced as are written. Changing `[a b c]` at its head to
    // `[x y]` gives `[x y c]`; with `part` 1 it gives `[x y b c]`.
    int64_t replaced = part >= 0 ? part : int64_t(written);
    replaced = std::min<int64_t>(replaced, len - index);
    // Writing nothing over nothing is a no-op, and no handler is told of it.
    if (written == 0 && replaced == 0) return series;
    bool owned = series_t::notify_before(*series, series_t::Change::change, value, index, int32_t(written));
    if (owned) {  // as in insert: the cells to write are taken again
        run.take(*value, only, -1);
        written = uint64_t(run.size()) * uint64_t(std::max(dup, 1));
        replaced = part >= 0 ? part : int64_t(written);
    }
    len = cell_count(*series);
    index = std::clamp(index, 0, len);
    replaced = std::min<int64_t>(replaced, len - index);
    // With a length of 3, 1 cell replaced and 2 written, the new length is 4.
    uint64_t new_len = uint64_t(len) - uint64_t(replaced) + written;
    if (new_len * cell_bytes > memory::max_series_bytes) raise_error(err_cat::internal, err_id::internal::no_memory);
    NodeId node = node_of(*series);
    SeriesBuffer* b = buffer_of(node);
    // Growth here is exact, with no doubling.
    if (b->head + new_len * cell_bytes > b->capacity) b = memory::expand_series(node, uint32_t(new_len * cell_bytes));
    Cell* at = b->cells() + index;
    // Cells after the replaced run move to just after the written run; this shifts them either
    // way.
    std::memmove(at + written, at + replaced, size_t(len - index - replaced) * cell_bytes);
    write_repeated(at, run, uint64_t(std::max(dup, 1)));
    b->tail = b->head + uint32_t(new_len) * cell_bytes;
    // The whole hash index is rebuilt, since every position after the change may have moved.
    series_t::hash_rebuild(*series);
    series_t::notify_after(owned, *series, series_t::Change::change, value, index, int32_t(written));
    // The index ends just past the written cells.
    set_index(*series, int32_t(std::min<uint64_t>(index + written, new_len)));
    return series;
}

// ---- copy and take -------------------------------------------------------------------

Cell* copy(Cell* value, Cell* result, Cell* part, bool deep, Cell* types) {
    Cell src = *value;
    series::CycleGuard guard;
    if (deep) {
        // A deep copy of a block that is already being copied is a cycle. The stack is reset and
        // the no-cycle error is raised.
        if (series::cycle_find(node_of(src))) {
            series::cycle_reset();
            raise_error(err_cat::internal, err_id::internal::no_cycle);
        }
        series::cycle_push(node_of(src));
    }
    // `series_t::copy` makes the shallow copy, with /part; the nested copies come after.
    series_t::copy(&src, result, part, false, nullptr);
    // A deep or typed copy of a hash! comes out as a block!.
    if ((deep || types) && type_of(*result) == type_hash) set_type(*result, type_block);
    if (!deep && !types) return result;
    Cell out = *result;
    int32_t n = cell_count(out);
    if (types) {
        // With types, only the nested values of the named types are copied, deeply or not as
        // `deep` says.
        copy_nested(cell_at(out, 0), cell_at(out, uint32_t(n)), 1, deep, *types);
    } else {
        // Without types, every nested series is copied deeply.
        for (int32_t i = 0; i < n; ++i) {
            Cell* c = cell_at(out, uint32_t(i));
            if (series_t::series_type_q(type_of(*c))) series_t::copy_in_place(*c, true, nullptr);
        }
    }
    *result = out;
    return result;
}

Cell* take(Cell* series, Cell* part, bool deep, bool last) {
    // `series_t::take` removes the cells into `series` and leaves none when nothing is taken.
    series_t::take(series, part, deep, last);
    if (type_of(*series) == type_none) return series;
    Cell taken = *series;
    int32_t n = cell_count(taken);
    if (deep) {
        for (int32_t i = 0; i < n; ++i) {
            Cell* c = cell_at(taken, uint32_t(i));
            if (series_t::series_type_q(type_of(*c))) series_t::copy_in_place(*c, true, nullptr);
        }
    }
    // Without /part, a single taken cell is answered itself rather than inside a block. Taking
    // from `[a b]` answers `a`, not `[a]`.
    if (!part && n == 1) *series = *cell_at(taken, 0);
    return series;
}

// ---- trim, swap, put -----------------------------------------------------------------

Cell* trim(Cell* series, bool, bool, bool, bool, bool, Cell*) {
    // Every refinement is ignored. From the index on, none cells are dropped and the rest close up
    // in order; cells before the index stay. `[a none b none]` at index 1 becomes `[a b]`.
    int32_t index = std::max(index_of(*series), 0);
    int32_t len = cell_count(*series);
    if (index >= len) return series;
    bool owned = series_t::notify_before(*series, series_t::Change::trim, nullptr, index, len - index);
    // The length is read again after the handler has run.
    len = cell_count(*series);
    Cell* c = cell_at(*series, 0);
    int32_t kept = index;
    for (int32_t i = index; i < len; ++i)
        if (type_of(c[i]) != type_none) c[kept++] = c[i];
    set_tail(*series, uint32_t(std::max(kept, index)));
    // The hash index is rebuilt because cells have moved.
    series_t::hash_rebuild(*series);
    series_t::notify_after(owned, *series, series_t::Change::trim, nullptr, index, len - index);
    return series;
}

Cell* swap(Cell* a, Cell* b) {
    // The second series must be of the block family.
    if (!series_t::block_family_q(type_of(*b))) series_t::raise_invalid_arg(*b);
    // A negative index or an empty rest on either side swaps nothing.
    if (index_of(*a) < 0 || index_of(*b) < 0 || length_at(*a) == 0 || length_at(*b) == 0) return a;
    bool same = node_of(*a) == node_of(*b);
    bool owned_a = series_t::notify_before(*a, series_t::Change::swap, b, index_of(*a), 1);
    // Two positions in one series notify only once.
    bool owned_b = !same && series_t::notify_before(*b, series_t::Change::swap, a, index_of(*b), 1);
    // The lengths are checked again because the handlers may have shortened either series.
    if (length_at(*a) > 0 && length_at(*b) > 0) {
        // Both cells are read before either is written, so a swap inside one series works.
        Cell x = *cell_at_index(*a), y = *cell_at_index(*b);
        overwrite_indexed(*a, uint32_t(index_of(*a)), y);
        overwrite_indexed(*b, uint32_t(index_of(*b)), x);
    }
    series_t::notify_after(owned_a, *a, series_t::Change::swap, b, index_of(*a), 1);
    series_t::notify_after(owned_b, *b, series_t::Change::swap, a, index_of(*b), 1);
    return a;
}

// The key is looked for as one value (find /only), so a block key names one
// cell, as the value after it does.
Cell* put(Cell* series, Cell* key, Cell* value, bool case_) {
    // The key is searched in a copy, so the series' own index stays unchanged.
    Cell found = *series;
    Cell k = *key;
    find(&found, &k, nullptr, true, case_, false, false, nullptr, nullptr, false, false, false, false);
    int32_t len = cell_count(*series);
    // A missing key is reported at the tail position.
    int32_t position = type_of(found) == type_none ? len : index_of(found);
    bool owned = series_t::notify_before(*series, series_t::Change::put, value, position, 1);
    len = cell_count(*series);
    // A missing key appends the key and then its value. So does a key left past the tail by the
    // change handler.
    if (type_of(found) == type_none || position >= len) {
        append_indexed(*series, *key);
        append_indexed(*series, *value);
    } else if (position + 1 >= len) {
        append_indexed(*series, *value);
    } else if (!equal_find(*cell_at(*series, uint32_t(position + 1)), *value)) {
        overwrite_indexed(*series, uint32_t(position + 1), *value);
    }
    series_t::notify_after(owned, *series, series_t::Change::put, value, position, 1);
    return value;
}

// ---- Registration --------------------------------------------------------------------

void init() {
    using namespace registry;
    // The row inherits the shared series actions and sets the block's own. Append and insert both
    // use `insert`, which tells them apart by its `append` flag. The row is registered for
    // `type_block` under the name `block!`.
    Row row;
    row.inherit({slot_random, slot_reflect, slot_at, slot_back, slot_clear, slot_head, slot_head_q, slot_index_q,
                   slot_length_q, slot_move, slot_next, slot_pick, slot_poke, slot_remove, slot_reverse, slot_skip,
                   slot_tail, slot_tail_q, slot_modify});
    row.set(slot_make, make);
    row.set(slot_to, to);
    row.set(slot_form, form);
    row.set(slot_mold, mold);
    row.set(slot_path_access, path_access);
    row.set(slot_compare, compare);
    row.set(slot_append, insert);
    row.set(slot_change, change);
    row.set(slot_copy, copy);
    row.set(slot_find, find);
    row.set(slot_insert, insert);
    row.set(slot_put, put);
    row.set(slot_select, select);
    row.set(slot_sort, sort);
    row.set(slot_swap, swap);
    row.set(slot_take, take);
    row.set(slot_trim, trim);
    row.register_as(type_block, type_series, "block!");
}

}  // namespace vyr::block_t
