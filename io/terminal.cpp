// The terminal (see terminal.h).
#include "io/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>

#include "runtime/platform.h"

namespace vyr::terminal {

namespace {

bool initialised = false;
bool input_terminal = false;

// ---- Saved settings and the modes to undo ---------------------------------------

// Everything the restorer reads is plain data or lock-free atomics, so that
// it can run inside a signal handler.
struct termios saved_mode;
struct termios start_mode;  // as the program found the terminal
bool have_start_mode = false;
std::atomic<unsigned> raw_clients{0};  // Client bits
std::atomic<bool> raw_active{false};   // saved_mode holds what to put back
std::atomic<bool> modes_changed{false};  // raw mode was entered at least once

// Output modes still switched, by bit.
enum ModeBit : unsigned { cursor_hidden = 1, alternate_screen = 2, mouse_1000 = 4, mouse_1003 = 8,
                          mouse_1015 = 16, mouse_1006 = 32 };
std::atomic<unsigned> output_modes{0};

unsigned mode_bit(int n) {
    switch (n) {
        case 25: return cursor_hidden;
        case 1049: return alternate_screen;
        case 1000: return mouse_1000;
        case 1003: return mouse_1003;
        case 1015: return mouse_1015;
        case 1006: return mouse_1006;
        default: return 0;
    }
}

int output_fd() {
    // With the output redirected, the editor still draws on the terminal the
    // keys come from.
    return platform::console_p() || !input_terminal ? STDOUT_FILENO : STDIN_FILENO;
}

// Async-signal-safe write of a literal; failures are ignored (the process is
// on its way out).
void write_quietly(const char* text) {
    size_t n = std::strlen(text);
    while (n > 0) {
        ssize_t w = ::write(output_fd(), text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        text += w;
        n -= size_t(w);
    }
}

// Whether this process's group is the terminal's foreground group: only
// then does it touch the terminal's modes. A job in the background would be
// stopped by SIGTTOU, or would undo what the program in front of the user
// set. Async-signal-safe.
bool foreground(int fd) {
    pid_t owner = tcgetpgrp(fd);
    return owner != -1 && owner == getpgrp();
}

void undo_output_modes() {
    unsigned modes = output_modes.exchange(0);
    if (modes == 0 || !foreground(output_fd())) return;
    if (modes & mouse_1000) write_quietly("\x1b[?1000l");
    if (modes & mouse_1003) write_quietly("\x1b[?1003l");
    if (modes & mouse_1015) write_quietly("\x1b[?1015l");
    if (modes & mouse_1006) write_quietly("\x1b[?1006l");
    if (modes & alternate_screen) write_quietly("\x1b[?1049l");
    if (modes & cursor_hidden) write_quietly("\x1b[?25h");
}

// Sets the settings unless they are in force already or the process is not
// in the foreground.
void set_mode(const struct termios& mode) {
    if (!foreground(STDIN_FILENO)) return;
    struct termios now {};
    if (tcgetattr(STDIN_FILENO, &now) == 0 && now.c_iflag == mode.c_iflag && now.c_oflag == mode.c_oflag &&
        now.c_cflag == mode.c_cflag && now.c_lflag == mode.c_lflag &&
        std::memcmp(now.c_cc, mode.c_cc, sizeof now.c_cc) == 0)
        return;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &mode);
}

// On the way out a program that changed the terminal's settings puts back
// the ones it found, also when something else (a child process) changed them
// since. One that never changed them leaves them as they are: they may be
// another program's.
void restore_input_mode() {
    bool raw = raw_active.exchange(false);
    raw_clients = 0;
    if (!modes_changed) return;
    if (have_start_mode) set_mode(start_mode);
    else if (raw) set_mode(saved_mode);
}

// ---- Signals --------------------------------------------------------------------

// The signals whose default action ends the process: the terminal is given
// back first, then the action that was there before runs.
constexpr int ending_signals[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGABRT, SIGPIPE};
constexpr size_t ending_count = sizeof ending_signals / sizeof ending_signals[0];

void on_ending_signal(int signo) {
    restore();
    signal(signo, SIG_DFL);  // the default action ends the process
    raise(signo);
}

void install_ending_handlers() {
    for (size_t i = 0; i < ending_count; ++i) {
        struct sigaction previous {};
        sigaction(ending_signals[i], nullptr, &previous);
        // Only a signal that would end the process as it is: one ignored or
        // handled (the console's Ctrl-C interrupts) keeps its handling.
        if ((previous.sa_flags & SA_SIGINFO) || previous.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = on_ending_signal;
        sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        sigaction(ending_signals[i], &sa, nullptr);
    }
}

// SIGWINCH: the size is stale, and a byte in the self-pipe wakes a wait.
int wake_pipe[2] = {-1, -1};
std::atomic<bool> size_stale{true};
std::atomic<unsigned> resize_seen{0};  // Client bits: each follows resizes on its own
std::atomic<bool> resize_unwaited{false};  // not yet answered by wait_input

void on_winch(int) {
    int saved_errno = errno;
    size_stale = true;
    resize_seen = line_editor | gui;
    resize_unwaited = true;
    if (wake_pipe[1] >= 0) {
        char b = 1;
        (void)!::write(wake_pipe[1], &b, 1);
    }
    errno = saved_errno;
}

void drain_wake_pipe() {
    char buf[64];
    while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], buf, sizeof buf) > 0) {
    }
}

