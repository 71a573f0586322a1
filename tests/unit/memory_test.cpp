// Memory manager, series primitives, raw arrays, the cycle-detection stack,
// external resources and the console output hook.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "heap_fixture.h"
#include "runtime/catch_codes.h"
#include "runtime/memory_frames.h"
#include "runtime/platform.h"
#include "runtime/print_hooks.h"
#include "tests/unit/output_capture.h"

#if defined(VYR_POISON) && VYR_POISON
#include <sanitizer/asan_interface.h>
#endif

using namespace vyr;
using memory::buffer_of;
using memory::SeriesBuffer;
class MemoryTest : public test::HeapTest {};

namespace {

// True when p lies in the frame's data area, from data() up to, but not including, end.
bool in_frame(const memory::SeriesFrame* f, const void* p) {
    auto a = uintptr_t(p);
    return a >= uintptr_t(const_cast<memory::SeriesFrame*>(f)->data()) && a < uintptr_t(f->end);
}

}  // namespace

// ---- Sizes and frames --------------------------------------------------------

TEST_F(MemoryTest, CapacitiesRoundToSixteenAndZeroRequestsGetSixteenBytes) {
    // Each case gives an allocator, the capacity it must round to and the unit size it records.
    struct Case {
        NodeId (*make)();
        uint32_t capacity;
        uint32_t unit;
    };
    // Capacities round up to 16 bytes: 0 becomes 16, 17 becomes 32, five 4-byte units (20 bytes)
    // become 32, and three 16-byte cells become exactly 48.
    const Case cases[] = {
        {[] { return memory::alloc_bytes(0); }, 16, 1},
        {[] { return memory::alloc_bytes(17); }, 32, 1},
        {[] { return memory::alloc_units(0, 2); }, 16, 2},  // room for 8 two-byte units
        {[] { return memory::alloc_units(0, 4); }, 16, 4},
        {[] { return memory::alloc_units(5, 4); }, 32, 4},
        {[] { return memory::alloc_cells(3); }, 48, 16},
    };
    for (const Case& c : cases) {
        SeriesBuffer* b = buffer_of(c.make());
        EXPECT_EQ(b->capacity, c.capacity);
        EXPECT_EQ(b->unit(), c.unit);
        // Apart from the unit bits, a fresh buffer carries only in_use and allocated.
        EXPECT_EQ(b->flags & ~memory::flag::unit_mask, memory::flag::in_use | memory::flag::allocated);
        EXPECT_EQ(b->head, 0u);
        EXPECT_EQ(b->tail, 0u);
        EXPECT_EQ(uintptr_t(b->data()) % 8, 0u) << "data areas are 8-byte aligned";
    }
}

// The buffer's header starts at the old bump pointer. 16 bytes of capacity move the pointer 40
// bytes, so 24 bytes go to the buffer overhead.
TEST_F(MemoryTest, SixteenBytesTakeFortyBytesOfFrameRoom) {
    uint8_t* before = memory::mem.series_current->bump;
    NodeId n = memory::alloc_bytes(16);
    EXPECT_EQ(memory::mem.series_current->bump - before, 40);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(buffer_of(n)), before);
}

TEST_F(MemoryTest, ANeedEqualToTheRoomLeftDoesNotFit) {
    memory::SeriesFrame* first = memory::mem.series_current;
    size_t room = first->room();
    // Capacities are multiples of 16 and each need adds the same overhead, so a frame's room stays
    // at 8 mod 16.
    ASSERT_EQ(room % 16, 8u);  // every need is 8 mod 16, and so is the room left
    EXPECT_FALSE(collector::collection_pending());
    // The request minus the overhead is a multiple of 16, so no rounding occurs and the need is
    // exactly the room. It goes to a new frame, and the old frame's room is left untouched.
    NodeId n = memory::alloc_bytes(uint32_t(room - memory::buffer_overhead));  // need == room
    EXPECT_FALSE(in_frame(first, buffer_of(n)));
    EXPECT_EQ(first->room(), room);
    EXPECT_FALSE(collector::collection_pending()) << "below the collection point a new frame asks for none";

    // Making the first frame current again shows that a need 16 bytes smaller still fits in it.
    memory::mem.series_current = first;
    NodeId m = memory::alloc_bytes(uint32_t(room - memory::buffer_overhead - 16));  // need == room - 16
    EXPECT_TRUE(in_frame(first, buffer_of(m)));
}

