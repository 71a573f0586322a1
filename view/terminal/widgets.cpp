// The widget table (see widgets.h).
#include "view/terminal/widgets.h"

#include <algorithm>
#include <vector>

#include "runtime/collector.h"
#include "runtime/memory.h"
#include "view/terminal/faces.h"
#include "view/terminal/screen.h"

namespace vyr::tui {

namespace {

// Entry i holds the record of handle i + 1; freed entries are null and
// reused, lowest first.
std::vector<std::unique_ptr<Widget>> table;
// Owns the window records; a window widget's `window` field points into one of them.
std::vector<std::unique_ptr<WindowRecord>> window_records;
uint32_t last_serial = 0;

// Marks a single cell, so the collector can rewrite it in place.
void mark_cell(Cell& c) { collector::mark_cells(&c, &c + 1); }

}  // namespace

Widget* new_widget() {
    // The lowest freed entry is reused: with handles 1 to 3 in use and 2 freed, the next record
    // gets handle 2.
    auto free_entry = std::find(table.begin(), table.end(), nullptr);
    size_t index = size_t(free_entry - table.begin());
    if (free_entry == table.end()) table.emplace_back();
    table[index] = std::make_unique<Widget>();
    Widget* w = table[index].get();
    w->ui = w->face = Cell{type_none, 0, 0, 0};
    w->handle = uint32_t(index + 1);
    w->serial = ++last_serial;
    // When the counter wraps, 0 is skipped; 0 is what an empty WidgetRef holds.
    if (w->serial == 0) w->serial = ++last_serial;  // 0 names no record
    return w;
}

void free_widget(Widget* w) {
    // Null records, handle 0 and handles past the table are ignored.
    if (!w || w->handle == 0 || w->handle > table.size()) return;
    if (w->window) {
        std::erase_if(window_records, [&](const std::unique_ptr<WindowRecord>& r) { return r.get() == w->window; });
        w->window = nullptr;
    }
    // The entry stays in the table as null, so the table never shrinks and the handle can be given
    // out again.
    table[w->handle - 1].reset();
}

Widget* widget_of_handle(uint32_t handle) {
    if (handle == 0 || handle > table.size()) return nullptr;
    return table[handle - 1].get();
}

Widget* WidgetRef::get() const {
    Widget* w = widget_of_handle(handle_);
    // A record in the same entry with another serial is a later one, so the old reference reads
    // null.
    return w && w->serial == serial_ ? w : nullptr;
}

uint32_t widget_count() {
    return uint32_t(std::count_if(table.begin(), table.end(), [](const auto& w) { return w != nullptr; }));
}

WindowRecord* new_window_record(Widget* window) {
    window_records.push_back(std::make_unique<WindowRecord>());
    WindowRecord* r = window_records.back().get();
    r->window = window;
    window->window = r;
    return r;
}

void mark_widgets() {
    for (auto& w : table) {
        if (!w) continue;
        mark_cell(w->face);
        mark_cell(w->ui);
    }
}

void absolute_origin(const Widget* w, float& x, float& y) {
    x = y = 0;
    // Stops at the window without adding its offset, so a window widget itself gets 0, 0.
    for (; w && !is_window(w); w = w->parent) {
        x += w->x1;
        y += w->y1;
    }
}

Widget* window_of(Widget* w) {
    while (w && !is_window(w)) w = w->parent;
    return w;
}

Widget* widget_of_face(const Cell& face) {
    Cell state = field_value(face, "state");
    // A state that is not a block, or whose head is at or past its tail, gives null.
    if (type_of(state) != type_block || state.w1 >= memory::series_length(state.w2)) return nullptr;
    const Cell& handle = *memory::cell_at(state.w2, state.w1);
    if (type_of(handle) != type_handle) return nullptr;
    // A handle left behind by a record since freed must not name the record
    // that took its entry: the record's face is this face.
    Widget* w = widget_of_handle(handle.w2);
    return w && type_of(w->face) == type_object && w->face.w1 == face.w1 ? w : nullptr;
}

void free_all_widgets() {
    table.clear();
    // Afterwards every handle is past the table, so each WidgetRef reads null.
    window_records.clear();
}

}  // namespace vyr::tui
