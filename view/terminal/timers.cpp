// Face timers (see timers.h).
#include "view/terminal/timers.h"

#include "runtime/errors.h"

namespace vyr::tui {

namespace {
// Every timer record, in the order added; advance_timers walks them in this order.
std::vector<Timer> timer_list;
// Called with a due record's widget; while it is null, records still count and restart but no one
// is told.
TimerHook fire = nullptr;
}  // namespace

std::vector<Timer>& timers() { return timer_list; }

// Always appends a new record with elapsed at zero, even when the widget already has one.
void tui_add_timer(double period, Widget* widget) {
    Timer t;
    t.period = period;
    t.widget = widget;
    timer_list.push_back(t);
}

void tui_remove_timer(Widget* widget) {
    // Walks from the end, so only the widget's last record goes; a widget with none leaves the
    // list unchanged.
    for (size_t i = timer_list.size(); i > 0; --i) {
        if (timer_list[i - 1].widget != widget) continue;
        timer_list.erase(timer_list.begin() + ptrdiff_t(i - 1));
        return;
    }
}

double rate_period(const Cell& rate) {
    switch (type_of(rate)) {
        case type_none:
            return -1;
        case type_integer:
            // Integer division: a rate of 3 gives a period of 333 ms, and any rate above 1000
            // gives 0, which fires on every pass.
            if (int32_t(rate.w2) > 0) return double(1000 / int32_t(rate.w2));
            break;
        case type_time:
            // A time of 0.0015 gives 1.5 ms, cut to 1.
            if (cell_float(rate) > 0) return double(int64_t(cell_float(rate) * 1000.0));
            break;
        default:
            break;
    }
    raise_error(err_cat::script, err_id::script::invalid_facet_type, &rate);
}

void tui_set_rate(Widget* widget, const Cell& rate) {
    double period = rate_period(rate);
    if (period < 0) tui_remove_timer(widget);
    else tui_add_timer(period, widget);
}

void set_timer_hook(TimerHook hook) { fire = hook; }

void advance_timers(double d) {
    // A firing may add or remove records: walk by index, reading each anew.
    for (size_t i = 0; i < timer_list.size(); ++i) {
        timer_list[i].elapsed += d;
        if (timer_list[i].done || timer_list[i].elapsed < timer_list[i].period) continue;
        // The widget is read before the hook runs, since the hook may add or erase records and
        // move the vector.
        Widget* w = timer_list[i].widget;
        // Counting restarts at zero rather than keeping the overshoot: with period 100 and passes
        // of 30, it fires at 120 and next at 240.
        timer_list[i].elapsed = 0;
        timer_list[i].done = timer_list[i].one_shot;
        if (fire) fire(w);
    }
}

}  // namespace vyr::tui