TEST_F(MemoryTest, FirstFrameIsOneMegabyteAndLaterOnesTwo) {
    // A 1.5 MB buffer never fits the space left in a frame, so each one opens a new frame. That
    // makes one first frame plus three more.
    for (int i = 0; i < 3; ++i) memory::alloc_bytes(0x180000);  // each fills most of a 2 MB frame
    auto stats = collector::memory_stats();
    ASSERT_EQ(stats.series_frames.size(), 4u);
    uint32_t one_mb = 0;
    for (const auto& f : stats.series_frames) {
        if (f.total == memory::first_frame_size) ++one_mb;
        else EXPECT_EQ(f.total, memory::max_frame_size);
    }
    EXPECT_EQ(one_mb, 1u);
    EXPECT_TRUE(stats.big_blocks.empty());
}

// Frames are not populated: a page is mapped in when a buffer first reaches
// it, so a frame the heap keeps but never fills costs no memory.
TEST_F(MemoryTest, ANewFrameTouchesNoPageBeforeABufferReachesIt) {
    memory::SeriesFrame* f = memory::new_series_frame();
    auto page = size_t(sysconf(_SC_PAGESIZE));
    // Rounds the data start up to a page boundary and counts only whole pages before end. mincore
    // sets bit 0 for each resident page.
    uintptr_t first = (uintptr_t(f->data()) + page - 1) & ~(page - 1);
    size_t pages = (uintptr_t(f->end) - first) / page;
    std::vector<unsigned char> resident(pages);
    ASSERT_EQ(mincore(reinterpret_cast<void*>(first), pages * page, resident.data()), 0);
    size_t touched = 0;
    for (unsigned char r : resident) touched += r & 1;
    EXPECT_EQ(touched, 0u);
}

// Start-up reserves its room before it allocates: the next buffers go into
// the first frame added, not into the frame that was current.
TEST_F(MemoryTest, ReservedRoomTakesTheNextBuffers) {
    memory::SeriesFrame* before = memory::mem.series_current;
    // The request exceeds the room available, so at least one frame is added and becomes current
    // before any buffer is made.
    memory::reserve_series_room(memory::first_frame_size + memory::max_frame_size);
    memory::SeriesFrame* added = memory::mem.series_current;
    ASSERT_NE(added, before);
    auto* b = reinterpret_cast<uint8_t*>(buffer_of(memory::alloc_cells(4)));
    EXPECT_TRUE(b >= added->data() && b < added->end);
    size_t room = 0;
    for (memory::SeriesFrame* f = memory::mem.series_first; f; f = f->next) room += f->room();
    EXPECT_GE(room, size_t(memory::first_frame_size + memory::max_frame_size) - 128);  // less the buffer above
    // Room already there is not added again.
    memory::reserve_series_room(memory::max_frame_size);
    EXPECT_EQ(memory::mem.series_current, added);
}

TEST_F(MemoryTest, BigBlockThresholdIsANeedOfTwoMegabytes) {
    // A capacity of 0x1FFFE0 plus 0x18 of overhead stays just under 2 MB, so the buffer goes into
    // a frame.
    NodeId below = memory::alloc_bytes(0x1FFFE0);  // need 0x1FFFF8
    EXPECT_FALSE(buffer_of(below)->flags & memory::flag::big);
    collector::recycle();  // clears the pending request of the new frame

    // Rounding takes the capacity up to 0x1FFFF0. Adding the overhead makes the need 0x200008,
    // which crosses 2 MB, so the buffer becomes a big block recorded with that need.
    NodeId at = memory::alloc_bytes(0x1FFFE1);  // capacity 0x1FFFF0, need 0x200008
    SeriesBuffer* b = buffer_of(at);
    EXPECT_TRUE(b->flags & memory::flag::big);
    EXPECT_EQ(b->capacity, 0x1FFFF0u);
    auto stats = collector::memory_stats();
    ASSERT_EQ(stats.big_blocks.size(), 1u);
    EXPECT_EQ(stats.big_blocks[0], 0x200008u);
    EXPECT_FALSE(collector::collection_pending());
    // The second big block brings the total past the collection point.
    memory::alloc_bytes(0x1FFFE1);
    EXPECT_TRUE(collector::collection_pending()) << "big blocks count toward the collection point";
}

