// The routines of `system/view/platform` whose bodies call the back end's
// gui/ interface (making, updating, showing and destroying views, text
// sizes and metrics, and the stubs of this back end).
//
// Each is a routine! value made at start-up with its argument block from the
// routine source (boot/routines.vyr) and bound, by its system path, into the
// platform object once that object exists.
#pragma once

#include <string>
#include <vector>

#include "runtime/cell.h"

namespace vyr::tui {

// Start-up (boot step, after the library's routines): makes the routines.
void make_routines(const Cell& specs);
// Their names (system paths), for the check of the routine source.
std::vector<std::string> routine_names();

}  // namespace vyr::tui
