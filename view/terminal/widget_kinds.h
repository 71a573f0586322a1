// The terminal widgets: the update, draw and event callbacks that give the
// records of certain face types their behaviour (field editing, buttons,
// text lists, check boxes, radio buttons, progress bars, group boxes).
// Every other face type keeps the plain face drawing.
//
// Widget texts (a check box's mark, a progress bar, a text list's lines)
// are built by the `TUI-helpers` functions in Vyr, called through the one
// C++-to-Vyr call entry; the callbacks that call them keep no pointer into
// a series across the call.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "view/terminal/widgets.h"

namespace vyr::tui {

// Gives the widget the callbacks of its face's type and its starting state
// (a field's caret); the update callback runs once here.
void attach_widget_kind(Widget& widget);

// A field's caret: characters from the text's index, and cells.
struct FieldEdit {
    int32_t caret_index = 0;
    int32_t caret_column = 0;
    int32_t text_width = 0;
};
FieldEdit field_edit(const Widget& widget);

// Calls `TUI-helpers/NAME face`; answers its value, none when it failed.
Cell call_tui_helper(const char* name, const Cell& face);

}  // namespace vyr::tui