TEST_F(MemoryTest, NoCollectionHappensInsideAllocation) {
    uint32_t before = collector::cycles();
    // About 4 MB of buffers open several frames. The collector only marks a collection as pending;
    // it never runs inside an allocation.
    for (int i = 0; i < 4000; ++i) memory::alloc_bytes(1000);  // several frames' worth
    EXPECT_EQ(collector::cycles(), before);
    EXPECT_TRUE(collector::collection_pending());
}

TEST_F(MemoryTest, AllocNodeSkipsDoNotUseFrames) {
    memory::NodeFrame* first = memory::mem.node_first;
    // A frame with do_not_use set gets no new nodes. The flag is cleared again afterwards.
    first->do_not_use = 1;
    NodeId n = memory::alloc_bytes(1);
    EXPECT_NE(memory::node_frame_of(n), first);
    first->do_not_use = 0;
}

TEST_F(MemoryTest, NodesOfSeveralFramesEachReachTheirOwnBuffer) {
    std::vector<NodeId> ids;
    // Three frames' worth of slots, each buffer holding its own index so it can be checked after
    // the frames fill.
    for (uint32_t i = 0; i < 3 * memory::node_frame_slots; ++i) {
        ids.push_back(memory::alloc_bytes(4));
        std::memcpy(buffer_of(ids.back())->data(), &i, 4);
    }
    for (uint32_t i = 0; i < ids.size(); ++i) {
        NodeId n = ids[i];
        memory::NodeFrame* f = memory::node_frame_of(n);
        ASSERT_NE(f, nullptr);
        // A node id packs the frame number above node_slot_bits and the slot index below them. The
        // buffer's node field points back to the id.
        EXPECT_EQ(f->number, n >> memory::node_slot_bits);
        EXPECT_EQ(memory::slot_of(n), f->slots() + (n & ((1u << memory::node_slot_bits) - 1)));
        EXPECT_EQ(buffer_of(n)->node, n);
        uint32_t stored;
        std::memcpy(&stored, buffer_of(n)->data(), 4);
        EXPECT_EQ(stored, i);
    }
}

// Stress mode frees and remakes every node frame at each cycle; the pages of
// a freed frame move to the next new frame, which must come out like a fresh
// one, under another number, without the memory count changing.
TEST_F(MemoryTest, AFrameMadeFromSparePagesIsLikeAFreshOne) {
    memory::NodeFrame* old = memory::new_node_frame();
    uint32_t old_number = old->number;
    size_t total = memory::os_total();
    // A value left in a slot checks that the next frame rebuilds its free list instead of keeping
    // old contents.
    old->slots()[5] = 0x1234;
    // Freeing with true keeps the pages for the next new frame, so os_total does not drop.
    memory::free_node_frame(old, true);
    EXPECT_EQ(memory::node_frame_of(old_number << memory::node_slot_bits), nullptr);
    memory::NodeFrame* f = memory::new_node_frame();
    EXPECT_GT(f->number, old_number);
    EXPECT_EQ(memory::os_total(), total);
    EXPECT_EQ(f->used, 0u);
    // The rebuilt free list links each slot to the next one; the last slot holds 0.
    EXPECT_EQ(f->free_head, f->slots());
    EXPECT_EQ(f->slots()[5], uintptr_t(f->slots() + 6));
    EXPECT_EQ(f->slots()[memory::node_frame_slots - 1], 0u);
    // Freeing without the flag returns the pages, so os_total falls.
    memory::free_node_frame(f);
    EXPECT_LT(memory::os_total(), total);
}

TEST_F(MemoryTest, ARequestBeyondTheLargestSeriesRaisesNoMemory) {
    // The child process shows which path ran: 254 means the request of 0x40000000 four-byte units
    // threw Unwind, and 1 means any other outcome.
    EXPECT_EXIT(
        {
            try {
                memory::alloc_series(0x40000000, 4);
            } catch (const Unwind&) {
                std::exit(254);
            }
            std::exit(1);
        },
        ::testing::ExitedWithCode(254), "");
}

