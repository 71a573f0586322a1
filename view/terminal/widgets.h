// Widget records: the back end's record of each shown face.
//
// A record holds what the renderer and the input decoder need of its face:
// the box in cells relative to the parent, the parent record, the widget
// flags, the callbacks, the widget text and a copy of the face value. It is
// a C++ object owned by the back end, made by `gui/OS-make-view` and freed
// by `gui/OS-destroy-view`. The face's `state/1` names it by a handle! whose
// value is the record's index in the widget table (plus one; 0 is the null
// handle), never an address. The face and widget-text cells of every record
// are marked by the back end's mark callback, which also rewrites them when
// the collector moves their nodes.
//
// A freed record's handle (and often its address) goes to the next record
// made, so C++ code that calls into Vyr, where a handler may close windows,
// keeps a WidgetRef across the call: the handle with the record's serial
// number, which no later record shares.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/cell.h"

namespace vyr::tui {

namespace widget_flag {
inline constexpr uint32_t pair_size = 0x10000;  // the face size is a pair
inline constexpr uint32_t hidden = 0x20000;
inline constexpr uint32_t disabled = 0x40000;
inline constexpr uint32_t all_over = 0x100000;
inline constexpr uint32_t caret = 0x200000;  // shows a caret
inline constexpr uint32_t focusable = 0x400000;
inline constexpr uint32_t away = 0x1000000;  // the pointer left it during a drag
inline constexpr uint32_t focused = 0x2000000;
inline constexpr uint32_t password = 0x10000000;
inline constexpr uint32_t full_screen = 0x40000000;
inline constexpr uint32_t base_caret = 0x80000000;
}  // namespace widget_flag

// The flags of the face draw calls.
namespace draw_flag {
inline constexpr uint32_t dim = 0x4;
inline constexpr uint32_t reverse = 0x8;
inline constexpr uint32_t masked = 0x800;
inline constexpr uint32_t escapes = 0x1000;  // SGR sequences in the text are read
inline constexpr uint32_t no_face_text = 0x2000;
inline constexpr uint32_t keep_background = 0x4000;  // drawn text keeps each cell's background
}  // namespace draw_flag

struct Widget;
struct WindowRecord;
struct EventMessage;

using UpdateCallback = void (*)(Widget& widget);
using DrawCallback = void (*)(int32_t x, int32_t y, Widget& widget);
using EventCallback = void (*)(int32_t type, EventMessage& message);

struct Widget {
    int32_t type = 0;  // symbol of the face's type word
    uint32_t flags = 0;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // relative to the parent
    Widget* parent = nullptr;
    Cell ui{};  // the widget text (a string), or none
    uint32_t state = 0;  // type-specific data (gui/widget-data)
    WindowRecord* window = nullptr;  // a window widget's record
    UpdateCallback update = nullptr;
    DrawCallback draw = nullptr;
    EventCallback event = nullptr;
    Cell face{};  // the face object
    uint32_t handle = 0;  // index in the widget table plus one
    uint32_t serial = 0;  // unique among the records made since start-up
};

// A record named so that a later record in its place is not taken for it.
class WidgetRef {
public:
    WidgetRef() = default;
    explicit WidgetRef(const Widget* w) : handle_(w ? w->handle : 0), serial_(w ? w->serial : 0) {}
    // The record while it lives, null once it is freed.
    Widget* get() const;
    bool alive() const { return get() != nullptr; }

private:
    uint32_t handle_ = 0, serial_ = 0;
};

// A window's record: its screen box (widened by the widgets of its pane),
// its widget, its focused widget and its count of caret-showing widgets.
struct WindowRecord {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Widget* window = nullptr;
    Widget* focused = nullptr;
    int32_t caret_count = 0;
};

// What an event made by the back end points to.
struct EventMessage {
    Widget* widget = nullptr;
    float x = 0, y = 0;
    int32_t key = 0;
    float delta = 0;
};

// ---- The widget table --------------------------------------------------------

// A new zeroed record in the table.
Widget* new_widget();
// A new window record for the window widget (stored in it).
WindowRecord* new_window_record(Widget* window);
// Frees a record and its table entry (and its window record).
void free_widget(Widget* widget);
// Frees every record left (the back end's state is being reset).
void free_all_widgets();
// The record named by a handle value, or null.
Widget* widget_of_handle(uint32_t handle);
uint32_t widget_count();
// Marks (and rewrites) the cells every record holds; the collector's mark
// callback calls it.
void mark_widgets();

// The widget of a face: the record named by the handle! in its `state/1`
// when that record is this face's, else null (`gui/face-handle?`).
Widget* widget_of_face(const Cell& face);

// Frees the widget and, through its face's pane, every widget below it; a
// window's record leaves the window list.
void destroy_widget_tree(Widget* widget);

// Whether the widget is a window's.
inline bool is_window(const Widget* w) { return w && w->window != nullptr; }
// The box's size in whole cells.
inline int32_t box_width(const Widget& w) { return int32_t(w.x2 - w.x1); }
inline int32_t box_height(const Widget& w) { return int32_t(w.y2 - w.y1); }
// The widget's position in its window: its offset plus its ancestors' up
// to, not including, the window.
void absolute_origin(const Widget* widget, float& x, float& y);
// The first window among the widget and its ancestors, or null.
Widget* window_of(Widget* widget);

}  // namespace vyr::tui
