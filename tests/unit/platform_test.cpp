// Platform layer and output hooks; the terminal's ways out and its waiting.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <string>

#include "io/clock.h"
#include "io/environment.h"
#include "io/terminal.h"
#include "runtime/platform.h"
#include "runtime/print_hooks.h"
#include "runtime/runtime_error.h"
#include "tests/unit/output_capture.h"

using namespace vyr;

namespace {
}  // namespace

TEST(PlatformTest, WritersEncodeEveryUnitWidthAsUtf8WithLf) {
    test::OutputCapture cap;
    const uint8_t latin[] = {'a', 0xE9};
    platform::write_text(latin, sizeof latin, 1, true);
    const uint16_t bmp[] = {0x20AC, 'x'};
    platform::write_text(bmp, sizeof bmp, 2, false);
    const uint32_t wide[] = {0x1F600, 0x1B};
    platform::write_text(wide, sizeof wide, 4, true);
    EXPECT_EQ(cap.take(), "a\xC3\xA9\n\xE2\x82\xAC" "x\xF0\x9F\x98\x80\x1B\n");
}

TEST(PlatformTest, LongTextCrossesTheBatchBoundary) {
    test::OutputCapture cap;
    std::u32string text(5000, U'\u00E9');
    platform::write_text(text.data(), text.size() * 4, 4, false);
    std::string out = cap.take();
    ASSERT_EQ(out.size(), 10000u);
    EXPECT_EQ(out.substr(9998), "\xC3\xA9");
}

TEST(PlatformTest, TerminalGetsUtf8Too) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int saved = platform::output_fd();
    platform::set_output_fd(slave);
    const uint16_t text[] = {0x3A9, '!'};
    platform::write_text(text, sizeof text, 2, false);
    platform::set_output_fd(saved);
    char buf[16] = {};
    ssize_t n = read(master, buf, sizeof buf);
    close(slave);
    close(master);
    EXPECT_EQ(std::string(buf, size_t(n)), "\xCE\xA9!");
}

TEST(PlatformTest, RawAllocationList) {
    size_t before = platform::allocation_count();
    void* a = platform::allocate(10);
    void* b = platform::allocate_zeroed(20);
    EXPECT_EQ(static_cast<unsigned char*>(b)[19], 0);
    EXPECT_EQ(platform::allocation_count(), before + 2);
    b = platform::reallocate(b, 4000);
    EXPECT_EQ(platform::allocation_count(), before + 2);
    EXPECT_EQ(platform::reallocate(a, 0), nullptr);
    EXPECT_EQ(platform::allocation_count(), before + 1);
    platform::release(a);  // twice: ignored
    int not_ours;
    platform::release(&not_ours);
    EXPECT_EQ(platform::allocation_count(), before + 1);
    platform::release(b);
    EXPECT_EQ(platform::allocation_count(), before);
}

TEST(PlatformTest, TypedPrintFormats) {
    EXPECT_EQ(platform::format_item(3.0), "3");
    EXPECT_EQ(platform::format_item(true), "true");
    EXPECT_EQ(platform::format_item(-12), "-12");
    EXPECT_EQ(platform::format_item(0.1f), "0.1");
    EXPECT_EQ(platform::format_item(platform::PrintItem::hex_word(0xBEEF)), "0000BEEF");
}

TEST(PlatformTest, ZoneBits) {
    EXPECT_EQ(clock::pack_zone(0), 0u);
    EXPECT_EQ(clock::pack_zone(-330), ((0x10u | 5u) << 2) + 2);  // 5:30 behind
    EXPECT_EQ(clock::pack_zone(345), (5u << 2) + 3);              // 5:45 ahead
    EXPECT_EQ(clock::pack_zone(60), 4u);
    uint32_t d = clock::date_now(true);
    EXPECT_GE(d >> 17, 2024u);
    EXPECT_EQ(d & 0x7F, 0u);
}

TEST(PlatformTest, AngleReduction) {
    EXPECT_NEAR(platform::angle_to_radians(450, 1), M_PI / 2, 1e-12);
    EXPECT_NEAR(platform::angle_to_radians(135, 2), M_PI / 4, 1e-12);   // sine folds into [-90, 90]
    EXPECT_NEAR(platform::angle_to_radians(135, 0), -M_PI / 4, 1e-12);  // tangent shifts by 180
}

TEST(PlatformTest, EnvironmentAndDirectory) {
    std::string v = "x=1";
    ASSERT_TRUE(environment::set("VYR_TEST_VAR", &v));
    std::string out;
    ASSERT_TRUE(environment::get("VYR_TEST_VAR", out));
    EXPECT_EQ(out, v);
    environment::set("VYR_TEST_VAR", nullptr);
    EXPECT_FALSE(environment::get("VYR_TEST_VAR", out));
    EXPECT_FALSE(platform::get_current_dir().empty());
}

namespace {
int calls[3];
void hook_a(const Cell*, bool) { ++calls[0]; }
void hook_b(const Cell*, bool) { ++calls[1]; }
}  // namespace