// ---- Growth --------------------------------------------------------------------

TEST_F(MemoryTest, FullBlockDoublesAndTheOldBufferIsAbandoned) {
    NodeId blk = memory::alloc_cells(2);
    // The owned flag makes the flag comparison after the move test more than the default flags.
    memory::set_series_flags(blk, memory::flag::owned);
    for (int i = 0; i < 2; ++i) *series::alloc_tail_cell(blk) = Cell{type_integer, 0, uint32_t(i), 0};
    SeriesBuffer* old = buffer_of(blk);
    uint32_t old_flags = old->flags;
    // Two cells fill the 32-byte capacity, so the third one doubles the capacity to 64 in a new
    // buffer. The old buffer loses its node and its in_use flag.
    Cell* third = series::alloc_tail_cell(blk);
    SeriesBuffer* now = buffer_of(blk);
    ASSERT_NE(now, old);
    EXPECT_EQ(now->capacity, 64u);
    EXPECT_EQ(now->flags, old_flags);
    EXPECT_EQ(now->node, blk);
    EXPECT_EQ(old->node, no_node);
    EXPECT_FALSE(old->flags & memory::flag::in_use);
    EXPECT_EQ(type_of(*third), uint32_t(type_unset));
    EXPECT_EQ(memory::series_length(blk), 3u);
    EXPECT_EQ(memory::cell_at(blk, 1)->w2, 1u);
#if defined(VYR_POISON) && VYR_POISON
    EXPECT_TRUE(__asan_address_is_poisoned(old->data())) << "room left by a move is poisoned";
#endif
}

TEST_F(MemoryTest, TailBytesGrowToTwiceTheRequestWhenItExceedsTheCapacity) {
    NodeId n = memory::alloc_bytes(16);
    // 100 bytes exceed the capacity of 16, so the capacity becomes twice the request, 200, which
    // rounds up to 208.
    series::alloc_tail_bytes(n, 100);
    EXPECT_EQ(buffer_of(n)->capacity, 208u);
    EXPECT_EQ(buffer_of(n)->used(), 100u);
    // The request of 200 does not exceed the capacity of 208, so the capacity doubles instead.
    series::alloc_tail_bytes(n, 200);  // 300 > 208: twice the capacity
    EXPECT_EQ(buffer_of(n)->capacity, 416u);
}

TEST_F(MemoryTest, AnEmptyCapacityStillGrows) {
    // Unlike a byte request of 0, zero cells give a capacity of 0, and doubling alone would keep
    // it there. Growth must still reach one cell.
    NodeId blk = memory::alloc_cells(0);
    EXPECT_EQ(buffer_of(blk)->capacity, 0u);
    series::alloc_tail_cell(blk);
    EXPECT_EQ(buffer_of(blk)->capacity, 16u);
}

TEST_F(MemoryTest, ExpandCopiesFromAMiddleHeadWithoutReadingPastTheData) {
    // A middle head in 16 bytes starts at 8. The 8 bytes written then reach exactly to the end of
    // the data area.
    NodeId n = memory::alloc_series(16, 1, memory::head_at_middle);
    SeriesBuffer* b = buffer_of(n);
    EXPECT_EQ(b->head, 8u);
    EXPECT_TRUE(b->flags & memory::flag::head_middle);
    std::memcpy(series::alloc_tail_bytes(n, 8), "abcdefgh", 8);
    // Expanding moves the used bytes to the front, with head 0, fills the remaining capacity with
    // '.', and reads only the 8 used bytes.
    SeriesBuffer* grown = memory::expand_series_filled(n, 64, '.');
    EXPECT_EQ(grown->head, 0u);
    EXPECT_EQ(grown->used(), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(grown->data()), 64), "abcdefgh" + std::string(56, '.'));
}

TEST_F(MemoryTest, AMiddleHeadOfCellsStaysOnACell) {
    // Three cells take 48 bytes, and their middle byte, 24, is not on a cell boundary, so the head
    // is placed on a 16-byte boundary.
    SeriesBuffer* b = buffer_of(memory::alloc_series(3, 16, memory::head_at_middle));
    EXPECT_EQ(b->capacity, 48u);
    EXPECT_EQ(b->head % 16, 0u);
}

