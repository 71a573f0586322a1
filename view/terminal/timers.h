// Face timers: the `rate` facet of a shown face. A face's widget has at
// most one timer record; each pass of the event loop advances every record
// by the pass's duration, and a record whose period has passed fires (the
// event loop sends the face its `time` event) and starts counting again.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/cell.h"
#include "view/terminal/widgets.h"

namespace vyr::tui {

struct Timer {
    bool one_shot = false;  // face timers are not
    bool done = false;
    double elapsed = 0;  // milliseconds
    double period = 0;   // milliseconds
    Widget* widget = nullptr;
};
std::vector<Timer>& timers();

// The widget's timer from a rate: an integer n > 0 fires n times a second
// (a period of 1000 / n ms), a time! above zero once per that time, none
// removes the timer; any other value raises "VIEW - invalid rate value:".
void tui_set_rate(Widget* widget, const Cell& rate);
// The period of a rate in milliseconds, -1 for none; raises as above.
double rate_period(const Cell& rate);
void tui_add_timer(double period, Widget* widget);
// Removes the widget's record (the last one, searching from the end).
void tui_remove_timer(Widget* widget);

// Advances every record by d milliseconds; a record that is due calls the
// hook with its widget.
using TimerHook = void (*)(Widget* widget);
void set_timer_hook(TimerHook hook);
void advance_timers(double d);

}  // namespace vyr::tui
