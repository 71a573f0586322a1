// The back end's one way into Vyr code.
//
// Every call the back end makes into Vyr (`system/view/awake`, the
// `TUI-helpers` functions) goes through `call_vyr`, which hands the function
// to the evaluator's one C++-to-Vyr entry (eval::call_value) under its
// stack limits. The function and its arguments are copied onto the
// argument stack for the call, where the collector keeps them, and the
// stack top is put back after it. The answer lands in a cell the caller
// passes; it is rooted while the call runs.
//
// A call that contains its errors catches every error and throw of the
// function (the back end's own work goes on: an event counts as not done,
// a widget text stays as it was) and answers their status; a call that
// passes them on lets them reach the Vyr code that called the back end.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "runtime/catch_codes.h"
#include "runtime/cell.h"

namespace vyr::tui {

enum class Errors { contain, pass_on };

// Calls the function value with the arguments; `name` names its frame.
Status call_vyr(const Cell& fn, const char* name, std::initializer_list<Cell> args, Cell& answer, Errors errors);
Status call_vyr(const Cell& fn, const char* name, const Cell* args, uint32_t count, Cell& answer, Errors errors);

// The function `TUI-helpers/NAME` of the GUI engine, or none when the engine
// has no such helper.
Cell tui_helper(const char* name);

}  // namespace vyr::tui