TEST_F(MemoryTest, AFixedSeriesGrowsIntoAnotherFixedBuffer) {
    NodeId f = memory::alloc_fixed_series(2, 16);
    SeriesBuffer* b = buffer_of(f);
    EXPECT_EQ(b->flags & 0xFFFFFF00u, 0xA0100000u);
    // Three cells overflow the 32-byte fixed buffer, so the data moves to a 64-byte buffer that is
    // also fixed.
    for (int i = 0; i < 3; ++i) *series::alloc_tail_cell(f) = Cell{type_integer, 0, uint32_t(i + 7), 0};
    SeriesBuffer* now = buffer_of(f);
    EXPECT_TRUE(now->flags & memory::flag::fixed);
    EXPECT_EQ(now->capacity, 64u);
    EXPECT_EQ(memory::cell_at(f, 2)->w2, 9u);
}

TEST_F(MemoryTest, CopySeriesKeepsFlagsHeadTailAndData) {
    // The third argument places the head at 4, so 5 bytes bring the tail to 9. The copy keeps both
    // values.
    NodeId n = memory::alloc_series(32, 1, 4);
    std::memcpy(series::alloc_tail_bytes(n, 5), "hello", 5);
    memory::set_series_flags(n, memory::flag::from_utf16);
    NodeId c = memory::copy_series_buffer(n);
    SeriesBuffer* a = buffer_of(n);
    SeriesBuffer* b = buffer_of(c);
    EXPECT_NE(a, b);
    EXPECT_EQ(b->flags, a->flags);
    EXPECT_EQ(b->head, 4u);
    EXPECT_EQ(b->tail, 9u);
    EXPECT_EQ(std::memcmp(b->head_ptr(), "hello", 5), 0);

    memory::set_series_flags(n, memory::flag::owned);
    // Offset 1 and length 3 count from the head, which gives "ell". The part keeps from_utf16 but
    // not owned.
    NodeId part = series::copy_series_part(n, 1, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer_of(part)->head_ptr()), buffer_of(part)->used()), "ell");
    EXPECT_FALSE(buffer_of(part)->flags & memory::flag::owned);
    EXPECT_TRUE(buffer_of(part)->flags & memory::flag::from_utf16);
}

TEST_F(MemoryTest, UnsetAndFilledAllocationsCoverTheWholeCapacity) {
    // The length stays 0 while all three cells already hold the unset header.
    NodeId u = memory::alloc_unset_cells(3);
    SeriesBuffer* b = buffer_of(u);
    EXPECT_EQ(b->tail, b->head);
    auto* cells = reinterpret_cast<Cell*>(b->data());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cells[i].header, uint32_t(type_unset));
    NodeId f = memory::alloc_filled_bytes(5, 0x5A);
    SeriesBuffer* fb = buffer_of(f);
    // Filling covers all 16 bytes of the rounded capacity, not only the 5 requested.
    for (uint32_t i = 0; i < fb->capacity; ++i) ASSERT_EQ(fb->data()[i], 0x5A);
}

// ---- Raw arrays ------------------------------------------------------------------

