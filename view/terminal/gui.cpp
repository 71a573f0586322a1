// The back end's gui/ interface (see gui.h).
#include "view/terminal/gui.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/handle.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/point2d.h"
#include "runtime/catch_codes.h"
#include "runtime/collector.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "view/terminal/control.h"
#include "view/terminal/draw.h"
#include "view/terminal/event_loop.h"
#include "view/terminal/faces.h"
#include "view/terminal/input.h"
#include "view/terminal/screen.h"
#include "view/terminal/timers.h"
#include "view/terminal/vyr_call.h"
#include "view/terminal/widget_kinds.h"

namespace vyr::tui {

namespace {

// Set by set_post_quit_hook; while it is null, destroying a window ends no loop level.
LoopHook post_quit = nullptr;

constexpr Cell none_cell{type_none, 0, 0, 0};

struct FlagName {
    const char* word;
    uint32_t bit;
};
// The flag words a face may use and their face_flag bits; flag_bit scans them in this order.
constexpr FlagName flag_names[] = {
    {"all-over", face_flag::all_over},   {"focusable", face_flag::focusable}, {"tri-state", face_flag::tri_state},
    {"scrollable", face_flag::scrollable}, {"password", face_flag::password}, {"no-sync", face_flag::no_sync},
    {"fullscreen", face_flag::fullscreen}, {"popup", face_flag::popup},     {"modal", face_flag::modal},
    {"resize", face_flag::resize},       {"no-buttons", face_flag::no_buttons}, {"no-max", face_flag::no_max},
    {"no-min", face_flag::no_min},       {"no-title", face_flag::no_title},   {"no-border", face_flag::no_border},
};

uint32_t flag_bit(const Cell& word) {
    for (const FlagName& f : flag_names)
        if (is_word(word, f.word)) return f.bit;
    // Any word not in the table raises invalid-arg with the word as its argument.
    raise_error(err_cat::script, err_id::script::invalid_arg, &word);
}

// The colour level of the terminal: the GUI engine's `check-color-support`
// (4 for 24-bit colours, 2 for 256); 4 when it cannot tell.
int32_t colour_level() {
    Cell fn = tui_helper("check-color-support");
    // A missing helper gives level 4, as do a failed call and a non-integer answer; the call's
    // errors are contained, not raised.
    if (type_of(fn) != type_function) return 4;
    Cell answer = none_cell;
    Status s = call_vyr(fn, "check-color-support", {}, answer, Errors::contain);
    return s == Status::ok && type_of(answer) == type_integer ? int32_t(answer.w2) : 4;
}

// Puts a value into a field of system/view/platform, when there is one.
void set_platform_field(const char* name, const Cell& value) {
    const Cell* platform = object_t::system_field({"view", "platform"});
    // Without the platform object, or without the named field in it, nothing is written.
    if (!platform) return;
    if (Cell* f = field_of(*platform, name)) *f = value;
}

Cell* state_cell(const Cell& face, uint32_t i) {
    // Index i counts from the state block's own index. State/1 holds the handle and state/2 the
    // dirty mask. A non-block or an index past the end gives null.
    Cell state = field_value(face, "state");
    if (type_of(state) != type_block || state.w1 + i >= memory::series_length(state.w2)) return nullptr;
    return memory::cell_at(state.w2, state.w1 + i);
}

// The box size of a face's `size`: a pair gives whole cells and the pair
// flag, a point2D its floats.
void apply_size(Widget& w, const Cell& size) {
    float width = 0, height = 0;
    // The pair flag is cleared first, so a size changed from a pair to a point2D drops it; a size
    // of any other type gives a 0 by 0 box.
    w.flags &= ~widget_flag::pair_size;
    if (type_of(size) == type_pair) {
        width = float(pair_t::x_of(size));
        height = float(pair_t::y_of(size));
        w.flags |= widget_flag::pair_size;
    } else if (type_of(size) == type_point2d) {
        width = point2d_t::x_of(size);
        height = point2d_t::y_of(size);
    }
    // Only the far corner moves; x1 and y1 keep the current offset.
    w.x2 = w.x1 + width;
    w.y2 = w.y1 + height;
}

void apply_offset(Widget& w, Cell* offset) {
    float x = 0, y = 0;
    if (offset && type_of(*offset) == type_pair) {
        x = float(pair_t::x_of(*offset));
        y = float(pair_t::y_of(*offset));
        *offset = point2d_t::cell_of(x, y);  // the face keeps a point from here on
    } else if (offset && type_of(*offset) == type_point2d) {
        x = point2d_t::x_of(*offset);
        y = point2d_t::y_of(*offset);
    }
    // A window sits at 0,0 whatever its offset. The width and height taken before the move keep
    // the box's size, which is why a new widget's size is applied before its offset.
    if (is_window(&w)) x = y = 0;
    float width = w.x2 - w.x1, height = w.y2 - w.y1;
    w.x1 = x;
    w.y1 = y;
    w.x2 = x + width;
    w.y2 = y + height;
}

void set_flag(Widget& w, uint32_t bit, bool on) {
    if (on) w.flags |= bit;
    else w.flags &= ~bit;
}

// Only these two face flags are applied again on a flags change; focusable and fullscreen are set
// once, when the widget is made.
void apply_face_flags(Widget& w, uint32_t bits) {
    set_flag(w, widget_flag::all_over, bits & face_flag::all_over);
    set_flag(w, widget_flag::password, bits & face_flag::password);
}

// The record only grows to cover the child's box: a record of 0,0 to 10,4 and a child of 2,3 to
// 12,5 give 0,0 to 12,5.
void widen_window(WindowRecord& r, const Widget& w) {
    r.x1 = std::min(r.x1, w.x1);
    r.y1 = std::min(r.y1, w.y1);
    r.x2 = std::max(r.x2, w.x2);
    r.y2 = std::max(r.y2, w.y2);
}

// Takes the face out of the `parent` block of its font or para.
void unlink_sub_object(const Cell& face, const char* facet) {
    Cell sub = field_value(face, facet);
    if (type_of(sub) != type_object) return;
    Cell parents = field_value(sub, "parent");
    if (type_of(parents) != type_block) return;
    // The index of this local copy is reset so that the whole parent block is searched, not just
    // its tail.
    parents.w1 = 0;
    block_t::remove_value(parents, face, true);
    // A font that no face uses any more loses its state as well; a para keeps its state.
    if (std::strcmp(facet, "font") == 0 && memory::series_length(parents.w2) == 0) {
        if (Cell* state = field_of(sub, "state")) *state = none_cell;
    }
}

void destroy_one(const Cell& face) {
    Widget* w = widget_of_face(face);
    // Children go first, depth first, each unlinking its own font and para and freeing its own
    // widgets.
    for_each_pane_face(face, [](const Cell& child) { destroy_one(child); });
    unlink_sub_object(face, "font");
    unlink_sub_object(face, "para");
    // A face with no widget still has its font and para unlinked and its state set to none.
    if (w) destroy_widget_tree(w);
    if (Cell* state = field_of(face, "state")) *state = none_cell;
}

}  // namespace

uint32_t face_flags_to_bits(const Cell& flags) {
    // A single word is one flag; in a block, non-word items are skipped; any other value gives 0.
    // For [focusable password] the answer is 0x80002.
    if (word_symbol(flags) >= 0) return flag_bit(flags);
    if (type_of(flags) != type_block) return 0;
    uint32_t bits = 0;
    for (uint32_t i = flags.w1; i < memory::series_length(flags.w2); ++i) {
        Cell item = *memory::cell_at(flags.w2, i);
        if (word_symbol(item) >= 0) bits |= flag_bit(item);
    }
    return bits;
}

void gui_init() {
    Cell version{type_tuple | (3u << header::tuple_size_shift), 0x0A0A0A, 0, 0};
    set_platform_field("version", version);
    set_platform_field("build", Cell{type_integer, 0, 1000, 0});
    set_platform_field("product", Cell{type_integer, 0, 0, 0});
    screen().colour_level = colour_level();
    screen().output.reserve(2000);
    input_init();
    event_loop_init();
    // Once for each heap: a new heap starts without the old one's callbacks.
    static uint32_t marking_for = 0;
    static bool marking = false;
    if (!marking || marking_for != collector::heap_generation()) collector::add_mark_callback(mark_widgets);
    marking = true;
    marking_for = collector::heap_generation();
}

Cell gui_get_screen_size(int32_t) {
    // The console size in control() is refreshed before it is read.
    tui_console_size();
    return pair_t::cell_of(control().console_columns, control().console_rows);
}

Widget* gui_face_handle_q(const Cell& face) { return widget_of_face(face); }

Cell gui_get_face_handle(const Cell& face) {
    Cell* h = state_cell(face, 0);
    return h ? *h : none_cell;
}

bool gui_has_focus_q(const Widget* w) { return w && (w->flags & widget_flag::focused); }
uint32_t gui_widget_data(const Widget* w) { return w ? w->state : 0; }
void gui_set_widget_ui(Widget* w, const Cell& ui) {
    if (w) w->ui = ui;
}

void give_focus(Widget* w) {
    ScreenState& s = screen();
    if (s.focused) s.focused->flags &= ~widget_flag::focused;
    if (Widget* window = window_of(w)) window->window->focused = w;
    s.focused = w;
    if (w) w->flags |= widget_flag::focused;
}

Widget* gui_os_make_view(const Cell& face_value, Widget* parent, uint32_t) {
    collector::Held held(face_value);  // the widget's helpers may collect
    const Cell& face = held[0];
    uint32_t bits = face_flags_to_bits(field_value(face, "flags"));
    double period = rate_period(field_value(face, "rate"));  // refused before anything is made
    Widget* w = new_widget();
    w->face = face;
    w->parent = parent;
    // -1 when the face's type is not a word.
    w->type = word_symbol(field_value(face, "type"));
    set_flag(*w, widget_flag::focusable, bits & face_flag::focusable);
    set_flag(*w, widget_flag::full_screen, bits & face_flag::fullscreen);
    apply_face_flags(*w, bits);
    // A face without visible? or enabled? reads none, not true, so its widget starts hidden or
    // disabled.
    set_flag(*w, widget_flag::hidden, !is_true(field_value(face, "visible?")));
    set_flag(*w, widget_flag::disabled, !is_true(field_value(face, "enabled?")));
    w->draw = draw_plain_face;
    ScreenState& s = screen();
    // A window's record is appended to the screen's window list and the window becomes the active
    // one; it takes the focus only when no widget holds it yet.
    if (is_word(field_value(face, "type"), "window")) {
        WindowRecord* r = new_window_record(w);
        s.windows.push_back(r);
        w->draw = nullptr;  // only the pane's children are drawn
        if (w->flags & widget_flag::full_screen) s.full_screen = true;
        s.active_window_widget = w;
        if (!s.focused) s.focused = w;
    }
    apply_size(*w, field_value(face, "size"));
    apply_offset(*w, field_of(face, "offset"));
    // The TUI helpers that build the widget text run Vyr code, which may
    // close windows, this one's or its parent's among them.
    WidgetRef self(w), parent_ref(parent);
    attach_widget_kind(*w);
    // A helper that closed this widget makes the answer null. The parent is fetched again because
    // it may be gone too; in that case no window bookkeeping is done.
    if (!self.alive()) return nullptr;
    parent = parent_ref.get();
    if (parent) {
        // Only a direct child of a window widens that window's record.
        if (is_window(parent)) widen_window(*parent->window, *w);
        Widget* window = window_of(parent);
        if (window && (w->flags & widget_flag::caret)) ++window->window->caret_count;
        // The first focusable widget made in a window that has no focused widget takes the focus.
        if (window && !window->window->focused && (w->flags & widget_flag::focusable)) give_focus(w);
    }
    // A negative period means no timer is added.
    if (period >= 0) tui_add_timer(period, w);
    return w;
}

namespace {

// system/view/auto-sync? turned off for the guard's lifetime and given its
// old value back. The field is looked up anew each time: what runs in
// between may move the system object's values.
class AutoSyncOff {
public:
    // When the field is absent at construction, saved_ stays none and nothing is turned off.
    AutoSyncOff() {
        if (Cell* flag = auto_sync()) {
            saved_ = *flag;
            *flag = logic_t::value_of(false);
        }
    }
    ~AutoSyncOff() {
        if (Cell* flag = auto_sync()) *flag = saved_;
    }
    AutoSyncOff(const AutoSyncOff&) = delete;
    AutoSyncOff& operator=(const AutoSyncOff&) = delete;

private:
    static Cell* auto_sync() { return const_cast<Cell*>(object_t::system_field({"view", "auto-sync?"})); }
    Cell saved_ = none_cell;  // a logic value: no node to keep
};

}  // namespace

void gui_os_update_view(const Cell& face_value) {
    // The focus handlers and the update callback run Vyr code, which may
    // collect (the face is held for it), move series (fields are looked up
    // again afterwards) and close windows (the widget is named by a WidgetRef).
    collector::Held held(face_value);
    const Cell& face = held[0];
    Widget* w = widget_of_face(face);
    Cell* mask_cell = state_cell(face, 1);
    // Nothing is applied without a widget or without an integer mask in state/2.
    if (!w || !mask_cell || type_of(*mask_cell) != type_integer) return;
    // The mask is copied because Vyr code run below may move the state block; the cell is looked
    // up again before it is cleared.
    uint32_t mask = mask_cell->w2;
    WidgetRef ref(w);
    // The old timer is removed before tui_set_rate reads the new rate.
    if (mask & dirty::rate) {
        tui_remove_timer(w);
        tui_set_rate(w, field_value(face, "rate"));
    }
    if (mask & dirty::offset) apply_offset(*w, field_of(face, "offset"));
    if (mask & dirty::size) {
        apply_size(*w, field_value(face, "size"));
        // Unlike widen_window, which only grows a record, a size change makes the window's record
        // match the box exactly, and the screen is resized to it.
        if (is_window(w)) {
            WindowRecord& r = *w->window;
            r.x1 = w->x1;
            r.y1 = w->y1;
            r.x2 = w->x2;
            r.y2 = w->y2;
            tui_resize_screen(r);
        }
    }
    // A selected object that has a widget takes the focus; none gives the focus to the window
    // itself. If the focus handlers closed the widget, the update stops there and the mask is left
    // as it is.
    if ((mask & dirty::selected) && is_window(w)) {
        Cell selected = field_value(face, "selected");
        if (type_of(selected) == type_object) {
            if (Widget* target = widget_of_face(selected)) tui_set_focus(target);
        } else if (type_of(selected) == type_none) {
            tui_set_focus(w);
        }
        if (!(w = ref.get())) return;
    }
    if (mask & dirty::enabled) set_flag(*w, widget_flag::disabled, !is_true(field_value(face, "enabled?")));
    if (mask & dirty::visible) set_flag(*w, widget_flag::hidden, !is_true(field_value(face, "visible?")));
    if (mask & dirty::flags) apply_face_flags(*w, face_flags_to_bits(field_value(face, "flags")));
    {
        // The update callback rebuilds widget texts through faces, whose
        // changes must not come back here meanwhile.
        AutoSyncOff quiet;
        if (w->update) w->update(*w);
        // The widget is marked for redrawing only when the callback left it alive.
        if (ref.alive()) tui_mark_dirty(w);
    }
    // The mask is fetched anew and set to 0, so the same changes are not applied twice.
    if ((mask_cell = state_cell(face, 1)) && type_of(*mask_cell) == type_integer) mask_cell->w2 = 0;
}

// A text-list whose items were taken out keeps its first visible line and
// its selection inside the items that remain.
void gui_os_update_facet(const Cell& owner, const Cell& word, const Cell& value, const Cell& action, const Cell&,
                         int32_t index, int32_t part) {
    Widget* w = widget_of_face(owner);
    if (w && is_word(word, "data")) {
        Cell type = field_value(owner, "type");
        bool shrinking = is_word(action, "remove") || is_word(action, "take") || is_word(action, "clear") ||
                         is_word(action, "move");
        if (is_word(type, "text-list") && type_of(value) == type_block && shrinking) {
            int32_t n = int32_t(memory::series_length(value.w2));
            // The first visible line is pulled back to the index of the change when it lay past
            // it: a state of 7 and an index of 3 give 3; a negative index gives 0.
            if (int32_t(w->state) > index) w->state = uint32_t(std::max(index, 0));
            // Taking from index 0 a part at least as long as the block's length starts the view at
            // its first line.
            if (index == 0 && part >= n) w->state = 0;
            Cell* selected = field_of(owner, "selected");
            // A selection above n - part is lowered to it, though not below 0: with n 10 and part
            // 3, a selection of 9 becomes 7.
            if (selected && type_of(*selected) == type_integer && int32_t(selected->w2) > n - part)
                selected->w2 = uint32_t(std::max(n - part, 0));
        }
        // For a drop-down or drop-list, a data change with part 0 applies none of the face's dirty
        // fields.
        if ((is_word(type, "drop-down") || is_word(type, "drop-list")) && part == 0) return;
    }
    gui_os_update_view(owner);
}

void gui_os_destroy_view(const Cell& face, bool) {
    // The type is read before the face is destroyed, which decides whether a loop level ends.
    bool window = is_word(field_value(face, "type"), "window");
    destroy_one(face);
    if (window && post_quit) post_quit();  // the loop level of this window ends
    // While other windows remain, the next pass draws a new frame without the closed one.
    if (!screen().windows.empty()) screen().dirty = true;
}

void destroy_widget_tree(Widget* w) {
    ScreenState& s = screen();
    // Every reference the screen keeps to w (timer, focus, hover, press) is dropped before the
    // record is freed.
    tui_remove_timer(w);
    if (s.focused == w) s.focused = nullptr;
    if (s.hovered == w) s.hovered = nullptr;
    if (s.pressed_widget == w) s.pressed_widget = nullptr;
    std::erase(s.pressed, w);
    if (is_window(w)) {
        std::erase(s.windows, w->window);
        if (s.active_window_widget == w) s.active_window_widget = nullptr;
        // When the closed window was the active one, the last window in the list takes its place.
        if (!s.windows.empty() && !s.active_window_widget) s.active_window_widget = s.windows.back()->window;
    } else if (Widget* window = window_of(w->parent)) {
        if (window->window->focused == w) window->window->focused = nullptr;
        // The parent window's caret count drops by the one that gui_os_make_view added for a caret
        // widget.
        if (w->flags & widget_flag::caret) --window->window->caret_count;
    }
    // The widgets below it that the face tree no longer reaches go with it.
    for_each_pane_face(w->face, [w](const Cell& face) {
        Widget* child = widget_of_face(face);
        if (child && child->parent == w) destroy_widget_tree(child);
    });
    free_widget(w);
}

void gui_os_show_window(Widget* w) {
    if (!is_window(w)) return;
    ScreenState& s = screen();
    s.active_window_widget = w;
    WidgetRef window(w);
    // The focus goes to the widget the window last focused, or else to the window itself.
    tui_set_focus(w->window->focused ? w->window->focused : w);
    // The focus handlers may have closed the window.
    if (window.alive() && w->window->caret_count == 0 && control().terminal_mode) tui_hide_cursor();
    // The previous window's hover and press states are dropped, and the whole screen is redrawn.
    s.hovered = s.pressed_widget = nullptr;
    s.pressed.clear();
    s.dirty = true;
}

void gui_os_redraw(Widget* w) {
    if (w) tui_mark_dirty(w);
}
void gui_os_refresh_window(Widget* w) { gui_os_redraw(w); }

void gui_update_font(const Cell& font, int32_t flags) {
    // For these flag values the font's state is set to none; any other value leaves it unchanged.
    if (flags == 0 || flags == 1 || flags == 2 || flags == 3 || flags == 5) {
        if (Cell* state = field_of(font, "state")) *state = none_cell;
    }
}

void gui_update_para(const Cell& face, int32_t) {
    Cell* mask = state_cell(face, 1);
    // Only the para bit is set; the next gui_os_update_view applies it and then clears it along
    // with the other bits.
    if (mask && type_of(*mask) == type_integer) mask->w2 |= dirty::para;
}

void gui_update_scroller() {}
void gui_set_dark_mode() {}
void gui_os_draw_face() {}
bool gui_support_dark_mode_q() { return false; }
int32_t gui_os_send_event(const Cell&, bool) { return 0; }
Cell gui_os_request_font(const Cell& font) { return font; }

// event_loop_init installs gui_post_quit_msg here, so closing a window takes one off the loop
// counter.
void set_post_quit_hook(LoopHook hook) { post_quit = hook; }

}  // namespace vyr::tui
