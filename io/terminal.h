// The terminal: the one owner of its modes for the whole program.
//
// Two clients switch the terminal of standard input into raw input (no
// echo, no line editing, no signal keys, no flow control, CR left as CR;
// reads answer at once with what is there): the console's line editor around
// each line it reads, and the terminal GUI while it runs. The settings that
// the first client found are saved and put back when the last client leaves.
//
// The GUI also sets private output modes (alternate screen, mouse
// reporting, hidden cursor). Whatever is switched is undone on every way
// out of the process: leaving raw mode, the normal end (atexit and the
// runtime's own exits, through the runtime's terminal restorer), a runtime
// error or a fault (the runtime's fault handlers call the same restorer),
// and the signals whose default action ends the process (HUP, INT, TERM,
// QUIT, ABRT, PIPE; a signal already handled keeps its handler), whose
// default action then runs. The restoration is async-signal-safe. It
// touches the terminal only while the process is in its foreground group
// (a job in the background would be stopped, or would undo the modes of the
// program in front), and the input settings only when raw mode was entered
// at least once (a program that never changed them leaves them alone).
//
// The window size is the visible window's, from TIOCGWINSZ; SIGWINCH writes
// a byte into a self-pipe, so that a wait for input also wakes for a resize,
// and the size is read again on the next query. SIGINT ends the process as
// above until the console takes it over to ask for an interrupt
// (console/terminal.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vyr::terminal {

// Who holds raw mode; raw mode stays while any holds it.
enum Client : unsigned { line_editor = 1, gui = 2 };

// Detection, the settings the program found, the signal handlers and the
// runtime's restorer. Start-up runs it, after platform::io_init (whose
// console_p says whether standard output is a terminal); every other
// function runs it first when needed.
void init();
bool input_is_terminal();

// ---- Window size ---------------------------------------------------------

// The visible window in cells (rows are the window's height, not a
// scroll-back buffer's); -1 when it cannot be read.
int32_t columns();
int32_t rows();
// True once for each client after each change of the window size (SIGWINCH).
bool take_resize(Client client);

// ---- Raw mode --------------------------------------------------------------

void enter_raw_mode(Client client);
void leave_raw_mode(Client client);
bool raw_mode_held_by(Client client);

// ---- Private output modes -----------------------------------------------

// Writes ESC [ ? n h (set) or ESC [ ? n l (reset) and remembers the modes
// that must be undone at the end: 25 (reset = cursor hidden), 1049
// (alternate screen), 1000, 1003, 1015, 1006 (mouse reporting).
void set_private_mode(int n, bool on);

// Undoes every output mode still switched (mouse reporting off, the
// alternate screen left, the cursor shown) and puts back the input settings
// the program found, under the conditions above. Async-signal-safe; used by
// every way out.
void restore();

// ---- Input -------------------------------------------------------------------

enum WaitResult : int { ready = 1, timed_out = 0, resized = -3, failed = -1 };
// Waits until standard input has bytes (or bytes were put back), the window
// was resized, or the time-out passed (-1: no time-out); other signals do
// not make the wait longer.
int wait_input(int timeout_ms);
// Takes the bytes at hand (the put-back ones first) without waiting;
// answers their number, 0 when there are none, -1 when the input ended or
// failed.
ptrdiff_t read_available(uint8_t* buffer, size_t size);
// One byte; waits at most timeout_ms (-1: for ever). Answers the byte, or
// -1 (the input ended or failed), -2 (time-out), -3 (the window was resized).
int next_byte(int timeout_ms);
// Puts bytes back in front of the input (read again first).
void unread(const uint8_t* bytes, size_t count);

// ---- Output ------------------------------------------------------------------

// Writes all the bytes to the terminal at once: standard output, or the
// terminal of standard input when standard output is redirected. A failed
// write ends the process as the runtime's writers do.
void write(std::string_view bytes);

// The cursor's row and column (0-based) asked of the terminal; false when it
// does not answer within a short time. Bytes typed meanwhile are kept.
bool cursor_position(int32_t& row, int32_t& column);

}  // namespace vyr::terminal
