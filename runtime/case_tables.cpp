#include "runtime/case_tables.h"

#include <algorithm>


namespace vyr::case_tables {

namespace {
#include "runtime/case_data.inc"

struct Table {
    uint32_t entries[table_entries];
};

// A table holding the pairs of `list`, 0 elsewhere.
template <size_t N>
constexpr Table table_of(const CasePair (&list)[N]) {
    Table t{};
    for (const CasePair& p : list) t.entries[p.from] = p.to;
    return t;
}

// Built by the compiler: read-only data of the program, whose pages are read
// from the program file only where a lookup reaches them, so start-up writes
// none of them.
constexpr Table upper_storage = table_of(bmp_to_upper);
constexpr Table lower_storage = table_of(bmp_to_lower);
}  // namespace

const uint32_t* to_upper_table = nullptr;
const uint32_t* to_lower_table = nullptr;

void init_case_tables() {
    to_upper_table = upper_storage.entries;
    to_lower_table = lower_storage.entries;
}

uint32_t supplementary_case(uint32_t cp, bool upper) {
    std::span<const CasePair> list = upper ? std::span<const CasePair>(supp_to_upper) : supp_to_lower;
    auto it = std::lower_bound(list.begin(), list.end(), cp,
                               [](const CasePair& p, uint32_t key) { return p.from < key; });
    return it != list.end() && it->from == cp ? it->to : cp;
}

std::span<const CasePair> pairs(PairList which) {
    switch (which) {
        case PairList::bmp_upper: return bmp_to_upper;
        case PairList::bmp_lower: return bmp_to_lower;
        case PairList::supplementary_upper: return supp_to_upper;
        case PairList::supplementary_lower: return supp_to_lower;
    }
    return {};
}

}  // namespace vyr::case_tables
