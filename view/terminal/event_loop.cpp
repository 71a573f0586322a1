// The back end's event loop (see event_loop.h).
#include "view/terminal/event_loop.h"

#include <time.h>

#include <algorithm>
#include <string>

#include "datatypes/object.h"
#include "datatypes/unwind.h"
#include "io/clock.h"
#include "runtime/stack.h"
#include "view/terminal/control.h"
#include "view/terminal/faces.h"
#include "view/terminal/gui.h"
#include "view/terminal/input.h"
#include "view/terminal/screen.h"
#include "view/terminal/timers.h"

namespace vyr::tui {

namespace {

int32_t counter = 0;
bool mouse_reporting = false;
bool quit_pending = false;

constexpr double pass_ms = 33;

bool platform_wants_mouse() {
    const Cell* platform = object_t::system_field({"view", "platform"});
    return platform && is_true(field_value(*platform, "mouse-event?"));
}

// How long the answers to the cursor queries are awaited when the loop
// ends; a terminal that does not answer costs this much once.
constexpr int32_t report_wait_ms = 200;

// Drops the buffered input (the cursor reports in it still count as
// answered).
void empty_input() {
    tui_take_typed_input(true);
    input_buffer().bytes.clear();
    input_buffer().position = 1;
    input_buffer().incomplete = false;
}

// The keys typed while the loop ends belong to the console. While the
// terminal is still raw, the bytes left in the input buffer and those still
// arriving are read until every cursor query is answered, so that no answer
// reaches the line editor as keys; the keys among them (not the terminal's
// reports) are answered, to be put back in front of the console's input.
std::string take_typed_keys() {
    tui_read_input(true);
    std::string typed = tui_take_typed_input(false);
    int64_t start = tui_clock_sample();
    for (;;) {
        double left = report_wait_ms - tui_elapsed_ms(start);
        if (control().reports_awaited <= 0 || left <= 0) break;
        if (tui_wait_input(int32_t(left) + 1)) tui_read_input(true);
        typed += tui_take_typed_input(false);
    }
    typed += tui_take_typed_input(true);
    control().reports_awaited = 0;
    return typed;
}

void fire_timer(Widget* w) {
    EventMessage m{w, 0, 0, 0, 0};
    tui_send_widget_event(event_type::time, w, m);
}

void set_up() {
    tui_enter_mode();
    tui_enter_alt_screen();
    bool want = platform_wants_mouse();
    if (control().terminal_mode && want != mouse_reporting) {
        if (want) tui_mouse_on();
        else tui_mouse_off();
        mouse_reporting = want;
    }
}

void tear_down() {
    // The last frame stays; the console goes on below it.
    if (control().terminal_mode && !control().alternate_screen_on && screen().drawn) tui_leave_screen();
    if (mouse_reporting) tui_mouse_off();
    mouse_reporting = false;
    tui_leave_alt_screen();
    tui_show_cursor();
    std::string typed = control().terminal_mode ? take_typed_keys() : std::string();
    tui_leave_mode();
    empty_input();
    tui_reset_screen();
    tui_unread_input(typed);
}

}  // namespace

int64_t tui_clock_sample() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

double tui_elapsed_ms(int64_t sample) { return double(tui_clock_sample() - sample) / 1e6; }

void gui_post_quit_msg() { --counter; }

int32_t loop_counter() { return counter; }

void request_quit() { quit_pending = true; }

bool gui_do_events(bool no_wait) {
    bool nested = no_wait || screen().windows.size() > 1;
    int32_t entry = counter;
    if (!no_wait) ++counter;
    if (!nested) set_up();
    else if (!no_wait) empty_input();
    // Without a terminal nothing is read or drawn: one pass asked for is done.
    if (no_wait && !control().terminal_mode) return false;
    bool read_any = false;
    double work = 0;  // the previous pass's own time
    int64_t last = tui_clock_sample();
    for (;;) {
        stack::Mark mark;
        unwind::Site site;
        try {
            int32_t n = control().terminal_mode ? tui_read_input(true) : 0;
            read_any = n > 0;
            if (no_wait && !read_any) break;
            if (work <= pass_ms) tui_wait_input(int32_t(pass_ms - work));
            int64_t sample = tui_clock_sample();
            // The timers keep their pace by the time that passed, however
            // soon input ended the wait.
            double d = std::max(double(sample - last) / 1e6, 0.0);
            last = sample;
            advance_timers(d);
            tui_render();
            tui_decode_input();
            MouseState& m = mouse();
            if (m.click_state == 2 && m.ms_since_click < 800) m.ms_since_click += d;
            work = tui_elapsed_ms(sample);
        } catch (const Unwind&) {
            site.restore();
            mark.restore();
        }
        if (quit_pending) {
            quit_pending = false;
            gui_post_quit_msg();
        }
        if (no_wait || counter <= entry) break;
    }
    if (nested) {
        // The input of an inner loop ends with it.
        if (control().terminal_mode) tui_read_input(true);
        empty_input();
    } else {
        tear_down();
    }
    return read_any;
}

void pump_gui_events() {
    if (control().terminal_mode) gui_do_events(true);
}

void event_loop_init() {
    clock::set_gui_pump(pump_gui_events);
    set_timer_hook(fire_timer);
    set_post_quit_hook(gui_post_quit_msg);
}

}  // namespace vyr::tui
