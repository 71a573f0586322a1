// event!: the events a back end makes, read through the accessors it installs,
// and the empty values they read while no back end is installed.
#include <gtest/gtest.h>

#include "datatypes/pair.h"
#include "datatypes/word.h"
#include "runtime/memory.h"
#include "tests/unit/engine_fixture.h"
#include "view/event.h"

using namespace vyr;
using namespace vyr::test;

namespace {

// The click and wheel type codes handed to make_backend_event; picked_of below answers a float
// only for type_wheel.
constexpr uint32_t type_click = 9, type_wheel = 11;

// A back end whose message m names a face that the test stands in for by the
// integer 100 + m, at the offset m x 2.
void face_of(uint32_t message, Cell* out) { *out = integer(100 + int32_t(message)); }
// The pair is built from the message and 2, and the first test reads the message 7 back from the
// offset's w2.
void offset_of(uint32_t message, Cell* out) { *out = pair_t::cell_of(int32_t(message), 2); }
// Ignores the message: the special_key flag alone picks the word page-up over the char 'k' carried
// in w2.
void key_of(uint32_t, uint32_t flags, Cell* out) {
    *out = (flags & event_t::flag::special_key) ? word_t::make_global("page-up") : Cell{type_char, 0, 'k', 0};
}
// A wheel event picks a zero-valued float cell, and any other type picks the message as an
// integer.
void picked_of(uint32_t message, uint32_t type, Cell* out) {
    *out = type == type_wheel ? Cell{type_float, 0, 0, 0} : integer(int32_t(message));
}

class EventTest : public EngineTest {
protected:
    // Words are made after init and before any test runs, since an event's type field reads back
    // as a word!, and the back end is cleared so each test starts without one.
    void SetUp() override {
        EngineTest::SetUp();
        event_t::init();
        event_t::make_words();
        event_t::install_backend(nullptr);
    }
    void TearDown() override {
        // Clearing the back end before engine teardown keeps the pointer to a test's local Backend
        // from staying installed after that test returns.
        event_t::install_backend(nullptr);
        EngineTest::TearDown();
    }
    // Reads one field of an event into a zero-initialised cell, so the tests only compare the cell
    // read_field writes.
    Cell field(const Cell& event, int32_t f) {
        Cell out{};
        event_t::read_field(event, f, &out);
        return out;
    }
};

}  // namespace

// Message 7 traced through the accessors: face 100 + 7 = 107, offset pair with 7 in w2, key 'k'
// because special_key is clear, picked 7 because the type is a click; shift reads true and ctrl
// false from the flags.
TEST_F(EventTest, BackEndEventReadsEveryFieldThroughItsAccessors) {
    event_t::Backend backend;
    backend.face = face_of;
    backend.offset = offset_of;
    backend.key = key_of;
    backend.picked = picked_of;
    event_t::install_backend(&backend);
    Cell e = event_t::make_backend_event(type_click, 7, event_t::flag::shift | event_t::flag::down);
    EXPECT_EQ(int_of(field(e, event_t::field_face)), 107);
    // Window has no accessor in this Backend, so it reads as none even with a back end installed.
    EXPECT_EQ(type_of(field(e, event_t::field_window)), type_none);  // no reader: none
    Cell offset = field(e, event_t::field_offset);
    EXPECT_EQ(type_of(offset), type_pair);
    EXPECT_EQ(int32_t(offset.w2), 7);
    EXPECT_EQ(field(e, event_t::field_key).w2, uint32_t('k'));
    EXPECT_EQ(int_of(field(e, event_t::field_picked)), 7);
    EXPECT_EQ(field(e, event_t::field_shift_q).w1, 1u);
    EXPECT_EQ(field(e, event_t::field_ctrl_q).w1, 0u);

    // With special_key set, key_of answers a word!, and type_wheel makes picked_of answer a
    // float!.
    Cell special = event_t::make_backend_event(type_wheel, 1, event_t::flag::special_key);
    EXPECT_EQ(type_of(field(special, event_t::field_key)), type_word);
    EXPECT_EQ(type_of(field(special, event_t::field_picked)), type_float);
}

// With no back end, the accessor-backed fields read empty: face and window none, offset a zero
// pair, key none, picked 0, while the type still reads as a word.
TEST_F(EventTest, BackEndEventReadsEmptyValuesWithoutBackEnd) {
    Cell e = event_t::make_backend_event(type_click, 3, event_t::flag::special_key | 'x');
    EXPECT_EQ(type_of(field(e, event_t::field_face)), type_none);
    EXPECT_EQ(type_of(field(e, event_t::field_window)), type_none);
    Cell offset = field(e, event_t::field_offset);
    EXPECT_EQ(type_of(offset), type_pair);
    EXPECT_EQ(offset.w2, 0u);
    EXPECT_EQ(offset.w3, 0u);
    EXPECT_EQ(type_of(field(e, event_t::field_key)), type_none);
    EXPECT_EQ(int_of(field(e, event_t::field_picked)), 0);
    EXPECT_EQ(type_of(field(e, event_t::field_type)), type_word);
}

// 0, 39 and the largest uint32 are all types the event table does not name, so the type field
// reads none for each.
TEST_F(EventTest, TypeZeroAndUnknownTypesReadAsNone) {
    for (uint32_t type : {0u, 39u, 0xFFFFFFFFu}) {
        Cell e = event_t::make_backend_event(type, 0, 0);
        EXPECT_EQ(type_of(field(e, event_t::field_type)), type_none) << type;
    }
}

// Both reads must give a block! of length 2, matching the control and alt flags set, yet their
// series differ, so no read returns a block shared with an earlier one.
TEST_F(EventTest, EachReadOfFlagsMakesANewBlock) {
    Cell e = event_t::make_backend_event(type_click, 0, event_t::flag::control | event_t::flag::alt);
    Cell a = field(e, event_t::field_flags);
    Cell b = field(e, event_t::field_flags);
    ASSERT_EQ(type_of(a), type_block);
    EXPECT_NE(a.w2, b.w2);
    EXPECT_EQ(memory::series_length(a.w2), 2u);
}

// The event is made by make from an integer rather than a block, and although a back end with face
// and offset accessors is installed, neither is consulted: face and type read none and the
// offset's w2 is 0.
TEST_F(EventTest, AnEventMadeFromNoBlockNeverReadsThroughTheBackEnd) {
    event_t::Backend backend;
    backend.face = face_of;
    backend.offset = offset_of;
    event_t::install_backend(&backend);
    Cell spec = integer(42);
    Cell e{};
    event_t::make(&e, &spec, type_event);
    EXPECT_EQ(type_of(field(e, event_t::field_face)), type_none);
    EXPECT_EQ(field(e, event_t::field_offset).w2, 0u);
    EXPECT_EQ(type_of(field(e, event_t::field_type)), type_none);
}
