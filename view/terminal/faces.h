// Reading the fields of face, font and para objects from the back end.
//
// A field is found by its name in the object, so that any object with the
// face's field names serves; an absent field reads as none.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace vyr::tui {

// The field's value cell, or null when the value is not an object or has
// no such field.
Cell* field_of(const Cell& object, const char* name);
// The field's value, none when absent.
Cell field_value(const Cell& object, const char* name);
// The canonical symbol of a word value (any word type), or -1.
int32_t word_symbol(const Cell& value);
// Whether the value is a word (any word type) spelled `name`.
bool is_word(const Cell& value, const char* name);
bool is_true(const Cell& value);  // logic! true
// The value after the word `key` in an options block, none when there is
// none (or the value is not a block).
Cell option_of(const Cell& options, const char* key);
// A word's value; none when it has none (unbound or unset).
Cell value_of_word(const Cell& word);
// Whether the string value has characters from its index on.
bool has_characters(const Cell& value);
// Calls fn with a copy of each face of the face's `pane` block, in block
// order. The block is read anew at each step: fn may free widgets or
// change the pane.
template <typename Fn>
void for_each_pane_face(const Cell& face, Fn fn) {
    for (uint32_t i = 0;; ++i) {
        Cell pane = field_value(face, "pane");
        if (type_of(pane) != type_block || pane.w1 + i >= memory::series_length(pane.w2)) return;
        fn(*memory::cell_at(pane.w2, pane.w1 + i));
    }
}

// A tuple's colour with R in the low byte, G and B next and alpha on top
// (0 for a tuple of three bytes).
uint32_t tuple_colour(const Cell& tuple);

}  // namespace vyr::tui
