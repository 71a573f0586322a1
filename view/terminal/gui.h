// The back end's `gui/` interface: what the `system/view/platform`
// routines call to realise faces as widget records, apply the faces'
// changes to them, show windows, measure text and mark the screen for a
// new frame.
//
// A face's changes reach its widget through the dirty mask in its state
// block (`state/2`: bit n - 1 for the face field of index n), applied by
// `gui_os_update_view` in a fixed order and then cleared.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "view/terminal/widgets.h"

namespace vyr::tui {

// Face flag bits of a flag word or a block of flag words; any other word
// raises the script error invalid-arg.
namespace face_flag {
inline constexpr uint32_t all_over = 1, focusable = 2, tri_state = 0x20000, scrollable = 0x40000,
                          password = 0x80000, no_sync = 0x100000, fullscreen = 0x200000, popup = 0x1000000,
                          modal = 0x2000000, resize = 0x4000000, no_buttons = 0x8000000, no_max = 0x10000000,
                          no_min = 0x20000000, no_title = 0x40000000, no_border = 0x80000000;
}
uint32_t face_flags_to_bits(const Cell& flags);

// Dirty bits of the face fields the back end applies.
namespace dirty {
inline constexpr uint32_t offset = 0x2, size = 0x4, image = 0x10, data = 0x80, enabled = 0x100,
                          visible = 0x200, selected = 0x400, flags = 0x800, para = 0x40000, rate = 0x10000;
}

// Starts the back end: the platform's version fields, the colour level,
// the collector's mark callback.
void gui_init();
// The console size as a pair.
Cell gui_get_screen_size(int32_t id);
Widget* gui_face_handle_q(const Cell& face);
// The face's `state/1` unchecked: part of the back end's interface, though
// no routine of this back end asks for it.
Cell gui_get_face_handle(const Cell& face);
bool gui_has_focus_q(const Widget* widget);
uint32_t gui_widget_data(const Widget* widget);
void gui_set_widget_ui(Widget* widget, const Cell& ui);

// The face's widget record; null when a helper closed it while it was made.
Widget* gui_os_make_view(const Cell& face, Widget* parent, uint32_t window_class);
void gui_os_update_view(const Cell& face);
// A facet's change: a text-list's scroll and selection follow items taken
// out of its data; then the face's dirty facets are applied.
void gui_os_update_facet(const Cell& owner, const Cell& word, const Cell& value, const Cell& action,
                         const Cell& new_value, int32_t index, int32_t part);
void gui_os_destroy_view(const Cell& face, bool empty);
void gui_os_show_window(Widget* widget);
void gui_os_redraw(Widget* widget);
void gui_os_refresh_window(Widget* widget);
void gui_update_font(const Cell& font, int32_t flags);
void gui_update_para(const Cell& face, int32_t flags);
// What a terminal has no use for: each does nothing.
void gui_update_scroller();
void gui_set_dark_mode();
void gui_os_draw_face();
bool gui_support_dark_mode_q();
// Sending an event! value to the system: nothing is sent; answers 0.
int32_t gui_os_send_event(const Cell& event, bool queued);
Cell gui_os_request_font(const Cell& font);

// Gives the widget the focus within its window and the back end (the
// focus and unfocus events are the input decoder's).
void give_focus(Widget* widget);

// Hooks of the event loop: one loop level ends when a view is destroyed.
using LoopHook = void (*)();
void set_post_quit_hook(LoopHook hook);

}  // namespace vyr::tui
