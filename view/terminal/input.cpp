// Input decoding and the event senders (see input.h).
#include "view/terminal/input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "datatypes/char.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/word.h"
#include "runtime/unicode.h"
#include "view/event.h"
#include "view/terminal/control.h"
#include "view/terminal/event_loop.h"
#include "view/terminal/faces.h"
#include "view/terminal/gui.h"
#include "view/terminal/screen.h"
#include "view/terminal/vyr_call.h"

namespace vyr::tui {

namespace {

// Click and press state shared by the mouse handlers. mouse_report sets last_press_state,
// button_at reads click_state and ms_since_click, handle_button resets them, and handle_over
// records last_x and last_y.
MouseState mouse_state;
// When set, tui_send_event hands each event to this function and never calls the engine.
EventSink sink = nullptr;

namespace ev_flag = event_t::flag;

// ---- Event messages ----------------------------------------------------------------

// The last messages sent, by sequence number: an event kept longer than
// the ring reads as one without values.
struct StoredMessage {
    // Id 0 marks a slot that was never filled; message_of never matches it.
    uint32_t id = 0;
    WidgetRef widget;
    EventMessage message;
};
// A message's slot is id % 64, so id 65 overwrites the slot of id 1. After that, message_of(1)
// finds id 65 there and answers null.
constexpr uint32_t ring_size = 64;
StoredMessage ring[ring_size];
// Starts at 1 so that 0 is never a live id.
uint32_t next_id = 1;

// Hands out ids in order and skips 0 on wraparound. For example, 0xFFFFFFFF is handed out, next_id
// becomes 0, and it is bumped to 1.
uint32_t store_message(const EventMessage& m) {
    uint32_t id = next_id++;
    if (next_id == 0) next_id = 1;
    StoredMessage& s = ring[id % ring_size];
    s.id = id;
    // The widget is held as a WidgetRef so that widget_of_message answers null once the widget is
    // freed.
    s.widget = WidgetRef(m.widget);
    s.message = m;
    return id;
}

// Null for id 0, or when a later message has taken the slot.
const StoredMessage* message_of(uint32_t id) {
    const StoredMessage& s = ring[id % ring_size];
    return id && s.id == id ? &s : nullptr;
}

// The widget of a sent message while it lives (a handler may have closed
// its window since).
Widget* widget_of_message(uint32_t id) {
    const StoredMessage* s = message_of(id);
    return s ? s->widget.get() : nullptr;
}

// ---- event! accessors ----------------------------------------------------------------

struct KeyName {
    int32_t code;
    const char* word;
};
// Names that read_key answers for special key codes. The codes -31 to -42 run from F1 to F12,
// matching key_code::f1 and key_code::f12.
constexpr KeyName key_names[] = {
    {key_code::up, "up"},         {key_code::down, "down"},           {key_code::right, "right"},
    {key_code::left, "left"},     {key_code::end, "end"},             {key_code::home, "home"},
    {key_code::insert, "insert"}, {key_code::del, "delete"},          {key_code::page_up, "page-up"},
    {key_code::page_down, "page-down"}, {-31, "F1"}, {-32, "F2"}, {-33, "F3"}, {-34, "F4"}, {-35, "F5"},
    {-36, "F6"}, {-37, "F7"}, {-38, "F8"}, {-39, "F9"}, {-40, "F10"}, {-41, "F11"}, {-42, "F12"},
};

// Answers the widget's face only while the widget lives and its face is an object; otherwise none.
void read_face(uint32_t id, Cell* out) {
    Widget* w = widget_of_message(id);
    *out = w && type_of(w->face) == type_object ? w->face : none_t::value;
}

// A terminal has no window value to give, so this always answers none.
void read_window(uint32_t, Cell* out) { *out = none_t::value; }

// Truncates toward zero, so x = -1.7 reads as -1. A message that has left the ring reads as 0x0.
void read_offset(uint32_t id, Cell* out) {
    const StoredMessage* s = message_of(id);
    *out = s ? pair_t::cell_of(int32_t(std::trunc(s->message.x)), int32_t(std::trunc(s->message.y)))
             : pair_t::cell_of(0, 0);
}

// A plain key reads as a char of its code. A special key reads as its word from key_names. It is
// none when the message has expired or the code has no name.
void read_key(uint32_t id, uint32_t flags, Cell* out) {
    const StoredMessage* s = message_of(id);
    *out = none_t::value;
    if (!s) return;
    int32_t key = s->message.key;
    if (!(flags & ev_flag::special_key)) {
        *out = char_t::make_cell(uint32_t(key));
        return;
    }
    for (const KeyName& k : key_names)
        if (k.code == key) *out = word_t::make_global(k.word);
}

// Wheel events answer their delta as a float. Every other type answers the message's key field as
// an integer, which holds the value that tui_send_value_event stores there.
void read_picked(uint32_t id, uint32_t type, Cell* out) {
    const StoredMessage* s = message_of(id);
    if (type == uint32_t(event_type::wheel)) {
        Cell f{type_float, 0, 0, 0};
        set_cell_float(f, s ? double(s->message.delta) : 0.0);
        *out = f;
        return;
    }
    *out = Cell{type_integer, 0, s ? uint32_t(s->message.key) : 0, 0};
}

// Turns the engine's integer answer into a flag.
bool send_queued(const Cell& event, bool queued) { return gui_os_send_event(event, queued) != 0; }

// ---- Hit testing ------------------------------------------------------------------------

bool holds_face(const Widget* w) { return w && type_of(w->face) == type_object; }
bool disabled(const Widget* w) { return w->flags & widget_flag::disabled; }

// The last visible child of the widget's pane whose box holds the point.
Widget* child_at(Widget* w, float x, float y) {
    // The pane is a block whose w1 is its start index. Children are walked from the end back to
    // w1, so a later child (drawn on top) wins. Points are relative to w, and boxes are half-open:
    // with x1 = 2 and x2 = 5, x = 4.9 hits but x = 5 does not.
    Cell pane = field_value(w->face, "pane");
    if (type_of(pane) != type_block) return nullptr;
    for (uint32_t i = memory::series_length(pane.w2); i > pane.w1; --i) {
        Widget* c = widget_of_face(*memory::cell_at(pane.w2, i - 1));
        if (!c || (c->flags & widget_flag::hidden)) continue;
        if (c->x1 <= x && x < c->x2 && c->y1 <= y && y < c->y2) return c;
    }
    return nullptr;
}

// Whether w was pushed onto the press list during the current press.
bool pressed_has(Widget* w) {
    auto& p = screen().pressed;
    return std::find(p.begin(), p.end(), w) != p.end();
}

// ---- Buttons, moves, wheel ------------------------------------------------------------

struct ButtonRun {
    bool click_done = false;  // a deeper level's click answered `done`
    bool dbl_sent = false;    // a deeper level sent a double click
    bool gone = false;        // a handler freed the widgets on the path
};

// Releases have even type ids (up 2, mid_up 4, alt_up 6) and presses odd ones (1, 3, 5).
bool is_up(int32_t type) { return type % 2 == 0; }

// Sends a button event down the path under the point, innermost first;
// answers whether some level answered `done`.
bool button_at(int32_t type, Widget* w, float x, float y, uint32_t flags, ButtonRun& run) {
    // Recurses into the child under the point first, translating the point to the child's origin.
    // Once a deeper level answered done, outer levels are not sent the event, but they still take
    // part in the press list and click handling. The ref catches a handler that freed w.
    WidgetRef ref(w);
    Widget* child = child_at(w, x, y);
    bool done = false;
    if (child) done = button_at(type, child, x - child->x1, y - child->y1, flags, run);
    if (run.gone || !ref.alive()) {
        run.gone = true;
        return true;
    }
    // A bubbled press or release is sent only while no deeper level answered done.
    if (!done) done = tui_send_pointer_event(type, w, x, y, flags) != 0;
    // Assigning and returning true tells every caller further up that the path is gone.
    if (!ref.alive()) return run.gone = true;
    if (!is_up(type)) {
        // Presses push each level, innermost first, so only widgets pressed earlier can get a
        // click on release.
        screen().pressed.push_back(w);
        return done;
    }
    // Only the primary release (type 2) makes clicks. It stops once a deeper click answered done,
    // and skips widgets that were not pressed.
    if (type != event_type::up || run.click_done || !pressed_has(w)) return done;
    MouseState& m = mouse_state;
    // A double click is either a second release within 500 ms of a release that left click_state
    // 2, or one already sent deeper on this path.
    bool dbl = run.dbl_sent || (m.click_state == 2 && m.ms_since_click < 500);
    if (tui_send_pointer_event(event_type::click, w, x, y, flags)) run.click_done = true;
    if (!ref.alive()) return run.gone = true;
    if (dbl) {
        // Setting 10 makes handle_button reset click_state to 0, so a third quick click does not
        // count as another double.
        m.click_state = 10;
        run.dbl_sent = true;
        if (tui_send_pointer_event(event_type::dbl_click, w, x, y, flags)) run.click_done = true;
        if (!ref.alive()) return run.gone = true;
    }
    // Only the innermost widget under the point (no child there) takes focus on release.
    if (!child && (w->flags & widget_flag::focusable) && !(w->flags & widget_flag::focused)) tui_set_focus(w);
    return done;
}

// A press records the hovered widget as pressed_widget. After a release, that widget gets the
// release too if the pointer left it meanwhile (away flag set by over_at), with the point
// translated to its own origin. Then the press state clears.
void handle_button(int32_t type, Widget* window, float x, float y, uint32_t flags) {
    ScreenState& s = screen();
    if (!is_up(type)) s.pressed_widget = s.hovered;
    ButtonRun run;
    button_at(type, window, x, y, flags, run);
    if (!is_up(type)) return;
    Widget* p = s.pressed_widget;
    if (p && !run.gone && (p->flags & widget_flag::away)) {
        float px, py;
        absolute_origin(p, px, py);
        tui_send_pointer_event(type, p, x - px, y - py, flags);
    }
    s.pressed_widget = nullptr;
    s.pressed.clear();
    // After a double click the state returns to 0; after any other release it becomes 2, so the
    // next release may count as a double. The timer restarts from zero.
    mouse_state.click_state = mouse_state.click_state == 10 ? 0 : 2;
    mouse_state.ms_since_click = 0;
}

// Descends to the innermost widget under the point. When nothing was hovered yet, each level
// passed on the way also gets an over event.
void over_at(Widget* w, float x, float y, float ax, float ay, uint32_t flags) {
    ScreenState& s = screen();
    WidgetRef ref(w);
    if (!s.hovered) {
        tui_send_pointer_event(event_type::over, w, x, y, flags);
        if (!ref.alive()) return;
    }
    if (Widget* child = child_at(w, x, y)) {
        over_at(child, x - child->x1, y - child->y1, ax, ay, flags);
        return;
    }
    // On a change of target, the old hovered widget gets an over with the away flag at the last
    // recorded pointer position in its own coordinates. A widget still pressed is also marked away
    // so handle_button sends it the release. Then w becomes hovered.
    if (w != s.hovered) {
        Widget* old = s.hovered;
        if (old) {
            if (old == s.pressed_widget) old->flags |= widget_flag::away;
            float ox, oy;
            absolute_origin(old, ox, oy);
            tui_send_pointer_event(event_type::over, old, mouse_state.last_x - ox, mouse_state.last_y - oy,
                                   flags | ev_flag::away);
        }
        if (!ref.alive()) return;
        // A pressed widget the pointer came back to no longer counts as left.
        w->flags &= ~widget_flag::away;
        s.hovered = w;
        tui_send_pointer_event(event_type::over, w, x, y, flags);
    } else if (w->flags & widget_flag::all_over) {
        tui_send_pointer_event(event_type::over, w, x, y, flags);
    }
}

// last_x and last_y are recorded after over_at, so its away events use the previous position.
void handle_over(Widget* window, float x, float y, uint32_t flags) {
    ScreenState& s = screen();
    over_at(window, x, y, x, y, flags);
    mouse_state.last_x = x;
    mouse_state.last_y = y;
    Widget* p = s.pressed_widget;
    // A pressed widget that the pointer left, and which wants all moves, keeps getting them while
    // the button is held (a drag).
    if (p && (p->flags & widget_flag::away) && (p->flags & widget_flag::all_over)) {
        float px, py;
        absolute_origin(p, px, py);
        tui_send_pointer_event(event_type::over, p, x - px, y - py, flags);
    }
}

// Innermost first: the first level that answers done stops the wheel from bubbling. Disabled or
// faceless levels are skipped, but their parents are still tried.
bool wheel_at(Widget* w, float x, float y, uint32_t flags, float delta) {
    WidgetRef ref(w);
    if (Widget* child = child_at(w, x, y))
        if (wheel_at(child, x - child->x1, y - child->y1, flags, delta)) return true;
    if (!ref.alive() || !holds_face(w) || disabled(w)) return false;
    // The message fields run widget, x, y, key, delta.
    EventMessage m{w, x, y, 0, delta};
    return tui_send_event(event_type::wheel, m, flags) != 0;
}

// Takes a terminal mouse report. The button is cb's low two bits plus bit 0x40 moved down to 4: cb
// 64 gives 4 and cb 65 gives 5 (wheel up and down), and 3 means no button (a plain move). Columns
// and rows are 1-based; rows are also counted from top_row.
void mouse_report(uint32_t cb, uint32_t cx, uint32_t cy, bool pressed) {
    Widget* window = screen().active_window_widget;
    if (!window) return;
    uint32_t button = (cb & 3) | ((cb & 0x40) >> 4);
    // For example, cx = 10 and cy = 5 with top_row 2 give x = 9 and y = 2.
    float x = float(int32_t(cx) - 1), y = float(int32_t(cy) - screen().top_row - 1);
    uint32_t flags = 0;
    if (cb & 4) flags |= ev_flag::shift;
    if (cb & 8) flags |= ev_flag::alt;
    if (cb & 0x10) flags |= ev_flag::control;
    int32_t state = pressed ? 0 : 1;
    if (button <= 2) {
        // Only a change between pressed and released counts as a press or release. A report in the
        // same state is a move with the button held, sent as an over with the down flag.
        if (state != mouse_state.last_press_state) {
            mouse_state.last_press_state = state;
            // Button 0 gives 1 and 2 (down and up), button 1 gives 3 and 4, button 2 gives 5 and
            // 6.
            handle_button(int32_t(2 * button) + state + 1, window, x, y, flags);
        } else {
            handle_over(window, x, y, flags | ev_flag::down);
        }
    } else if (button == 3) {
        handle_over(window, x, y, flags);
    } else if (button == 4 || button == 5) {
        wheel_at(window, x, y, flags, button == 4 ? 1.0f : -1.0f);
    }
}

// ---- The decoder ----------------------------------------------------------------------

constexpr uint8_t esc = 27;

struct KeySequence {
    const char* bytes;  // after the escape byte
    int32_t code;
};
// Byte sequences after the escape byte, compared whole by send_sequence_key.
constexpr KeySequence key_table[] = {
    {"[A", key_code::up},     {"[B", key_code::down},  {"[C", key_code::right},     {"[D", key_code::left},
    {"[F", key_code::end},    {"[H", key_code::home},  {"[3~", key_code::del},      {"[5~", key_code::page_up},
    {"[6~", key_code::page_down}, {"OP", -31}, {"OQ", -32}, {"OR", -33}, {"OS", -34}, {"[15~", -35},
    {"[17~", -36}, {"[18~", -37}, {"[19~", -38}, {"[20~", -39}, {"[21~", -40}, {"[23~", -41}, {"[24~", -42},
    {"[Z", key_code::back_tab},
};

// A sequence missing from the table, such as "[1;5A", sends nothing and its bytes are dropped.
void send_sequence_key(const std::string& bytes) {
    for (const KeySequence& k : key_table)
        if (bytes == k.bytes) {
            // A null widget sends the key to the focused widget.
            tui_send_key(nullptr, k.code, true);
            return;
        }
}

// One decoded item: what it sends, and how many bytes it took (0: cut
// short, wait for more).
struct Item {
    size_t length = 0;
    // nothing: the bytes are consumed without sending anything.
    enum Kind { nothing, key, special, mouse, report } kind = nothing;
    int32_t key_value = 0;
    std::string sequence;  // a sequence for the key table
    // Mouse: button code, column, row. Report: the row only.
    uint32_t params[3] = {0, 0, 0};
    bool pressed = false;
};

// Skips a device control string or an operating system command up to its
// terminator ESC backslash.
Item skip_string(const std::string& b, size_t from) {
    // The length counts through the two terminator bytes. With no terminator yet, the length stays
    // 0 and decoding waits.
    Item it;
    size_t end = b.find("\x1b\\", from);
    if (end != std::string::npos) it.length = end + 2;
    return it;
}

// b starts with ESC [. Up to eight decimal parameters are gathered, and digits beyond the eighth
// are ignored. The sequence ends at the first byte in 64 to 126 other than '['. n counts
// parameters when any digit or ';' was seen, and is 0 otherwise.
Item control_sequence(const std::string& b) {
    Item it;
    uint32_t params[8] = {};
    uint32_t count = 0;
    bool digits = false, sgr = false;
    for (size_t i = 2; i < b.size(); ++i) {
        uint8_t c = uint8_t(b[i]);
        if (c == esc) {  // a broken sequence: dropped, the escape starts anew
            it.length = i;
            return it;
        }
        if (c >= '0' && c <= '9') {
            if (count < 8) params[count] = params[count] * 10 + (c - '0');
            digits = true;
        } else if (c == ';') {
            ++count;
            digits = true;
        } else if (c == '<') {
            sgr = true;
        } else if (c >= 64 && c <= 126 && c != '[') {
            it.length = i + 1;
            uint32_t n = digits ? count + 1 : 0;
            // "ESC [ < 0 ; 10 ; 5 M" is a mouse press with button 0 at column 10, row 5. An SGR
            // report without exactly three parameters is consumed as nothing.
            if ((c == 'M' || c == 'm') && (sgr || n == 3)) {
                if (n == 3) {
                    it.kind = Item::mouse;
                    std::copy(params, params + 3, it.params);
                    it.pressed = c == 'M';
                }
            } else if (c == 'R' && n == 2) {
                it.kind = Item::report;
                it.params[0] = params[0];
            } else {
                it.kind = Item::special;
                // Keeps '[' through the final byte: for "ESC [ A", i = 2 and the sequence is "[A".
                it.sequence = b.substr(1, i);
            }
            return it;
        }
    }
    return it;  // cut short
}

// b holds at least two bytes. DCS (P) and OSC (]) strings are skipped whole.
Item escape_sequence(const std::string& b) {
    uint8_t c = uint8_t(b[1]);
    if (c == 'P' || c == ']') {
        Item it = skip_string(b, 2);
        return it;
    }
    if (c == '[') return control_sequence(b);
    // ESC O and the next byte (F1-F4); an escape before any other byte
    // (Alt with a key) is that byte's sequence alone.
    Item it;
    // For example, "ESC O P" needs three bytes and yields "OP" (F1). ESC before any other byte
    // yields a one-byte sequence. A buffer too short returns length 0 and waits.
    size_t n = c == 'O' ? 3 : 2;
    if (b.size() < n) return it;
    it.length = n;
    it.kind = Item::special;
    it.sequence = b.substr(1, n - 1);
    return it;
}

// A character of the terminal's text; a byte that starts no character is
// dropped alone.
Item utf8_character(const std::string& b) {
    // An incomplete character waits for more bytes. An invalid byte is consumed alone as nothing.
    // Otherwise the code point becomes a key.
    Item it;
    unicode::Utf8Char c = unicode::utf8_decode_lenient(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    if (c.status == unicode::Utf8Status::incomplete) return it;
    it.length = 1;
    if (c.status == unicode::Utf8Status::invalid) return it;
    it.length = c.length;
    it.kind = Item::key;
    it.key_value = c.cp;
    return it;
}

Item next_item(const std::string& b) {
    uint8_t c = uint8_t(b[0]);
    // A lone ESC at the end of the buffer is not waited on: it falls through and is sent as key
    // 27.
    if (c == esc && b.size() > 1) return escape_sequence(b);
    Item it;
    if (c < 32 || c == 127) {
        it.length = 1;
        it.kind = Item::key;
        // Byte 8 becomes backspace (127) and 10 becomes enter (13). Other control bytes keep their
        // value, for example Ctrl-A as 1.
        it.key_value = c == 8 ? key_code::backspace : c == 10 ? key_code::enter : c;
        return it;
    }
    return utf8_character(b);
}

}  // namespace

MouseState& mouse() { return mouse_state; }

namespace {

// Drops what was read before the buffer's read position.
void drop_read_bytes(InputBuffer& in) {
    // position is 1-based: position 4 means three bytes were read, so they are erased. The count
    // is capped at the buffer's length.
    if (in.position > 1) in.bytes.erase(0, std::min<size_t>(in.position - 1, in.bytes.size()));
    in.position = 1;
}

void take_report() {
    // Counts down the cursor reports still awaited, never below zero.
    if (control().reports_awaited > 0) --control().reports_awaited;
}

}  // namespace

void tui_decode_input() {
    InputBuffer& in = input_buffer();
    // Set again below only when an item is cut short.
    in.incomplete = false;
    // Each item is taken out of the buffer before it is sent: a handler may
    // run a nested event loop that empties the buffer.
    drop_read_bytes(in);
    // A handler that closes the loop's last window ends its level: the keys
    // after that belong to whatever reads the terminal next.
    int32_t level = loop_counter();
    // The level is taken before the loop, so a handler that ends this loop level stops decoding.
    while (!in.bytes.empty() && loop_counter() >= level) {
        Item it = next_item(in.bytes);
        // The partial item stays at the front for the next pass.
        if (it.length == 0) {
            in.incomplete = true;
            return;
        }
        in.bytes.erase(0, it.length);
        switch (it.kind) {
            case Item::key: tui_send_key(nullptr, it.key_value, false); break;
            case Item::special: send_sequence_key(it.sequence); break;
            case Item::mouse: mouse_report(it.params[0], it.params[1], it.params[2], it.pressed); break;
            case Item::report:
                // The report's row is 1-based and top_row is 0-based: row 5 gives top_row 4, which
                // mouse_report subtracts.
                screen().top_row = int32_t(it.params[0]) - 1;
                take_report();
                break;
            case Item::nothing: break;
        }
    }
}

// Typed keys and special sequences keep their raw bytes. Mouse reports, DCS and OSC strings and
// invalid bytes are dropped. Cursor reports are counted off.
std::string tui_take_typed_input(bool all) {
    InputBuffer& in = input_buffer();
    drop_read_bytes(in);
    std::string typed;
    while (!in.bytes.empty()) {
        Item it = next_item(in.bytes);
        if (it.length == 0) {
            if (!all) break;
            // With `all`, a cut-short tail is taken as typed bytes, as it came.
            it.length = in.bytes.size();  // the rest, as it came
            it.kind = Item::key;
        }
        if (it.kind == Item::key || it.kind == Item::special) typed.append(in.bytes, 0, it.length);
        if (it.kind == Item::report) take_report();
        in.bytes.erase(0, it.length);
    }
    // Only bytes left behind by a cut-short item, when not `all`, leave the buffer incomplete.
    in.incomplete = !in.bytes.empty();
    return typed;
}

// ---- Senders ------------------------------------------------------------------------------

int32_t tui_send_event(int32_t type, const EventMessage& message, uint32_t flags) {
    // A set sink replaces the engine: nothing is stored in the ring.
    if (sink) return sink(type, message, flags) ? 1 : 0;
    Cell* view = const_cast<Cell*>(object_t::system_field({"view"}));
    if (!view) return 0;
    Cell awake = field_value(*view, "awake");
    // With no `awake` function under system/view, the event is dropped and answers 0.
    if (type_of(awake) != type_function) return 0;
    // The event value carries only this id; the accessors read the message back from the ring.
    uint32_t id = store_message(message);
    Cell answer = none_t::value;
    // An error in a handler ends the handling of this one event.
    Status s = call_vyr(awake, "awake", {event_t::make_backend_event(uint32_t(type), id, flags)}, answer,
                        Errors::contain);
    // A halt or throw from the handler asks the program to quit.
    if (s == Status::halt || s == Status::throw_) request_quit();
    // Only an ok status with the word `done` as the answer counts as handled.
    return s == Status::ok && is_word(answer, "done") ? 1 : 0;
}

namespace {

// The one way an event reaches a widget: its own event callback first,
// then, while it lives and holds a face, the GUI engine. A disabled widget
// gets nothing, unless the event is one every window must hear (resize).
int32_t send_to_widget(int32_t type, Widget* w, EventMessage& message, uint32_t flags, bool even_disabled) {
    if (!w || (disabled(w) && !even_disabled)) return 0;
    WidgetRef ref(w);
    // The widget's own callback runs even for faceless widgets, and its answer is ignored.
    if (w->event) w->event(type, message);
    // The callback may have freed the widget.
    if (!ref.alive() || !holds_face(w)) return 0;
    return tui_send_event(type, message, flags);
}

}  // namespace

// Sends no flags and respects the disabled flag.
int32_t tui_send_widget_event(int32_t type, Widget* w, EventMessage& message) {
    return send_to_widget(type, w, message, 0, false);
}

int32_t tui_send_pointer_event(int32_t type, Widget* w, float x, float y, uint32_t flags) {
    EventMessage m{w, x, y, 0, 0};
    return send_to_widget(type, w, m, flags, false);
}

// Skips the widget's callback. The value travels in the key field, where read_picked reads it
// back.
int32_t tui_send_value_event(int32_t type, Widget* w, int32_t value) {
    if (!w || disabled(w) || !holds_face(w)) return 0;
    EventMessage m{w, 0, 0, value, 0};
    return tui_send_event(type, m, 0);
}

int32_t tui_send_key(Widget* w, int32_t key, bool special, uint32_t flags) {
    Widget* target = w ? w : screen().focused;
    // Key 0 and disabled targets are ignored.
    if (!target || disabled(target) || key == 0) return 0;
    // ESC [ Z arrives as special 10 and leaves as a plain shifted tab (9).
    if (special && key == key_code::back_tab) {
        key = key_code::tab;
        special = false;
        flags |= ev_flag::shift;
    }
    if (special) flags |= ev_flag::special_key;
    WidgetRef ref(target);
    EventMessage m{target, 0, 0, key, 0};
    // Faceless widgets go straight to their own callback.
    if (holds_face(target)) {
        if (tui_send_event(event_type::key_down, m, flags)) return 1;
        if (!ref.alive()) return 0;
        if (tui_send_event(event_type::key, m, flags)) return 1;
        if (!ref.alive()) return 0;
    }
    // Reached when neither engine event answered done, and the widget still lives.
    if (target->event) target->event(event_type::key, m);
    return 0;
}

// Does nothing when w is already focused. The old widget loses its focused flag before its unfocus
// event. A null w only unfocuses the old widget.
void tui_set_focus(Widget* w) {
    ScreenState& s = screen();
    Widget* old = s.focused;
    if (old == w) return;
    if (old) {
        WidgetRef target(w);
        old->flags &= ~widget_flag::focused;
        EventMessage m{old, 0, 0, 0, 0};
        tui_send_widget_event(event_type::unfocus, old, m);
        w = target.get();  // the unfocus handler may have closed its window
    }
    if (!w) return;
    // The focus event comes after the widget is given focus and marked for redraw.
    give_focus(w);
    tui_mark_dirty(w);
    EventMessage m{w, 0, 0, 0, 0};
    tui_send_widget_event(event_type::focus, w, m);
}

void tui_send_resize(int32_t columns, int32_t rows) {
    // A handler may close windows: walk a copy, checking each one.
    std::vector<WidgetRef> windows;
    for (WindowRecord* r : screen().windows) windows.emplace_back(r->window);
    for (const WidgetRef& ref : windows) {
        // A window freed by an earlier handler has a null widget, which send_to_widget ignores.
        EventMessage m{ref.get(), float(columns), float(rows), 0, 0};
        // Resize is sent even to disabled windows.
        send_to_widget(event_type::resize, m.widget, m, 0, true);
    }
    // Marks the whole screen for redraw.
    screen().dirty = true;
}

void set_event_sink(EventSink s) { sink = s; }

void input_init() {
    // Static, so the installed pointer stays valid after the function returns.
    static const event_t::Backend accessors{read_face, read_window, read_offset, read_key, read_picked, send_queued};
    event_t::install_backend(&accessors);
    set_resize_sender(tui_send_resize);
}

}  // namespace vyr::tui