TEST_F(MemoryTest, IntArrays) {
    // An array of 4-byte ints starting with room for two, so five appends force growth.
    NodeId a = series::make_array(2, 4);
    EXPECT_EQ(buffer_of(a)->unit(), 4u);
    for (int32_t v : {10, 20, 30, 40, 50}) series::array_append_int(a, v);  // grows past 16 bytes
    EXPECT_EQ(series::array_length(a), 5u);
    EXPECT_EQ(series::array_find_int(a, 30), 8) << "a byte offset";
    EXPECT_EQ(series::array_find_int(a, 31), -1);
    // Inserting at 1 puts 15 second, as seen by pick, which counts from 1. An insertion position
    // past the end appends instead.
    series::array_insert_int(a, 15, 1);
    series::array_insert_int(a, 99, 100);  // past the end: appended
    EXPECT_EQ(series::array_pick_int(a, 2), 15);
    EXPECT_EQ(series::array_pick_int(a, 7), 99);
    series::array_poke_int(a, 1, -1);
    series::array_remove_int(a, 12345);  // absent: nothing
    EXPECT_EQ(series::array_length(a), 7u);
    // Removal is by value, so 30 goes from wherever it sits.
    series::array_remove_int(a, 30);
    std::vector<int32_t> got;
    for (uint32_t i = 1; i <= series::array_length(a); ++i) got.push_back(series::array_pick_int(a, i));
    EXPECT_EQ(got, (std::vector<int32_t>{-1, 15, 20, 40, 50, 99}));
    NodeId copy = series::array_copy(a);
    // Truncating at 1 leaves nothing. The copy is a separate series and keeps its six entries.
    series::array_truncate(a, 1);
    EXPECT_EQ(series::array_length(a), 0u);
    EXPECT_EQ(series::array_length(copy), 6u);
    series::array_clear(copy);
    EXPECT_EQ(series::array_length(copy), 0u);
}

TEST_F(MemoryTest, ByteArraysAppendFromThemselvesAcrossGrowth) {
    NodeId a = series::make_array(0, 1);
    // Sixteen bytes fill the capacity exactly, so the next append must grow the buffer while its
    // source points inside the old one.
    series::array_append_bytes(a, "0123456789abcdef", 16);  // full
    series::array_append_bytes(a, series::array_head(a) + 10, 6);  // source moves with the growth
    series::array_append_byte(a, '!');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(series::array_head(a)), series::array_length(a)),
              "0123456789abcdefabcdef!");
    EXPECT_EQ(series::array_pick_byte(a, 2), '1');
    // Removing 4 bytes gives 19. A start of 100 is out of range and is ignored.
    series::array_remove_at(a, 2, 4);
    series::array_remove_at(a, 100, 4);  // out of range: nothing
    EXPECT_EQ(series::array_length(a), 19u);
    EXPECT_EQ(series::array_pick_byte(a, 3), '6');
}

// ---- Cycle-detection stack -------------------------------------------------------

TEST_F(MemoryTest, CycleStackHolds999Entries) {
    // 999 is the most the stack holds. pop_n plus one pop empties it, and a further pop on the
    // empty stack does nothing.
    for (uint32_t i = 1; i <= 999; ++i) series::cycle_push(i);
    EXPECT_EQ(series::cycle_depth(), 999u);
    EXPECT_TRUE(series::cycle_find(500));
    EXPECT_FALSE(series::cycle_find(1000));
    series::cycle_pop_n(998);
    series::cycle_pop();
    series::cycle_pop();  // empty: nothing
    EXPECT_EQ(series::cycle_depth(), 0u);
}

// The child exits with 254 only if the 1000th push threw Unwind and also left the stack empty.
TEST_F(MemoryTest, The1000thPushEmptiesTheStackAndRaisesTooDeep) {
    EXPECT_EXIT(
        {
            for (uint32_t i = 1; i <= 999; ++i) series::cycle_push(i);
            try {
                series::cycle_push(1000);
            } catch (const Unwind&) {
                std::exit(series::cycle_depth() == 0 ? 254 : 1);
            }
            std::exit(1);
        },
        ::testing::ExitedWithCode(254), "");
}

TEST_F(MemoryTest, MoldCycleAppendsThePlaceholderOfTheType) {
    struct Case {
        uint32_t type;
        bool mold;
        const char* text;
    };
    const Case cases[] = {
        {type_block, true, "[...]"},  {type_hash, true, "[...]"},   {type_paren, true, "(...)"},
        {type_map, true, "#[...]"},   {type_object, true, "make object! [...]"},
        {type_path, true, "..."},     {type_set_path, true, "..."}, {type_block, false, "..."},
        {type_object, false, "..."},
    };
    const NodeId key = 4242;
    for (const Case& c : cases) {
        // An object cell holds its node in w1; the other types hold it in w2.
        Cell v = c.type == type_object ? Cell{c.type, key, 0, 0} : Cell{c.type, 0, key, 0};
        NodeId out = memory::alloc_units(0, 2);
        int32_t budget = 100;
        // If the node is not on the cycle stack, mold_cycle returns false and appends nothing.
        // Once the node is pushed, it appends the placeholder and takes its length from the
        // budget.
        EXPECT_FALSE(series::mold_cycle(v, out, budget, c.mold));
        series::cycle_push(key);
        EXPECT_TRUE(series::mold_cycle(v, out, budget, c.mold));
        // Resetting the stack keeps one case's key from being found in the next case.
        series::cycle_reset();
        SeriesBuffer* b = buffer_of(out);
        std::string got;
        // The output series has 2-byte units, and each unit's value is read back as one char.
        for (uint32_t i = 0; i < b->length(); ++i) got += char(reinterpret_cast<uint16_t*>(b->head_ptr())[i]);
        EXPECT_EQ(got, c.text);
        EXPECT_EQ(budget, 100 - int32_t(std::strlen(c.text)));
    }
}

