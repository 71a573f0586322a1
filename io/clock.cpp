// The host's clock (see clock.h).
#include "io/clock.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "runtime/interrupt.h"

namespace vyr::clock {

namespace {
// POSIX time counts days of exactly this many seconds, so the remainder of the epoch seconds is
// the UTC time of day.
constexpr long seconds_per_day = 86400;
constexpr uint32_t year_shift = 17;
constexpr uint32_t month_shift = 12;
constexpr uint32_t day_shift = 7;
constexpr uint32_t zone_west = 0x10;  // in the hours field
constexpr uint32_t zone_hours_shift = 2;
constexpr int minutes_per_quarter = 15;
}  // namespace

double time_of_day(bool precise) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    double secs = double(ts.tv_sec % seconds_per_day);
    if (precise) secs += double(ts.tv_nsec) / 1e9;
    return secs;
}

uint32_t pack_zone(int offset_minutes) {
    if (offset_minutes == 0) return 0;
    // For example, -330 minutes gives hours -5 and minutes 30, so h is 0x15 and the result is 0x15
    // << 2 | 2; +90 gives 1 << 2 | 2.
    int hours = offset_minutes / 60;                  // toward zero
    int minutes = ((offset_minutes % 60) + 60) % 60;  // floored modulo
    uint32_t h = hours < 0 ? (zone_west | uint32_t(-hours)) : uint32_t(hours);
    return (h << zone_hours_shift) | uint32_t(minutes / minutes_per_quarter);
}

uint32_t date_now(bool utc) {
    time_t now = time(nullptr);
    struct tm t {};
    uint32_t zone = 0;
    if (utc) {
        gmtime_r(&now, &t);
    } else {
        localtime_r(&now, &t);
        // tm_gmtoff is in seconds east of UTC.
        zone = pack_zone(int(t.tm_gmtoff / 60));
    }
    // tm_year counts from 1900 and tm_mon from 0.
    return (uint32_t(t.tm_year + 1900) << year_shift) | (uint32_t(t.tm_mon + 1) << month_shift) |
           (uint32_t(t.tm_mday) << day_shift) | zone;
}

// The sleep goes in slices, so that an interrupt the signal handler notes
// on another thread ends it within one slice.
bool sleep_seconds(double seconds) {
    constexpr long long slice_ms = 20;
    double ms = seconds * 1000.0;
    // Anything under 1 ms, and NaN or infinity, sleeps 1 ms; the cap keeps the cast within long
    // long.
    long long left = ms >= 1.0 && std::isfinite(ms) ? (long long)std::min(ms, 9.2e15) : 1;
    while (left > 0) {
        if (interrupt::requested()) return false;
        long long now = std::min(left, slice_ms);
        struct timespec ts {
            time_t(now / 1000), long((now % 1000) * 1000000)
        };
        // nanosleep leaves the unslept rest in ts, so a signal only resumes the same slice.
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
        left -= now;
    }
    // An interrupt noted during the last slice still makes the answer false.
    return !interrupt::requested();
}

namespace {
GuiPump gui_pump = nullptr;
}

void set_gui_pump(GuiPump pump) { gui_pump = pump; }

void pump_gui_events() {
    if (gui_pump) gui_pump();
}

}  // namespace vyr::clock
