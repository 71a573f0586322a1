// The loop natives (while, until, loop, repeat, forever, foreach, forall,
// remove-each) and their step routines.
//
// Every loop opens one loop frame (kind 8, named `<body>`) whose result slot
// takes each body value. A break or continue from the body arrives as a
// status with the frames already unrolled to that loop frame (its result
// slot holding the break value, unset for continue); the loop acts on it and
// closes its frame. Any other status is handed back untouched: its target
// lies further out and the loop frame is already gone.
//
// Per iteration the loop passes one collector safe point; what it keeps
// across iterations (its arguments, the moving copy of a series, the
// counter) lives on the argument stack, read again by position.
#include "engine/loop_steps.h"

#include "datatypes/block.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/unset.h"
#include "datatypes/word.h"
#include "datatypes/actions.h"
#include "engine/control_support.h"
#include "engine/eval_internal.h"
#include "engine/fast_paths.h"
#include "engine/natives.h"
#include "engine/natives_support.h"
#include "datatypes/checks.h"
#include "runtime/collector.h"
#include "runtime/errors.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/unicode.h"

namespace vyr::loop_steps {

namespace {

// Element i after the series index: a block's cell, else what pick answers;
// none past the tail.
Cell element(const Cell& series, uint32_t i) {
    int64_t pos = int64_t(int32_t(series.w1)) + i;
    if (series_t::block_family_q(type_of(series))) {
        if (pos < 0 || pos >= int64_t(memory::series_length(series.w2))) return none_t::value;
        return *memory::cell_at(series.w2, uint32_t(pos));
    }
    if (series_t::text_family_q(type_of(series))) {  // a loop over a text's characters
        memory::SeriesBuffer* b = memory::buffer_of(series.w2);
        if (pos < 0 || pos >= int64_t(b->length())) return none_t::value;
        return Cell{type_char, 0, unicode::load_unit(b->head_ptr(), size_t(pos), b->unit()), 0};
    }
    Cell s = series;
    Cell index{type_integer, 0, i + 1, 0};
    return *actions::pick(&s, int32_t(i + 1), &index);
}

// Sets the first n words of the block to the elements after the series
// index. Every word is checked first (each must be a word; a block's unset!
// element is refused), so that a bad block sets none of them.
void set_words(const Cell& words, uint32_t n, const Cell& series) {
    bool cells = series_t::block_family_q(type_of(series));
    for (uint32_t i = 0; i < n; ++i) {
        Cell w = *memory::cell_at(words.w2, words.w1 + i);
        if (!any_word_q(type_of(w))) natives::raise_invalid_arg(w);
        if (cells && type_of(element(series, i)) == type_unset)
            raise_error(err_cat::script, err_id::script::need_value, &w);
    }
    for (uint32_t i = 0; i < n; ++i) {
        Cell w = *memory::cell_at(words.w2, words.w1 + i);
        word_t::set(w, element(series, i));
    }
}
}  // namespace

bool at_tail(const Cell& series) {
    return series_t::at_tail_q(series);
}

namespace {
// The character at a text's index, read in place (its buffer looked up
// once), none before the head; false at the tail.
[[gnu::always_inline]] inline bool text_value(const Cell& series, Cell& value) {
    memory::SeriesBuffer* b = memory::buffer_of(series.w2);
    auto i = int32_t(series.w1);
    if (i >= int32_t(b->length())) return false;
    if (i < 0) value = none_t::value;
    else if (b->unit() == 1) value = Cell{type_char, 0, b->head_ptr()[i], 0};
    else value = Cell{type_char, 0, unicode::load_unit(b->head_ptr(), size_t(i), b->unit()), 0};
    return true;
}
}  // namespace

bool foreach_next(Cell& series, Cell& word) {
    Cell value;
    if (series_t::text_family_q(type_of(series))) {
        if (!text_value(series, value)) return false;
    } else {
        if (at_tail(series)) return false;
        value = element(series, 0);
    }
    if (!eval::store_plainly(word, value)) word_t::set(word, value);
    series.w1 += 1;
    return true;
}

bool block_step(Cell& series, Cell& word, WordCell& cell) {
    memory::SeriesBuffer* b = memory::buffer_of(series.w2);
    auto i = int32_t(series.w1);
    if (i >= int32_t(b->cells_end() - b->cells())) return false;
    Cell value = i < 0 ? none_t::value : b->cells()[i];
    if (type_of(value) == type_unset) return foreach_next(series, word);  // refused as a plain step refuses it
    store_word(word, value, cell);
    series.w1 += 1;
    return true;
}

bool text_step(Cell& series, Cell& word, WordCell& cell) {
    Cell value;
    if (!text_value(series, value)) return false;
    store_word(word, value, cell);
    series.w1 += 1;
    return true;
}

void store_word(Cell& word, const Cell& value, WordCell& cell) {
    if (cell.at && cell.epoch == memory::layout_epoch()) {
        *cell.at = value;
    } else if (eval::store_plainly(word, value)) {
        // A global word's cell, where the plain store wrote, stays where it
        // is while no buffer moves (as context_t::global_values tells).
        cell.at = word.w1 == context_t::global_context ? context_t::global_values() + word.w3 : nullptr;
        cell.epoch = memory::layout_epoch();
    } else {
        word_t::set(word, value);
    }
}

bool foreach_next_multi(Cell& series, const Cell& words, uint32_t n) {
    uint32_t type = type_of(series);
    if (type == type_map) {
        if (n != 2) natives::raise_invalid_arg(words);
        // The step moves the map's index itself, over removed pairs too.
        return !at_tail(series) && map_t::foreach_step(words, &series, int32_t(n));
    }
    if (n < 1 || at_tail(series)) return false;
    set_words(words, n, series);
    series.w1 += n;
    return true;
}

void remove_each_step(Cell& series, uint32_t n, const Cell& body_value) {
    if (logic_t::falsy(body_value)) return;
    series.w1 -= n;
    Cell part{type_integer, 0, n, 0};
    series = *actions::remove(&series, n == 1 ? nullptr : &part, nullptr);
}

int32_t loop_count(Cell& count) {
    if (type_of(count) == type_float) count = Cell{type_integer, 0, uint32_t(numeric::truncate_to_int32(cell_float(count))), 0};
    return int32_t(count.w2);
}

}  // namespace vyr::loop_steps

