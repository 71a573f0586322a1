// The natives table, its order by native index, and the argument check.
#include "engine/natives.h"

#include "datatypes/checks.h"

#include <cstring>

#include "tests/unit/engine_fixture.h"

using namespace vyr;
using namespace vyr::test;

namespace {
// Each test re-initializes the natives table, so appends from earlier tests do not carry over.
class NativesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        natives::natives_init();
    }
};

// Does nothing; it gives appended entries a known address to compare against.
Status fake_native(bool, const int32_t*) { return Status::ok; }

struct Named {
    uint32_t index;
    const char* word;
};
// Built from the VYR_NATIVES list in list order, so position i holds the native with index i + 1,
// as the first test checks.
constexpr Named by_index[] = {
#define VYR_NAMED(index, name, word) {index, word},
    VYR_NATIVES(VYR_NAMED)
#undef VYR_NAMED
};

// A typeset of the listed type ids.
Cell typeset_of(std::initializer_list<uint32_t> types) {
    // Sets one bit per type id in the bytes from w1, most significant bit first: type 9 sets byte
    // 1 with mask 0x80 >> 1 = 0x40.
    Cell t{type_typeset, 0, 0, 0};
    auto* bytes = reinterpret_cast<uint8_t*>(&t.w1);
    for (uint32_t type : types) bytes[type >> 3] |= uint8_t(0x80u >> (type & 7));
    return t;
}
}  // namespace

TEST_F(NativesTest, TheIndexDecidesTheSlot) {
    ASSERT_EQ(std::size(by_index), size_t(natives::native_count));
    for (uint32_t i = 0; i < natives::native_count; ++i) EXPECT_EQ(by_index[i].index, i + 1);
    struct Case {
        const char* word;
        uint32_t index;
    } cases[] = {{"if", 1}, {"debase", 84}, {"enbase", 91}, {"sign?", 97}, {"zero?", 100}, {"size?", 101},
                 {"apply", 107}};
    for (const Case& c : cases) EXPECT_STREQ(by_index[c.index - 1].word, c.word);

    // Appends continue after the natives; a native! value reaches its
    // routine through the slot it stores.
    const natives::NativeFn more[] = {fake_native, fake_native};
    natives::natives_append(2, more);
    const uint32_t next = natives::native_count + 1;
    EXPECT_EQ(natives::entry(next), fake_native);
    // A native cell with the slot of index next + 1 reaches the second appended routine.
    EXPECT_EQ(natives::entry_of(Cell{type_native, natives::slot_of(next + 1), 0, 0}), fake_native);
    // Past the two appended entries and past table_slots, entry answers nullptr.
    EXPECT_EQ(natives::entry(next + 2), nullptr);
    EXPECT_EQ(natives::entry(natives::table_slots + 1), nullptr);
}

TEST_F(NativesTest, PrintBlockLivesInTheRootBlock) {
    Cell* p = natives::print_block();
    EXPECT_EQ(type_of(*p), uint32_t(type_block));
    // The print block is sized for print_block_cells cells, and its cell lies inside the root
    // block's cells.
    EXPECT_EQ(memory::buffer_of(p->w2)->capacity, natives::print_block_cells * memory::cell_width);
    Cell* root = memory::cell_head(series::root_block);
    EXPECT_TRUE(p >= root && p < memory::cell_tail(series::root_block));
}

// An argument refused by the check names the calling native's word, the
// argument's datatype and the argument's word in the native's spec.
TEST_F(NativesTest, ArgumentChecksNameTheCallAndTheSpecWord) {
    Cell length = word_t::make_global("length");
    // The spec lists value, an empty block, the /size refinement and its word length, which the
    // error names below.
    Cell spec = block_of({word_t::make_global("value"), block_of({}), refinement_t::load_text_in("size"), length});
    Cell to_hex = global_word("engine-to-hex", Cell{type_native, natives::slot_of(54), spec.w2, 0});

    frames::frame_open(to_hex);
    // Pushes an integer argument and then a string argument with empty fields.
    Cell* n = stack::push_copy(integer(1));
    stack::push_copy(Cell{type_string, 0, 0, 0});
    Cell numbers = typeset_of({type_integer, type_float});
    // An argument whose type is in the typeset passes, and the same pointer comes back.
    EXPECT_EQ(checks::check_arg_type(numbers, 0, n), n);
    EXPECT_EQ(checks::check_native_arg(-1, numbers, 2), nullptr);  // refinement not used: not checked
    EXPECT_EQ(natives::refinement_arg(-1), nullptr);
    // Refinement argument 1 is the cell right after n, the string pushed second.
    EXPECT_EQ(natives::refinement_arg(1), n + 1);

    // The string fails the numbers check; the error names the native's word, the string datatype
    // and the spec word length.
    EXPECT_RAISES(checks::check_native_arg(1, numbers, 2), err_cat::script, err_id::script::expect_arg);
    const errors::ErrorRecord& e = errors::last_error();
    EXPECT_EQ(e.args[0].w2, to_hex.w2);
    EXPECT_EQ(type_of(e.args[1]), uint32_t(type_datatype));
    EXPECT_EQ(e.args[1].w1, uint32_t(type_string));
    EXPECT_EQ(e.args[2].w2, length.w2);
}
