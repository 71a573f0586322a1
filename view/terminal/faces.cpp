// Reading face fields (see faces.h).
#include "view/terminal/faces.h"

#include <cstring>

#include "datatypes/context.h"
#include "datatypes/errors.h"
#include "datatypes/object.h"
#include "datatypes/symbol.h"
#include "datatypes/tuple.h"
#include "datatypes/unwind.h"
#include "datatypes/word.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace vyr::tui {

// One search of the object's words by the name's symbol; the name is only
// interned (no global word is made for it).
Cell* field_of(const Cell& object, const char* name) {
    // Only an object value has words to search; any other type answers null before the name's
    // symbol is made.
    if (type_of(object) != type_object) return nullptr;
    int32_t entry = context_t::find_word(object.w1, symbol_t::make(name), true);
    if (entry < 0) return nullptr;
    // The found word's w3 holds the index of the field's value in the object's context, and the
    // answer points at that value cell.
    return context_t::context_value_at(object.w1, int32_t(context_t::word_at(object.w1, entry)->w3));
}

Cell field_value(const Cell& object, const char* name) {
    Cell* c = field_of(object, name);
    return c ? *c : Cell{type_none, 0, 0, 0};
}

int32_t word_symbol(const Cell& value) {
    uint32_t t = type_of(value);
    // The symbol of each of these six word types is in w2; every other type answers -1.
    if (t != type_word && t != type_lit_word && t != type_get_word && t != type_set_word && t != type_refinement &&
        t != type_issue)
        return -1;
    return symbols::resolve_alias(int32_t(value.w2));  // the canonical spelling
}

bool is_word(const Cell& value, const char* name) {
    int32_t s = word_symbol(value);
    // Both sides go through alias resolution, so a word spelled with an alias of `name` matches
    // too.
    return s >= 0 && symbol_t::resolve_alias(symbol_t::make(name)) == s;
}

bool is_true(const Cell& value) { return type_of(value) == type_logic && value.w1 != 0; }

Cell option_of(const Cell& options, const char* key) {
    if (type_of(options) != type_block) return Cell{type_none, 0, 0, 0};
    uint32_t n = memory::series_length(options.w2);
    // The scan starts at the block's index and stops one short of its end, so a key in the last
    // slot has no value and is passed over. Keys and values need not alternate: the first cell
    // that matches wins. In [size 10 color red], key color gives red.
    for (uint32_t i = options.w1; i + 1 < n; ++i)
        if (is_word(*memory::cell_at(options.w2, i), key)) return *memory::cell_at(options.w2, i + 1);
    return Cell{type_none, 0, 0, 0};
}

Cell value_of_word(const Cell& word) {
    unwind::Site site;
    // A failing get unwinds here; the site is restored and the last error cleared, so the caller
    // sees none and no error is left behind.
    try {
        if (Cell* v = word_t::get(word)) return *v;
    } catch (const Unwind&) {
        site.restore();
        errors::clear_last_error();
    }
    return Cell{type_none, 0, 0, 0};
}

bool has_characters(const Cell& value) {
    // w1 is the string's index, so a string at its tail counts as empty.
    return type_of(value) == type_string && value.w1 < memory::series_length(value.w2);
}

uint32_t tuple_colour(const Cell& tuple) {
    uint32_t n = tuple_t::count_of(tuple);
    const uint8_t* b = tuple_t::bytes_of(tuple);
    uint32_t colour = 0;
    // Byte i lands in bits 8i to 8i+7: 255.0.128 gives 0x8000FF. Bytes past the fourth are
    // ignored.
    for (uint32_t i = 0; i < 4 && i < n; ++i) colour |= uint32_t(b[i]) << (8 * i);
    return colour;
}

}  // namespace vyr::tui
