// The back end's one way into Vyr code (see vyr_call.h).
#include "view/terminal/vyr_call.h"

#include "datatypes/context.h"
#include "datatypes/none.h"
#include "datatypes/symbol.h"
#include "datatypes/unwind.h"
#include "datatypes/word.h"
#include "engine/eval.h"
#include "runtime/collector.h"
#include "runtime/stack.h"
#include "view/terminal/faces.h"

namespace vyr::tui {

Status call_vyr(const Cell& fn, const char* name, const Cell* args, uint32_t count, Cell& answer, Errors errors) {
    // The answer cell is rooted so that a collection during the call keeps whatever lands in it.
    collector::CellRoot keep(&answer);
    // The stack top recorded here is put back after the call, on the normal path and on the
    // contained-error path.
    stack::Mark mark;
    unwind::Site site;
    Status s = Status::ok;
    try {
        // The arguments are copied before anything can move them.
        Cell* callee = stack::push_copy(fn);
        // Read after the callee is pushed and before any argument, so it points where the
        // arguments start.
        Cell* first = stack::top();
        for (uint32_t i = 0; i < count; ++i) stack::push_copy(args[i]);
        s = eval::call_value(*callee, first, count, word_t::make_global(name), answer);
    } catch (const Unwind& u) {
        if (errors == Errors::pass_on) throw;
        site.restore();
        // An unwind whose code is a status is answered as that status; any other becomes
        // Status::error.
        s = unwind::status_code_q(u.code) ? Status(u.code) : Status::error;
    }
    mark.restore();
    return s;
}

Status call_vyr(const Cell& fn, const char* name, std::initializer_list<Cell> args, Cell& answer, Errors errors) {
    return call_vyr(fn, name, args.begin(), uint32_t(args.size()), answer, errors);
}

Cell tui_helper(const char* name) {
    // Answers none unless `TUI-helpers` is a global object and the named field holds a function.
    Cell* helpers = context_t::global_symbol_value(symbol_t::make("TUI-helpers"));
    if (!helpers || type_of(*helpers) != type_object) return none_t::value;
    Cell fn = field_value(*helpers, name);
    return type_of(fn) == type_function ? fn : none_t::value;
}

}  // namespace vyr::tui
