// The back end's event loop: what `view` and `do-events` run.
//
// Each blocking `gui_do_events` adds one to the loop counter and runs until
// the counter is back at its value on entry; a quit request (a window
// closed, `exit-event-loop`, a halt left by a handler) takes one off, so a
// `view` inside an actor runs an inner loop that ends with its own window.
// A pass waits for input at most until 33 ms have gone since the last one,
// advances the face timers by the time that really passed, renders a frame
// when the screen is dirty and decodes the input into events.
#pragma once

#include <cstdint>

namespace vyr::tui {

// Runs the loop; with no-wait one pass, and nothing at all when no input is
// at hand. Answers whether the last read found input.
bool gui_do_events(bool no_wait);
void gui_post_quit_msg();
// The loop level now: the input decoder stops when a handler ended its level.
int32_t loop_counter();
// A handler left a halt or a throw: the current loop level ends.
void request_quit();
// One non-blocking pass while the GUI owns the terminal (for `wait`).
void pump_gui_events();

// A sample of the monotonic clock, and the milliseconds since one.
int64_t tui_clock_sample();
double tui_elapsed_ms(int64_t sample);

// Installs the loop's hooks in the back end.
void event_loop_init();

}  // namespace vyr::tui