// ---- Window size -------------------------------------------------------------------

int32_t width = -1, height = -1;

void read_size() {
    size_stale = false;
    drain_wake_pipe();
    struct winsize ws {};
    int fd = platform::console_p() ? STDOUT_FILENO : STDIN_FILENO;
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
        width = ws.ws_col;
        height = ws.ws_row > 0 ? ws.ws_row : 24;
    } else {
        width = height = -1;
    }
}

// ---- Input bytes ---------------------------------------------------------------------

// Bytes put back (read while waiting for an answer of the terminal), read
// again first.
std::deque<uint8_t> pending;

}  // namespace

void init() {
    if (initialised) return;
    initialised = true;
    input_terminal = isatty(STDIN_FILENO) == 1;
    have_start_mode = input_terminal && tcgetattr(STDIN_FILENO, &start_mode) == 0;
    if (pipe(wake_pipe) == 0) {
        for (int fd : wake_pipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    struct sigaction sa {};
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);
    install_ending_handlers();
    std::atexit(restore);
    platform::set_terminal_restorer(restore);
}

bool input_is_terminal() {
    init();
    return input_terminal;
}

int32_t columns() {
    init();
    if (size_stale) read_size();
    return width;
}
int32_t rows() {
    init();
    if (size_stale) read_size();
    return height;
}

bool take_resize(Client client) {
    init();
    return (resize_seen.fetch_and(~unsigned(client)) & client) != 0;
}

void enter_raw_mode(Client client) {
    init();
    if (!input_terminal) return;
    if (raw_clients.fetch_or(client) != 0) return;  // already raw for another client
    if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) {
        raw_clients = 0;
        return;
    }
    struct termios raw = saved_mode;
    raw.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON);
    raw.c_lflag &= ~tcflag_t(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    raw_active = true;
    modes_changed = true;
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) != 0) {
        raw_active = false;
        raw_clients = 0;
    }
}

void leave_raw_mode(Client client) {
    if (!initialised) return;
    unsigned before = raw_clients.fetch_and(~unsigned(client));
    if ((before & ~unsigned(client)) == 0 && raw_active.exchange(false)) set_mode(saved_mode);
}

bool raw_mode_held_by(Client client) { return (raw_clients & client) != 0; }

void set_private_mode(int n, bool on) {
    init();
    std::string seq = "\x1b[?" + std::to_string(n) + (on ? "h" : "l");
    write(seq);
    unsigned bit = mode_bit(n);
    // Mode 25 is undone by setting it; every other by resetting it.
    bool needs_undo = n == 25 ? !on : on;
    if (needs_undo) output_modes |= bit;
    else output_modes &= ~bit;
}

void restore() {
    undo_output_modes();
    restore_input_mode();
}