// ---- External resources ------------------------------------------------------------

namespace {
// Counts calls to the release callback and records the last object passed to it.
int released = 0;
void* last_released = nullptr;
void count_release(void* object) {
    ++released;
    last_released = object;
}
}  // namespace

TEST_F(MemoryTest, ResourceTableDoublesOnTheThousandthAddition) {
    int objects[1000];
    // Slots are numbered from 0, and the table starts with 1000 entries. The 1000th addition takes
    // slot 999 and doubles the table to 2000.
    for (int i = 0; i < 999; ++i) EXPECT_EQ(resources::add_external_resource(&objects[i], 0), i);
    EXPECT_EQ(resources::external_entry_count(), 1000u);
    EXPECT_EQ(resources::add_external_resource(&objects[999], 0), 999);
    EXPECT_EQ(resources::external_entry_count(), 2000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(resources::external_object(i), &objects[i]);
    // A null object still takes a slot.
    EXPECT_EQ(resources::add_external_resource(nullptr, 0), 1000);
}

TEST_F(MemoryTest, AnUnmarkedResourceIsReleasedOnceAndItsSlotReused) {
    released = 0;
    uint32_t kind = resources::register_resource_kind("image", count_release);
    // The first kind registered gets number 1. Kind 0 stands for resources with no release
    // callback.
    EXPECT_EQ(kind, 1u);
    int kept_object = 0, dropped_object = 0;
    int32_t kept = resources::add_external_resource(&kept_object, kind);
    int32_t dropped = resources::add_external_resource(&dropped_object, kind);
    // A handle! cell in a rooted block keeps its slot.
    NodeId blk = memory::alloc_cells(1);
    collector::NodeRoot root(blk);
    *series::alloc_tail_cell(blk) = Cell{type_handle, 0, 0, uint32_t(kept)};
    collector::recycle();
    // Only the unreferenced resource is released.
    EXPECT_EQ(released, 1);
    EXPECT_EQ(last_released, &dropped_object);
    collector::recycle();
    EXPECT_EQ(released, 1) << "released exactly once";
    EXPECT_EQ(resources::external_object(kept), &kept_object);
    EXPECT_EQ(resources::add_external_resource(&dropped_object, kind), dropped) << "the slot freed last is taken next";
}

TEST_F(MemoryTest, MarkReplaceAndRemoveResources) {
    released = 0;
    uint32_t kind = resources::register_resource_kind("image", count_release);
    int a = 0, b = 0;
    int32_t slot = resources::add_external_resource(&a, kind);
    // The first mark returns true; a second mark finds the slot already marked and returns false.
    EXPECT_TRUE(resources::mark_external_resource(slot, nullptr));
    EXPECT_FALSE(resources::mark_external_resource(slot, nullptr)) << "already marked";
    // Replacing an object with itself releases nothing; replacing it with a different object
    // releases the old one.
    resources::replace_external_object(slot, &a);
    EXPECT_EQ(released, 0);
    resources::replace_external_object(slot, &b);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(last_released, &a);
    // Removing with true releases the object and returns -1. A second removal finds the slot
    // unused and releases nothing.
    EXPECT_EQ(resources::remove_external_resource(slot, true), -1);
    EXPECT_EQ(released, 2);
    EXPECT_EQ(resources::remove_external_resource(slot, true), -1);  // no longer in use: nothing
    EXPECT_EQ(released, 2);
    EXPECT_FALSE(resources::mark_external_resource(slot, nullptr));
    int32_t none_kind = resources::add_external_resource(&a, 0);
    // A kind-0 slot with no reference is freed at collection and its object is cleared, without
    // any callback.
    collector::recycle();  // kind 0: freed without a release call
    EXPECT_EQ(released, 2);
    EXPECT_EQ(resources::external_object(none_kind), nullptr);
}

TEST_F(MemoryTest, ExternalReferenceTableGrowsAndKeepsItsValues) {
    // Ids start at 1, so removing id 0 is ignored.
    resources::extref_remove(0);  // ignored
    NodeId blk = memory::alloc_cells(1);
    *series::alloc_tail_cell(blk) = Cell{type_integer, 0, 77, 0};
    uint32_t first = resources::extref_add(test::block_cell(blk));
    EXPECT_EQ(first, 1u);
    for (uint32_t i = 2; i <= 100; ++i) EXPECT_EQ(resources::extref_add(Cell{type_integer, 0, i, 0}), i);
    EXPECT_EQ(memory::series_length(*resources::extref_root()), 100u);
    // The root block holds 100 entries, so the 101st id doubles it to 200.
    EXPECT_EQ(resources::extref_add(Cell{type_integer, 0, 101, 0}), 101u);
    EXPECT_EQ(memory::series_length(*resources::extref_root()), 200u);
    collector::recycle();
    // The collection kept the parked block alive because it is reachable from the table.
    Cell* parked = resources::extref_get(first);
    ASSERT_EQ(type_of(*parked), uint32_t(type_block));
    EXPECT_EQ(memory::cell_at(parked->w2, 0)->w2, 77u);
    resources::extref_remove(50);
    // Removing id 50 frees it, and the next addition takes it.
    EXPECT_EQ(resources::extref_add(Cell{type_none, 0, 0, 0}), 50u);
    // Id 201 is past the table, so the result is null.
    EXPECT_EQ(resources::extref_get(201), nullptr);
}

// ---- The console output hook -------------------------------------------------------

namespace {

// Builds a series of the given unit width by copying the first width bytes of each char32_t, which
// are its low bytes on a little-endian host.
NodeId text_of(const std::u32string& text, uint32_t width) {
    NodeId s = memory::alloc_units(uint32_t(text.size()), width);
    for (char32_t c : text) std::memcpy(series::alloc_tail_bytes(s, width), &c, width);
    return s;
}
}  // namespace

TEST_F(MemoryTest, ConsoleHookWritesFromTheIndexToTheTail) {
    struct Case {
        std::u32string text;
        uint32_t width;
        uint32_t index;
        bool line_end;
        std::string out;
    };
    // The output is the UTF-8 form of the text from the index onward, followed by a newline when
    // line_end is set. Width 1 covers Latin-1, width 2 a character from the Basic Multilingual
    // Plane, and width 4 one beyond it.
    const Case cases[] = {
        {U"h\u00E9llo", 1, 1, true, "\xC3\xA9llo\n"},
        {U"\u20ACx", 2, 0, false, "\xE2\x82\xAC" "x"},
        {U"a\U0001F600", 4, 0, true, "a\xF0\x9F\x98\x80\n"},
        {U"abc", 1, 3, true, "\n"},  // index at the tail: only the line end
        {U"abc", 1, 9, false, ""},   // index past the tail: nothing
    };
    for (const Case& c : cases) {
        // For a string cell, w1 holds the index where printing starts.
        Cell str{type_string, c.index, text_of(c.text, c.width), 0};
        test::OutputCapture cap;
        hooks::console_print_hook(&str, c.line_end);
        EXPECT_EQ(cap.take(), c.out);
    }
}

TEST_F(MemoryTest, ConsoleHookReportsAnUnknownWidth) {
    NodeId s = memory::alloc_units(4, 1);
    // Width 3 is not a known encoding, so the hook prints an error line with the width instead of
    // the text.
    memory::set_unit_width(s, 3);
    Cell str{type_string, 0, s, 0};
    test::OutputCapture cap;
    hooks::console_print_hook(&str, true);
    EXPECT_EQ(cap.take(), "Error: unknown string encoding: 3\n");
}
