// Input decoding and the event senders of the GUI back end.
//
// The console's bytes wait in the input buffer (control.h). Once per pass
// of the event loop `tui_decode_input` turns them into key, mouse and
// cursor-report items: keys go to the focused widget, mouse reports are
// routed through the active window's widget tree by hit testing (hover,
// press list, click and double click). An item cut short by the end of the
// buffer stays at its front until more bytes arrive.
//
// Every event reaches the GUI engine as an event! value whose w2 names an
// entry of a small ring of event messages (widget handle, point, key,
// wheel delta); the event! accessors read the message back while it is in
// the ring, so a kept event never reads a freed widget. The senders call
// `system/view/awake` through the one C++-to-Vyr call entry under a
// catch-all: a failing handler ends the handling of that one event.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/cell.h"
#include "view/terminal/widgets.h"

namespace vyr::tui {

// Event type ids.
namespace event_type {
inline constexpr int32_t down = 1, up = 2, mid_down = 3, mid_up = 4, alt_down = 5, alt_up = 6, click = 9,
                         dbl_click = 10, wheel = 11, over = 12, key = 13, key_down = 14, focus = 17, unfocus = 18,
                         select = 25, change = 26, resize = 30, time = 33;
}

// Key codes of the special keys (carried with the special-key flag).
namespace key_code {
inline constexpr int32_t up = -20, down = -21, right = -22, left = -23, end = -24, home = -25, insert = -26,
                         del = -27, page_up = -28, page_down = -29, f1 = -31, f12 = -42;
inline constexpr int32_t back_tab = 10;  // ESC [ Z: sent as a shifted tab
inline constexpr int32_t enter = 13, backspace = 127, space = 32, tab = 9;
}

// Mouse and click state, kept across loop passes.
struct MouseState {
    int32_t last_press_state = 1;  // 0 pressed, 1 released
    int32_t click_state = 0;       // 0 none, 2 after a click, 10 after a double click
    double ms_since_click = 0;
    float last_x = 0, last_y = 0;
};
MouseState& mouse();

// Decodes the buffered bytes into events (once per loop pass). Decoding
// stops when a handler ended the loop level it runs in (its window closed):
// what follows stays in the buffer.
void tui_decode_input();
// Takes the typed keys out of the buffer as the bytes that carried them,
// and drops the terminal's own answers (cursor and mouse reports, DCS and
// OSC strings), counting the cursor reports. An item cut short stays in the
// buffer, unless `all`, when the rest is taken as it is.
std::string tui_take_typed_input(bool all);

// ---- Senders (each answers 1 when the engine answered `done`) -----------

int32_t tui_send_event(int32_t type, const EventMessage& message, uint32_t flags);
int32_t tui_send_widget_event(int32_t type, Widget* widget, EventMessage& message);
int32_t tui_send_pointer_event(int32_t type, Widget* widget, float x, float y, uint32_t flags);
int32_t tui_send_value_event(int32_t type, Widget* widget, int32_t value);
// Sends a key to the widget (or the focused one): key-down, then key, then
// the widget's own handling when neither answered `done`.
int32_t tui_send_key(Widget* widget, int32_t key, bool special, uint32_t flags = 0);
void tui_set_focus(Widget* widget);
void tui_send_resize(int32_t columns, int32_t rows);

// Installs the senders' hooks in the back end and the event! accessors.
void input_init();

// Tests watch the events instead of the GUI engine: the sink gets each one
// and answers whether it was `done`. Null restores the engine.
using EventSink = bool (*)(int32_t type, const EventMessage& message, uint32_t flags);
void set_event_sink(EventSink sink);

}  // namespace vyr::tui
