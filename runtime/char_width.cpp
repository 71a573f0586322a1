// Display width (see char_width.h).
#include "runtime/char_width.h"

#include <algorithm>
#include <iterator>

namespace vyr {

namespace {

struct Range {
    int32_t low, high;
};

#include "runtime/char_width_tables.inc"

// Each table must be sorted by low, with ranges that do not overlap. Code points outside the whole
// span are rejected first. upper_bound then finds the first range starting after cp, and the range
// before it holds cp only if cp <= its high. For example, with [10,20] and [30,40], 25 lands after
// [10,20] and is rejected.
template <size_t N>
bool in_table(int32_t cp, const Range (&table)[N]) {
    if (cp < table[0].low || cp > table[N - 1].high) return false;
    auto it = std::upper_bound(std::begin(table), std::end(table), cp,
                               [](int32_t c, const Range& r) { return c < r.low; });
    return it != std::begin(table) && cp <= std::prev(it)->high;
}

}  // namespace

int char_width(int32_t cp) {
    if (cp == 0) return 0;
    if (cp < 32 || (cp >= 127 && cp <= 159)) return 1;
    if (in_table(cp, zero_width_table)) return 0;
    if (in_table(cp, wide_table)) return 2;
    return 1;
}

// The ambiguous table is tested before anything else. A character in it is 2 wide even if
// char_width would call it 0 or 1.
int char_width_ambiguous(int32_t cp) { return in_table(cp, ambiguous_width_table) ? 2 : char_width(cp); }

}  // namespace vyr
