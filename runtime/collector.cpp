// The collector (see collector.h): timing, roots, marking, node-frame
// compaction, sweeps and statistics. Series-frame compaction is in
// compaction.cpp.
#include "runtime/collector.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/compaction.h"
#include "runtime/errors.h"
#include "runtime/memory_frames.h"
#include "runtime/platform.h"
#include "runtime/resources.h"
#include "runtime/series.h"

namespace vyr::collector {

using memory::buffer_of;
using memory::mem;
using memory::NodeFrame;
using memory::SeriesBuffer;
namespace flag = memory::flag;

namespace detail {
bool gate = false;
uint32_t moves = 0;
}  // namespace detail

namespace {

// ---- State -------------------------------------------------------------------

struct State {
    bool collecting = false;
    bool enabled = false;
    bool node_compaction = true;
    bool pending = false;
    uint32_t stress_every = 0;  // stress mode: a cycle at every Nth safe point (0: off)
    uint32_t stress_count = 0;  // safe points passed since the last stress cycle
    uint32_t holds = 0;
    uint32_t cycles = 0;
    uint32_t nodes_cycles = 0;
    uint32_t window = 5;  // a node frame must be stable for window + 1 collections
};
State st;

void update_gate() { detail::gate = st.pending || st.stress_every != 0; }

// ---- Node renumbering ------------------------------------------------------
// A node moved by node-frame compaction leaves its new id in its old slot,
// tagged in bit 0 (buffer addresses and free-chain links have it clear).
// The emptied frame stays mapped until the end of the cycle, so marking
// forwards every reference it meets with one load, the one that reaches the
// buffer anyway.

constexpr uintptr_t forwarded_tag = 1;
inline uintptr_t forwarding(NodeId to) { return (uintptr_t(to) << 1) | forwarded_tag; }
bool nodes_moved = false;  // this cycle renumbered nodes

// ---- Roots and hooks ----------------------------------------------------------

struct PermanentRoot {
    NodeId* slot;
    RootKind kind;
};
struct RootCells {
    Cell* cells;
    size_t count;
};
std::vector<PermanentRoot> permanent_roots;
std::vector<RootCells> root_cells;
std::vector<MarkCallback> mark_callbacks;
HashTableMarker hash_table_marker = nullptr;
ImageMarker image_marker = nullptr;
PurgeHook owners_purge = nullptr;

detail::RootLink* registry = nullptr;  // the scoped roots, newest first

// Marked blocks whose cells are still to be marked. Buffers do not move
// while marking, so their addresses serve.
std::vector<SeriesBuffer*> work;

// Registered raw addresses found in the series frames, sorted by address.
std::vector<compaction::Relocation> relocations;

// One cycle; with `trim`, frames beyond what the heap needs are returned at
// once (an explicit recycle) rather than after a while.
void run_cycle(bool trim);

}  // namespace

// ---- Timing ------------------------------------------------------------------

void request_collection() {
    st.pending = true;
    update_gate();
}
bool collection_pending() { return st.pending; }

void set_enabled(bool on) { st.enabled = on; }
bool enabled() { return st.enabled; }

void set_stress(bool on) { set_stress_every(on ? 1 : 0); }
void set_stress_every(uint32_t n, uint32_t first) {
    st.stress_every = n;
    st.stress_count = n && first ? n - 1 - (first - 1) % n : 0;  // the first at the first-th point
    update_gate();
}
bool stress_mode() { return st.stress_every != 0; }

bool is_collecting() { return st.collecting; }
uint32_t cycles() { return st.cycles; }
uint32_t nodes_cycles() { return st.nodes_cycles; }

bool set_node_compaction(bool on) {
    bool former = st.node_compaction;
    st.node_compaction = on;
    return former;
}

CollectionHold::CollectionHold() { ++st.holds; }
CollectionHold::~CollectionHold() { --st.holds; }

void collect_if_enabled() {
    if (st.enabled && !st.holds && !st.collecting) collector_run();
}

void detail::safe_point_slow() {
    // Under stress every stress_every-th safe point is a stress point, counted
    // whether or not collection may run there, so that a run's stress points
    // depend only on its course.
    if (st.stress_every && ++st.stress_count == st.stress_every) {
        st.stress_count = 0;
        collect_if_enabled();
    } else if (st.pending) {
        collect_if_enabled();
    }
}

bool recycle() {
    if (st.holds || st.collecting) {
        request_collection();
        return false;
    }
    run_cycle(true);
    return true;
}

void collector_reset() {
    st.cycles = 0;
    st.nodes_cycles = 0;
    st.window = 5;
    // VYR_GC_STRESS=N: a cycle at every Nth safe point (1: at every one);
    // N/K: the first at the Kth, so that the runs of K = 1..N together collect
    // at every point of a run that takes the same course each time.
    const char* stress = std::getenv("VYR_GC_STRESS");
    uint32_t every = 0, first = 0;
    if (stress) std::sscanf(stress, "%u/%u", &every, &first);
    set_stress_every(every, first);
}

// ---- Registration ------------------------------------------------------------

void detail::link_root(RootLink* link) {
    link->prev = nullptr;
    link->next = registry;
    if (registry) registry->prev = link;
    registry = link;
}

void detail::unlink_root(RootLink* link) {
    if (link->prev) link->prev->next = link->next;
    else registry = link->next;
    if (link->next) link->next->prev = link->prev;
}

void add_root(NodeId* slot, RootKind kind) { permanent_roots.push_back({slot, kind}); }
void add_root_cells(Cell* cells, size_t count) { root_cells.push_back({cells, count}); }

void add_mark_callback(MarkCallback fn) {
    if (fn) mark_callbacks.push_back(fn);
}
void remove_mark_callback(MarkCallback fn) {
    for (MarkCallback& c : mark_callbacks)
        if (c == fn) c = nullptr;
}

void set_hash_table_marker(HashTableMarker fn) { hash_table_marker = fn; }
void set_image_marker(ImageMarker fn) { image_marker = fn; }
void set_owners_purge(PurgeHook fn) { owners_purge = fn; }

uint32_t generation = 0;

uint32_t heap_generation() { return generation; }

Cell detail::held_cells[detail::held_capacity];
Cell* detail::held_top = detail::held_cells;

void detail::held_overflow() { raise_error(err_cat::internal, err_id::internal::stack_overflow); }

void forget_roots() {
    ++generation;
    detail::held_top = detail::held_cells;
    permanent_roots.clear();
    root_cells.clear();
    mark_callbacks.clear();
}

// ---- Marking -----------------------------------------------------------------

NodeId forward_node(NodeId node) {
    if (!nodes_moved || !node) return node;
    uintptr_t content = *memory::slot_of(node);
    return (content & forwarded_tag) ? NodeId(content >> 1) : node;
}

bool mark_node(NodeId* ref) {
    NodeId id = *ref;
    if (!id) return false;
    uintptr_t content = *memory::slot_of(id);
    if (content & forwarded_tag) {
        *ref = id = NodeId(content >> 1);
        content = *memory::slot_of(id);
    }
    auto* b = reinterpret_cast<SeriesBuffer*>(content);
    if (b->flags & flag::mark) return false;
    b->flags |= flag::mark;
    return true;
}

void mark_block(NodeId* ref) {
    if (mark_node(ref)) {
        SeriesBuffer* b = buffer_of(*ref);
        if (b->unit() == memory::cell_width) work.push_back(b);
    }
}

void mark_hash_table(NodeId* table) {
    if (!*table) return;
    if (hash_table_marker) hash_table_marker(table);
    else mark_block(table);
}

void unmark_node(NodeId node) { buffer_of(forward_node(node))->flags &= ~flag::mark; }
bool is_marked(NodeId node) { return node && (buffer_of(forward_node(node))->flags & flag::mark); }

namespace {

// ---- The marking queue ---------------------------------------------------------
// Marking a reference takes two dependent loads that mostly miss the cache:
// the node's slot, then the buffer header holding the mark bit. References
// met while scanning the cells of a block wait in two rings instead:
// the slot is prefetched when a reference enters the first ring and read
// when it leaves it, the header is prefetched when the buffer enters the
// second ring (with the line of its first cells) and marked when it leaves
// it. So several misses are in flight at once rather than one after
// another. Only references inside buffers go through the queue: they stay
// put while marking, whereas a slot handed to mark_block by a callback may
// be a C++ local gone by the time the queue would reach it.
class MarkQueue {
public:
    void push(NodeId* ref) {
        if (refs_.full()) advance_ref();
        __builtin_prefetch(memory::slot_of(*ref));
        refs_.put(ref);
    }
    bool empty() const { return refs_.empty() && buffers_.empty(); }
    void clear() { refs_.taken = refs_.put_ = buffers_.taken = buffers_.put_ = 0; }
    // Moves the oldest entry on: marks a buffer when one waits, else reads
    // the slot of the oldest reference.
    void advance() {
        if (!buffers_.empty()) advance_buffer();
        else advance_ref();
    }

private:
    template <typename T>
    struct Ring {
        // A power of two, deep enough that a miss to memory is mostly over
        // by the time its entry comes out: with 8 entries, marking a large
        // tree took about twice as long, waiting on loads.
        static constexpr uint32_t size = 64;
        T items[size];
        uint32_t taken = 0;  // items taken so far
        uint32_t put_ = 0;   // items put so far
        bool full() const { return put_ - taken == size; }
        bool empty() const { return put_ == taken; }
        void put(T item) { items[put_++ % size] = item; }
        T take() { return items[taken++ % size]; }
    };