namespace vyr::natives {

using control::finish_frame;
using control::loop_step;
using control::run_block;
using control::Step;

namespace {
// Opens the loop frame; its result slot starts unset. The loop's steps may
// store into words with no block run: the decoded function bodies look.
[[gnu::always_inline]] inline void open_loop() {
    ++eval::detail::loop_starts;
    frames::frame_open_loop(frames::markers().body);
    unset_t::push();
}

// The number of words a foreach or remove-each sets per step: those of a
// block (which must not be empty), else 1.
uint32_t word_count(const Cell& words) {
    if (type_of(words) != type_block) return 1;
    uint32_t n = uint32_t(block_t::length_at(words));
    if (n == 0) raise_invalid_arg(words);
    return n;
}

// One step of foreach or remove-each over the moving series copy.
bool step_words(Cell& series, Cell& words, uint32_t n) {
    if (type_of(words) == type_block) return loop_steps::foreach_next_multi(series, words, n);
    if (type_of(series) == type_map) raise_invalid_arg(words);
    return loop_steps::foreach_next(series, words);
}
}  // namespace

namespace {
// Runs a block of while or until in the loop frame from position `from`
// (the quiet statements before it done), its value landing in the frame's
// result slot. A run from a later position than the block's own has the
// errors and events of the whole block's run: only positions tell them.
Status run_from(const Cell& block, uint32_t from) {
    Cell rest = block;
    rest.w1 = from;
    return run_block(rest);
}

// Runs the body of loop, repeat, forever, foreach, remove-each or forall
// (and the blocks of while and until):
// decoded (eval::QuietBody) while its steps decode, else as a block run.
class BodyRun {
public:
    // `words`: the word or block of words the loop sets between steps, or
    // null; `decode`: whether the body may run decoded, false for a loop
    // that changes a series between steps. In reference mode every step is
    // the body's plain run.
    // `counter`: the loop sets its word to integers only.
    explicit BodyRun(const Cell* words = nullptr, bool decode = true, bool counter = false) : words_(words) {
        if (!decode || eval::detail::reference) decoded_.give_up();
        if (counter) decoded_.counts();
    }