TEST(PrintHooksTest, GrowKeepOrderAndRemoveFirstOnly) {
    hooks::print_hooks_init();
    EXPECT_EQ(hooks::print_hooks().count, 1u);
    EXPECT_EQ(hooks::print_hooks().capacity, 5u);
    hooks::add_print_hook(hook_a, nullptr);
    hooks::add_print_hook(hook_b, nullptr);
    hooks::add_print_hook(hook_a, nullptr);
    hooks::add_print_hook(hook_b, nullptr);
    hooks::add_print_hook(hook_a, nullptr);  // the sixth
    EXPECT_EQ(hooks::print_hooks().count, 6u);
    EXPECT_EQ(hooks::print_hooks().capacity, 10u);
    EXPECT_EQ(hooks::print_hooks().entries[0], &hooks::console_print_hook);
    EXPECT_EQ(hooks::print_hooks().entries[5], &hook_a);

    hooks::remove_print_hook(hook_a, nullptr);
    EXPECT_EQ(hooks::print_hooks().count, 5u);
    EXPECT_EQ(hooks::print_hooks().entries[1], &hook_b);
    EXPECT_EQ(hooks::print_hooks().entries[2], &hook_a);
    hooks::print_hooks_init();
}

// ---- The terminal's ways out and its waiting --------------------------------

namespace {

// The exit status of a child, or -1 when it was stopped, killed, or still
// running after the seconds given (it is killed then).
int wait_for(pid_t child, int seconds = 20) {
    for (int i = 0; i < seconds * 100; ++i) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG | WUNTRACED) == child) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSTOPPED(status)) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
            }
            return -1;
        }
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

volatile sig_atomic_t ticks = 0;
volatile sig_atomic_t resize_at_tick = 0;  // 0: never
void on_tick(int) {
    ++ticks;
    if (resize_at_tick && ticks >= resize_at_tick) raise(SIGWINCH);
}

// Each case runs in a child process that owns a fresh pseudo-terminal (a
// session of its own, the terminal its controlling one and its standard
// input, the terminal module started); the parent reads the terminal's
// settings afterwards.
class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
        other_ = before_;  // another program's settings
        cfmakeraw(&other_);
    }
    void TearDown() override {
        close(master_);
        close(slave_);
    }
    // The child's exit status (0 when `body` returns), -1 as wait_for.
    template <typename F>
    int in_child(F body) {
        pid_t child = fork();
        if (child == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            dup2(slave_, STDIN_FILENO);
            platform::io_init();
            terminal::init();
            body();
            _exit(0);
        }
        return wait_for(child);
    }
    bool now_is(const struct termios& mode) const {
        struct termios now {};
        return tcgetattr(slave_, &now) == 0 && now.c_lflag == mode.c_lflag && now.c_iflag == mode.c_iflag &&
               now.c_oflag == mode.c_oflag;
    }
    int master_ = -1, slave_ = -1;
    struct termios before_ {}, other_ {};
};

}  // namespace

// A process that switched the terminal to raw mode and ends hands it back as
// it found it (through the restorer that start-up installs), also when a
// program it ran changed the settings since.
TEST_F(TerminalTest, EndingPutsBackTheSettingsFound) {
    EXPECT_NE(in_child([this] {
                  terminal::enter_raw_mode(terminal::line_editor);
                  tcsetattr(STDIN_FILENO, TCSANOW, &other_);
                  runtime_error_quit(0, 0);
              }),
              -1);
    EXPECT_TRUE(now_is(before_));
}

// Settings the process never changed are another program's: they stay.
TEST_F(TerminalTest, SettingsNeverChangedAreLeftAlone) {
    EXPECT_NE(in_child([this] {
                  tcsetattr(STDIN_FILENO, TCSANOW, &other_);
                  runtime_error_quit(0, 0);
              }),
              -1);
    EXPECT_TRUE(now_is(other_));
}

// A process in the background group ends without touching the terminal:
// neither stopped by SIGTTOU nor undoing the foreground's raw mode.
TEST_F(TerminalTest, AJobInTheBackgroundLeavesTheTerminalAlone) {
    EXPECT_EQ(in_child([] {
                  terminal::enter_raw_mode(terminal::line_editor);
                  pid_t job = fork();
                  if (job == 0) {
                      setpgid(0, 0);
                      runtime_error_quit(0, 0);
                  }
                  _exit(wait_for(job) == -1 ? 1 : 0);  // no restoring here
              }),
              0);
    struct termios now {};
    ASSERT_EQ(tcgetattr(slave_, &now), 0);
    EXPECT_EQ(now.c_lflag & ICANON, 0u);  // still the raw mode the foreground set
}

// Signals that break into a wait neither end it early nor start its time-out
// again; a resize ends it.
TEST_F(TerminalTest, SignalsDoNotStretchTheWait) {
    EXPECT_EQ(in_child([] {
                  struct sigaction sa {};
                  sa.sa_handler = on_tick;  // no SA_RESTART: each tick breaks the wait
                  sigemptyset(&sa.sa_mask);
                  sigaction(SIGALRM, &sa, nullptr);
                  struct itimerval every {{0, 20000}, {0, 20000}};
                  setitimer(ITIMER_REAL, &every, nullptr);
                  auto start = std::chrono::steady_clock::now();
                  int w = terminal::wait_input(300);
                  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                  start).count();
                  if (w != terminal::timed_out || ticks < 5 || ms < 250) _exit(1);
                  resize_at_tick = ticks + 3;
                  if (terminal::wait_input(-1) != terminal::resized) _exit(2);
              }),
              0);
}