    void advance_ref() {
        NodeId* ref = refs_.take();
        uintptr_t content = *memory::slot_of(*ref);
        if (content & forwarded_tag) {
            *ref = NodeId(content >> 1);
            content = *memory::slot_of(*ref);
        }
        auto* b = reinterpret_cast<SeriesBuffer*>(content);
        if (buffers_.full()) advance_buffer();
        // The header's line, and the line that holds the end of a small
        // block's first two cells: a marked block is scanned at once, and
        // a buffer starts anywhere in its line, so its cells often begin
        // in the next one.
        __builtin_prefetch(b, 1);
        __builtin_prefetch(b->data() + 2 * memory::cell_width - 1, 1);
        buffers_.put(b);
    }
    void advance_buffer() {
        SeriesBuffer* b = buffers_.take();
        if (b->flags & flag::mark) return;
        b->flags |= flag::mark;
        if (b->unit() == memory::cell_width) work.push_back(b);
    }

    Ring<NodeId*> refs_;
    Ring<SeriesBuffer*> buffers_;
};
MarkQueue queue;

// Marks the series in a payload word when it is set: at once, or through
// the queue for a word inside a buffer.
template <bool queued>
inline void mark_word(uint32_t& w) {
    if (!w) return;
    if constexpr (queued) queue.push(&w);
    else mark_block(&w);
}

// Which payload words of a cell hold nodes, by type.
template <bool queued>
void mark_cell(Cell& c) {
    switch (type_of(c)) {
        case type_word:
        case type_set_word:
        case type_lit_word:
        case type_get_word:
        case type_refinement:
        case type_issue:      // shares the word layout (bound to the global context)
            mark_word<queued>(c.w1);  // the context (a plain block for `self`)
            break;
        case type_block:
        case type_paren:
        case type_path:
        case type_lit_path:
        case type_set_path:
        case type_get_path:
        case type_bitset:
        case type_vector:
        case type_binary:
            mark_word<queued>(c.w2);
            break;
        case type_symbol:
        case type_string:
        case type_file:
        case type_url:
        case type_tag:
        case type_email:
        case type_ref:
            mark_word<queued>(c.w2);  // symbol: the cached string; strings: the text
            mark_word<queued>(c.w3);  // symbol: the UTF-8 name; strings: the cached UTF-8 text
            break;
        case type_object:
        case type_error:
        case type_port:
            mark_word<queued>(c.w1);  // the context
            mark_word<queued>(c.w3);
            break;
        case type_context:
            mark_hash_table(&c.w1);  // the word table
            if (!(c.header & header::context_on_stack)) mark_word<queued>(c.w2);
            break;
        case type_hash:
        case type_map:
            mark_word<queued>(c.w2);
            mark_hash_table(&c.w3);
            break;
        case type_function:
        case type_routine:
            mark_word<queued>(c.w1);  // context
            mark_word<queued>(c.w2);  // spec
            mark_word<queued>(c.w3);  // record
            break;
        case type_native:
        case type_action:
            mark_word<queued>(c.w2);
            mark_word<queued>(c.w3);
            break;
        case type_op: {
            mark_word<queued>(c.w2);
            mark_word<queued>(c.w3);
            uint32_t wrapped = (c.header & header::op_type_mask) >> header::op_type_shift;
            if (wrapped == type_function || wrapped == type_routine) mark_word<queued>(c.w1);
            break;
        }
        case type_image:
            if (c.w2) {
                mark_node(&c.w2);
                if (image_marker) image_marker(c.w2);
            }
            break;
        case type_handle:
            if (int32_t(c.w3) >= 0) resources::mark_external_resource(int32_t(c.w3), nullptr);
            break;
        case type_event:
            if (c.header & header::event_in_block) mark_word<queued>(c.w2);
            break;
        default:
            break;
    }
}

// Marks the cells of every block on the work stack, and what they refer
// to, until both the stack and the queue are empty.
void drain() {
    for (;;) {
        if (!work.empty()) {
            SeriesBuffer* b = work.back();
            work.pop_back();
            for (Cell *c = b->cells(), *end = b->cells_end(); c < end; ++c) mark_cell<true>(*c);
        } else if (!queue.empty()) {
            queue.advance();
        } else {
            return;
        }
    }
}

}  // namespace

void mark_cells(Cell* first, Cell* end) {
    for (Cell* c = first; c < end; ++c) mark_cell<false>(*c);
}

namespace {

void mark_roots() {
    mark_block(&series::root_block);
    for (const PermanentRoot& r : permanent_roots) {
        switch (r.kind) {
            case RootKind::node_only: mark_node(r.slot); break;
            case RootKind::series: mark_block(r.slot); break;
            case RootKind::hash_table: mark_hash_table(r.slot); break;
        }
    }
    for (const RootCells& r : root_cells) mark_cells(r.cells, r.cells + r.count);
    mark_cells(detail::held_cells, detail::held_top);
    mark_block(resources::extref_root());
    for (MarkCallback fn : mark_callbacks)
        if (fn) fn();
    for (detail::RootLink* l = registry; l; l = l->next) {
        if (l->kind == detail::SlotKind::node) mark_block(static_cast<NodeId*>(l->slot));
        else if (l->kind == detail::SlotKind::cells) {
            auto* cells = static_cast<Cell*>(l->slot);
            mark_cells(cells, cells + l->count);
        }
    }
    drain();
}

// The registered raw addresses that point into the series frames, sorted.
void collect_relocations() {
    relocations.clear();
    compaction::build_frame_table();
    for (detail::RootLink* l = registry; l; l = l->next) {
        if (l->kind != detail::SlotKind::address) continue;
        uintptr_t a;
        std::memcpy(&a, l->slot, sizeof a);
        if (compaction::in_series_frames(a)) relocations.push_back({a, l->slot});
    }
    std::sort(relocations.begin(), relocations.end(),
              [](const compaction::Relocation& x, const compaction::Relocation& y) { return x.address < y.address; });
}

// ---- Node-frame compaction ---------------------------------------------------

bool has_room(const NodeFrame* f) { return f->free_head && !f->do_not_use; }

// A frame to take a moved node: the current one while it has room, then the
// next with room after it (wrapping), never `from`; with `fresh_only` a new
// frame instead of any existing one.
NodeFrame* target_frame(NodeFrame* from, bool fresh_only) {
    NodeFrame* cur = mem.node_current;
    if (cur && cur != from && has_room(cur)) return cur;
    NodeFrame* found = nullptr;
    if (!fresh_only) {
        for (NodeFrame* f = cur ? cur->next : nullptr; f && !found; f = f->next)
            if (f != from && has_room(f)) found = f;
        for (NodeFrame* f = mem.node_first; f && f != cur && !found; f = f->next)
            if (f != from && has_room(f)) found = f;
    }
    if (!found) found = memory::new_node_frame();
    mem.node_current = found;
    return found;
}

// Moves every node of the frame to other frames, recording old -> new in the
// map and in each buffer's node word; the frame is then left to the sweep.
void empty_node_frame(NodeFrame* f, bool fresh_only) {
    nodes_moved = true;
    uintptr_t* slots = f->slots();
    for (uint32_t i = 0; i < f->slot_count && f->used > 0; ++i) {
        uintptr_t content = slots[i];
        if (!content || f->owns_address(content)) continue;  // free slot
        NodeFrame* t = target_frame(f, fresh_only);
        uintptr_t* to = t->free_head;
        t->free_head = reinterpret_cast<uintptr_t*>(*to);
        *to = content;
        ++t->used;
        t->received = 1;
        NodeId fresh = memory::node_id(to);
        slots[i] = forwarding(fresh);
        reinterpret_cast<SeriesBuffer*>(content)->node = fresh;
        --f->used;
    }
    f->do_not_use = 1;
}

// Empties the node frames that stayed stable for window + 1 collections and
// are less than half used, while enough free slots remain elsewhere. Under
// stress every frame is emptied into new ones, so every node is renumbered.
void compact_node_frames() {
    for (NodeFrame* f = mem.node_first; f; f = f->next) f->received = 0;
    bool moved = false;
    if (stress_mode()) {
        NodeFrame* last_old = mem.node_last;
        mem.node_current = nullptr;
        for (NodeFrame* f = mem.node_first; f;) {
            NodeFrame* next = f == last_old ? nullptr : f->next;
            if (f->used) {
                empty_node_frame(f, true);
                moved = true;
            } else {
                f->do_not_use = 1;
            }
            f = next;
        }
    } else {
        NodeFrame* cur = mem.node_first;
        while (cur && !cur->free_head) cur = cur->next;
        if (!cur) return;
        mem.node_current = cur;
        uint32_t mask = (1u << (st.window + 1)) - 1;
        int64_t free = 0;
        for (NodeFrame* f = mem.node_first; f; f = f->next)
            if (has_room(f)) free += f->slot_count - f->used;
        for (NodeFrame* f = mem.node_last; f; f = f->prev) {
            bool stable = (f->history & mask) == mask;
            bool sparse = f->used > 0 && f->used < f->slot_count / 2;
            bool room_elsewhere = free > int64_t(f->slot_count);
            bool movable = f != mem.node_current && !f->received && !f->do_not_use;
            if (!stable || !sparse || !room_elsewhere || !movable) continue;
            free -= f->slot_count;
            empty_node_frame(f, false);
            moved = true;
        }
    }
    if (moved) ++st.nodes_cycles;
}

// ---- Sweeps --------------------------------------------------------------------

void sweep_big_blocks() {
    memory::BigBlock* prev = nullptr;
    for (memory::BigBlock* b = mem.big_first; b;) {
        memory::BigBlock* next = b->next;
        SeriesBuffer* buf = b->buffer();
        if (buf->flags & flag::mark) {
            buf->flags &= ~flag::mark;
            prev = b;
        } else {
            if (buf->node) free_dead_node(buf->node);
            memory::free_big_block(b, prev);
        }
        b = next;
    }
}

// Frees the frames emptied by node compaction (their slots hold forwarding
// links until then); ages the history of the others. Frames left empty by
// the sweep stay for reuse: memory::after_collection decides when the heap
// has more than it needs.
void sweep_node_frames() {
    NodeFrame* with_room = nullptr;
    for (NodeFrame* f = mem.node_first; f;) {
        NodeFrame* next = f->next;
        if (f->do_not_use) {
            memory::free_node_frame(f, stress_mode());
        } else {
            if (!with_room && f->free_head) with_room = f;
            f->history = (f->history << 1) | (f->used == f->last_used ? 1u : 0u);
            f->last_used = f->used;
        }
        f = next;
    }
    mem.node_current = with_room ? with_room : mem.node_first;
}

void clear_fixed_marks() {
    for (size_t i = 0; i < memory::fixed_count(); ++i) memory::fixed_at(i)->flags &= ~flag::mark;
}

}  // namespace

// Straight onto its frame's free chain: the frame is found from the id, so
// no sorting is needed. The chain is last in, first out: the node freed
// last is handed out first.
void free_dead_node(NodeId node) { memory::free_node(memory::node_frame_of(node), memory::slot_of(node)); }

namespace {
// Leaves the collector usable when an error (a failed OS call) ends a cycle.
struct CycleScope {
    CycleScope() {
        st.collecting = true;
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    ~CycleScope() {
        nodes_moved = false;
        work.clear();
        queue.clear();
        relocations.clear();
        st.collecting = false;
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
};
}  // namespace

void collector_run() { run_cycle(false); }

namespace {
void run_cycle(bool trim) {
    if (st.collecting) return;
    CycleScope scope;
    uint32_t nodes_before = memory::used_nodes();
    size_t bytes_before = memory::frame_bytes_in_use();
    if (st.node_compaction) compact_node_frames();
    mark_roots();
    collect_relocations();
    if (nodes_moved) series::cycle_forward(forward_node);
    resources::sweep_external_resources();
    if (owners_purge) owners_purge();
    if (stress_mode()) compaction::evacuate_series_frames(relocations);
    else compaction::compact_series_frames(relocations);
    sweep_big_blocks();
    sweep_node_frames();
    st.pending = false;  // the collection point of the current frame is set anew
    update_gate();
    memory::after_collection(trim, nodes_before, bytes_before);
    clear_fixed_marks();
    ++st.cycles;
    ++detail::moves;
    memory::layout_changed();
}
}  // namespace

// ---- Statistics ------------------------------------------------------------------

double memory_in_use() {
    double bytes = 0;
    for (NodeFrame* f = mem.node_first; f; f = f->next) bytes += double(f->used) * sizeof(uintptr_t);
    for (memory::SeriesFrame* f = mem.series_first; f; f = f->next) bytes += double(f->bump - f->data());
    for (memory::BigBlock* b = mem.big_first; b; b = b->next) bytes += b->size;
    return bytes;
}

MemoryStats memory_stats() {
    MemoryStats s{};
    for (NodeFrame* f = mem.node_first; f; f = f->next)
        s.node_frames.push_back({f->slot_count - f->used, f->used, f->slot_count});
    for (memory::SeriesFrame* f = mem.series_first; f; f = f->next) {
        auto used = uint32_t(f->bump - f->data());
        auto total = uint32_t(f->end - f->data());
        s.series_frames.push_back({total - used, used, total});
    }
    for (memory::BigBlock* b = mem.big_first; b; b = b->next) s.big_blocks.push_back(b->size);
    s.allocator = platform::allocation_bytes();
    s.reserved = mem.total + s.allocator;
    return s;
}

namespace {
Cell integer_cell(int32_t v, bool new_line) {
    return Cell{type_integer | (new_line ? header::new_line : 0u), 0, uint32_t(v), 0};
}

// integer!, or float! when it does not fit.
Cell count_cell(uint64_t v) {
    if (v <= 2147483647u) return integer_cell(int32_t(v), false);
    Cell c{type_float, 0, 0, 0};
    set_cell_float(c, double(v));
    return c;
}

void append(NodeId block, const Cell& c) { *series::alloc_tail_cell(block) = c; }

// A block of [free used total] entries, each on a new line.
NodeId frame_block(const std::vector<FrameUse>& frames) {
    NodeId outer = memory::alloc_cells(uint32_t(frames.size()));
    for (const FrameUse& u : frames) {
        NodeId entry = memory::alloc_cells(3);
        append(entry, integer_cell(int32_t(u.free), false));
        append(entry, integer_cell(int32_t(u.used), false));
        append(entry, integer_cell(int32_t(u.total), false));
        append(outer, Cell{type_block | header::new_line, 0, entry, 0});
    }
    return outer;
}
}  // namespace

void memory_stats_block(NodeId result) {
    bool was_enabled = st.enabled;
    st.enabled = false;
    MemoryStats s = memory_stats();
    NodeId nodes = frame_block(s.node_frames);
    append(result, Cell{type_block, 0, nodes, 0});
    NodeId frames = frame_block(s.series_frames);
    append(result, Cell{type_block, 0, frames, 0});
    NodeId bigs = memory::alloc_cells(uint32_t(s.big_blocks.size()));
    for (uint32_t size : s.big_blocks) append(bigs, integer_cell(int32_t(size), true));
    append(result, Cell{type_block, 0, bigs, 0});
    append(result, count_cell(s.reserved));
    append(result, count_cell(s.allocator));
    st.enabled = was_enabled;
}

}  // namespace vyr::collector