    [[gnu::always_inline]] Status operator()(const Cell& body) {
        if (decoded_.active()) {
            Status s;
            if (run_decoded(body, s)) return s;
        }
        return run_block(body);
    }

private:
    // The step as the decoded body takes it; false when nothing of it ran,
    // `s` otherwise the step's status. In the loop itself: a step costs
    // one call, that of the step entry.
    [[gnu::always_inline]] bool run_decoded(const Cell& body, Status& s) {
        Cell last;
        s = Status::ok;
        uint32_t from = decoded_.run(body, words_, last, s);
        if (s != Status::ok) return true;
        if (from == eval::quiet_all) {
            stack::reset_with_result(last);
            s = Status::ok;
            return true;
        }
        if (from == body.w1) return false;
        s = run_from(body, from);
        return true;
    }

    const Cell* words_;
    eval::QuietBody decoded_;
};
}  // namespace

// The condition block runs in the loop frame too: a break or continue there
// is refused. The result is always unset. While their statements are
// quiet, the steps are taken by eval::quiet_loop; once it hands one back,
// test and body are each run decoded (BodyRun) from the next step on.
Status while_(bool, const int32_t*) {
    Cell* args = stack::arg_base();
    open_loop();
    BodyRun test_run, body_run;
    bool quiet = true;
    for (;;) {
        collector::safe_point();
        stack::stack_reset();
        uint32_t from = args[0].w1;
        bool in_body = false;  // the test ran quietly, the body's run takes up at `from`
        if (quiet) {
            Cell last;
            eval::QuietLoop q = eval::quiet_loop(args[0], &args[1], false, from, last);
            if (q == eval::QuietLoop::ended) break;
            if (q == eval::QuietLoop::pause) continue;
            quiet = false;
            in_body = q == eval::QuietLoop::body;
        }
        Status s;
        if (!in_body) {
            s = from == args[0].w1 ? test_run(args[0]) : run_from(args[0], from);
            if (s == Status::break_ || s == Status::continue_)
                raise_error(err_cat::throw_, err_id::throw_::while_cond);
            if (s != Status::ok) return s;
            if (!logic_t::arg_true_q()) break;
            stack::stack_reset();
            eval::words_set();
            s = body_run(args[1]);
        } else {
            s = from == args[1].w1 ? body_run(args[1]) : run_from(args[1], from);
        }
        // Test and body run by programs of their own: what one stored
        // quietly (a word the other calls or reads as an operator) is
        // nothing the other's next step would look at without this (and
        // above, between test and body).
        eval::words_set();
        Step step = loop_step(s);
        if (step == Step::leave) break;
        if (step == Step::pass) return s;
    }
    frames::frame_close();
    return answer(unset_t::value);
}

// Until the body's value is true; a continue skips the test.
Status until(bool, const int32_t*) {
    Cell* args = stack::arg_base();
    open_loop();
    BodyRun body_run;
    bool quiet = true;
    for (;;) {
        collector::safe_point();
        stack::stack_reset();
        uint32_t from = args[0].w1;
        if (quiet) {
            Cell last;
            eval::QuietLoop q = eval::quiet_loop(args[0], nullptr, true, from, last);
            if (q == eval::QuietLoop::ended) {
                stack::reset_with_result(last);
                break;
            }
            if (q == eval::QuietLoop::pause) continue;
            quiet = false;
        }
        Status s = from == args[0].w1 ? body_run(args[0]) : run_from(args[0], from);
        if (s == Status::break_) break;
        if (s == Status::continue_) continue;
        if (s != Status::ok) return s;
        if (logic_t::arg_true_q()) break;
    }
    return finish_frame();
}

namespace {
// The steps of loop, repeat, forever and foreach, in the loop frame: each
// after a safe point, `next` moves the loop on and cuts the stack for the
// body's value (false at the loop's end); then the body runs. Answers the
// frame's close at the end or at a break, else the status that is not the
// loop's.
template <typename Next>
[[gnu::always_inline]] inline Status run_steps(BodyRun& body_run, const Cell& body, Next next) {
    for (;;) {
        collector::safe_point();
        if (!next()) break;
        Status s = body_run(body);
        Step step = loop_step(s);
        if (step == Step::leave) break;
        if (step == Step::pass) return s;
    }
    return finish_frame();
}
}  // namespace

Status loop(bool, const int32_t*) {
    Cell* args = stack::arg_base();
    int32_t n = loop_steps::loop_count(args[0]);
    if (n < 1) return answer(none_t::value);
    open_loop();
    BodyRun body_run;
    int32_t i = 0;
    return run_steps(body_run, args[1], [&] {
        if (i >= n) return false;
        ++i;
        stack::stack_reset();
        return true;
    });
}

// The value cell becomes the counter. The word is not made local: after the
// loop it keeps the last count it was given.
Status repeat(bool, const int32_t*) {
    Cell* args = stack::arg_base();
    int32_t n = loop_steps::loop_count(args[1]);
    if (n < 1) return answer(none_t::value);
    args[1] = Cell{type_integer, 0, 0, 0};
    open_loop();
    BodyRun body_run(&args[0], true, true);
    loop_steps::WordCell cell;
    return run_steps(body_run, args[2], [&] {
        if (int32_t(args[1].w2) >= n) return false;
        stack::stack_reset();
        args[1].w2 += 1;
        loop_steps::store_word(args[0], args[1], cell);
        return true;
    });
}

Status forever(bool, const int32_t*) {
    Cell* args = stack::arg_base();
    open_loop();
    BodyRun body_run;
    return run_steps(body_run, args[0], [] {
        stack::stack_reset();
        return true;
    });
}

// A copy of the series (pushed above the arguments) moves; the argument
// stays as given. A step may run Vyr code (an object's change handler), so
// it runs with the result slot kept.
//
// Over a text or a block with one word, loop_steps::text_step or block_step
// keeps the word's value cell between steps.
Status foreach(bool, const int32_t*) {
    Cell* args = stack::arg_base();
    uint32_t n = word_count(args[0]);
    Cell* series = stack::push_copy(args[1]);
    open_loop();
    BodyRun body_run(&args[0]);
    bool one_word = type_of(args[0]) != type_block;
    bool one_text = one_word && series_t::text_family_q(type_of(*series));
    bool one_block = one_word && series_t::block_family_q(type_of(*series));
    loop_steps::WordCell cell;
    // One loop for each kind of step, chosen once.
    auto steps = [&](auto step) {
        return run_steps(body_run, args[2], [&] {
            stack::stack_keep();
            bool more = step();
            if (more) stack::stack_reset();
            return more;
        });
    };
    if (one_text) return steps([&] { return loop_steps::text_step(*series, args[0], cell); });
    if (one_block) return steps([&] { return loop_steps::block_step(*series, args[0], cell); });
    return steps([&] { return step_words(*series, args[0], n); });
}

// Removes the elements just visited when the body's value is true; the
// result is the series as given.
Status remove_each(bool, const int32_t*) {
    Cell* args = stack::arg_base();
    uint32_t n = word_count(args[0]);
    Cell* series = stack::push_copy(args[1]);
    open_loop();
    BodyRun body_run(&args[0], false);
    for (;;) {
        collector::safe_point();
        stack::stack_keep();
        if (!step_words(*series, args[0], n)) break;
        stack::stack_reset();
        Status s = body_run(args[2]);
        if (s == Status::break_) break;
        if (s == Status::continue_) continue;
        if (s != Status::ok) return s;
        loop_steps::remove_each_step(*series, n, *stack::arg_base());
    }
    frames::frame_discard();
    return answer(args[1]);
}

// Moves the word's own series value through its positions. The body may
// move the word too, but not give it another series. At a normal end the
// word gets its starting position back; a break leaves it where it is.
Status forall(bool, const int32_t*) {
    Cell* args = stack::arg_base();
    Cell* start = word_t::push_value(args[0]);
    if (!series_t::series_type_q(type_of(*start))) checks::raise_expect_arg(0, *start);
    open_loop();
    BodyRun body_run(&args[0]);
    for (;;) {
        collector::safe_point();
        stack::stack_keep();
        if (loop_steps::at_tail(*word_t::get(args[0]))) break;
        stack::stack_reset();
        Status s = body_run(args[1]);
        Step step = loop_step(s);
        if (step == Step::leave) return finish_frame();
        if (step == Step::pass) return s;
        Cell* now = word_t::get(args[0]);
        if (!series_t::series_type_q(type_of(*now)) || now->w2 != start->w2)
            raise_error(err_cat::script, err_id::script::bad_loop_series, now);
        now->w1 += 1;
    }
    stack::stack_keep();
    word_t::set(args[0], *start);
    return finish_frame();
}

}  // namespace vyr::natives