namespace {
int64_t now_ms() {
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A resize answers the wait once: the flag is taken before the pipe is
// emptied, so that a resize in between is answered again, never lost.
int answer_resize() {
    resize_unwaited = false;
    drain_wake_pipe();
    return resized;
}
}  // namespace

// A signal that breaks into the wait does not start the time-out again: the
// wait goes on for what is left of it, unless the signal was a resize.
int wait_input(int timeout_ms) {
    init();
    if (!pending.empty()) return ready;
    struct pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    int n = wake_pipe[0] >= 0 ? 2 : 1;
    int64_t deadline = timeout_ms < 0 ? 0 : now_ms() + timeout_ms;
    for (;;) {
        int left = timeout_ms < 0 ? -1 : int(std::max<int64_t>(0, deadline - now_ms()));
        int r = poll(p, nfds_t(n), left);
        if (r == 0) return timed_out;
        if (r < 0) {
            if (errno != EINTR) return failed;
            if (resize_unwaited) return answer_resize();
            continue;
        }
        if (n == 2 && (p[1].revents & POLLIN)) return answer_resize();
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) return ready;
        if (p[0].revents & POLLNVAL) return failed;
    }
}

ptrdiff_t read_available(uint8_t* buffer, size_t size) {
    init();
    size_t n = 0;
    while (n < size && !pending.empty()) {
        buffer[n++] = pending.front();
        pending.pop_front();
    }
    if (n == size) return ptrdiff_t(n);
    struct pollfd p {STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return ptrdiff_t(n);
    for (;;) {
        ssize_t r = ::read(STDIN_FILENO, buffer + n, size - n);
        if (r > 0) return ptrdiff_t(n + size_t(r));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == EAGAIN) return ptrdiff_t(n);
        // Readable with nothing to read: the input ended (or failed).
        return n > 0 ? ptrdiff_t(n) : -1;
    }
}

int next_byte(int timeout_ms) {
    init();
    for (;;) {
        if (!pending.empty()) {
            int b = pending.front();
            pending.pop_front();
            return b;
        }
        int w = wait_input(timeout_ms);
        if (w == timed_out) return -2;
        if (w == resized) return -3;
        if (w == failed) return -1;
        uint8_t b;
        ssize_t n = ::read(STDIN_FILENO, &b, 1);
        if (n == 1) return b;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return -1;
    }
}

void unread(const uint8_t* bytes, size_t count) {
    for (size_t i = count; i > 0; --i) pending.push_front(bytes[i - 1]);
}

void write(std::string_view bytes) {
    init();
    const char* p = bytes.data();
    size_t n = bytes.size();
    int fd = output_fd();
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            platform::end_on_output_failure(errno);
        }
        p += w;
        n -= size_t(w);
    }
}

bool cursor_position(int32_t& row, int32_t& column) {
    init();
    if (!input_terminal) return false;
    write("\x1b[6n");
    // The answer is ESC [ row ; col R; bytes typed meanwhile are kept.
    std::string typed, answer;
    bool ok = false;
    for (;;) {
        int b = next_byte(200);
        if (b == -3) continue;
        if (b < 0) break;
        if (answer.empty() && b != 27) {
            typed.push_back(char(b));
            continue;
        }
        if (b == 27 && !answer.empty()) {  // a new sequence: what came before was typed
            typed += answer;
            answer.clear();
        }
        answer.push_back(char(b));
        // A key's sequence typed before the answer (an arrow key: ESC [ A)
        // ends in another final byte: it is kept with the typed bytes.
        bool other_final = answer.size() > 2 && b >= 0x40 && b <= 0x7E && b != 'R';
        if ((answer.size() == 2 && answer[1] != '[') || other_final) {
            typed += answer;
            answer.clear();
            continue;
        }
        if (b == 'R') {
            int r = 0, c = 0;
            ok = std::sscanf(answer.c_str(), "\x1b[%d;%dR", &r, &c) == 2;
            row = r - 1;
            column = c - 1;
            break;
        }
        if (answer.size() > 32) break;
    }
    if (!ok) typed += answer;
    unread(reinterpret_cast<const uint8_t*>(typed.data()), typed.size());
    return ok;
}

}  // namespace vyr::terminal
