// The write version of a series: unchanged by reads, copies and collections
// (which move buffers and renumber nodes), changed by every kind of writer,
// and never repeated for a changed series or for a new series under a reused
// node id.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "boot/boot.h"
#include "datatypes/actions.h"
#include "datatypes/context.h"
#include "datatypes/owners.h"
#include "datatypes/word.h"
#include "engine/eval.h"
#include "engine/lexer.h"
#include "engine/natives.h"
#include "engine/parse.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/series.h"
#include "tests/unit/boot_fixture.h"

using namespace vyr;
using memory::series_version;

namespace {

// ---- The version in the memory manager -----------------------------------------

class SeriesVersionTest : public test::RuntimeTest {};

TEST_F(SeriesVersionTest, StableUntilAChangeThenNeverAnOldNumber) {
    NodeId n = memory::alloc_cells(4);
    uint64_t first = series_version(n);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(series_version(n), first) << "asking again is a read";
    std::vector<uint64_t> seen{first};
    for (int i = 0; i < 3; ++i) {
        memory::note_change(n);
        uint64_t now = series_version(n);
        for (uint64_t old : seen) EXPECT_NE(now, old);
        seen.push_back(now);
    }
    // A change of another series leaves this one's version alone.
    NodeId other = memory::alloc_cells(4);
    series_version(other);
    memory::note_change(other);
    EXPECT_EQ(series_version(n), seen.back());
}

// The undecoded mark lasts exactly as long as the version it was set at:
// through moves, but not through a change (even once a fresh version was
// read), nor into a copy or a grown buffer.
TEST_F(SeriesVersionTest, TheUndecodedMarkLastsWithItsVersion) {
    memory::alloc_cells(64);  // room for compaction to move the live one down
    NodeId n = memory::alloc_cells(4);
    collector::NodeRoot keep(n);
    EXPECT_FALSE(memory::undecoded(memory::buffer_of(n)));
    memory::mark_undecoded(n);
    EXPECT_TRUE(memory::undecoded(memory::buffer_of(n)));
    stress_collect();
    EXPECT_TRUE(memory::undecoded(memory::buffer_of(n))) << "a move keeps it";
    NodeId copy = memory::copy_series_buffer(n);
    series_version(copy);
    EXPECT_FALSE(memory::undecoded(memory::buffer_of(copy)));
    memory::note_change(n);
    EXPECT_FALSE(memory::undecoded(memory::buffer_of(n)));
    series_version(n);
    EXPECT_FALSE(memory::undecoded(memory::buffer_of(n))) << "a fresh version starts unmarked";
    memory::mark_undecoded(n);
    memory::expand_series(n, 256);
    series_version(n);
    EXPECT_FALSE(memory::undecoded(memory::buffer_of(n)));
}

TEST_F(SeriesVersionTest, CollectionsAndCompactionKeepIt) {
    // A dead buffer first, so that compaction has room to move the live one down.
    memory::alloc_cells(64);
    NodeId n = memory::alloc_cells(4);
    *series::alloc_tail_cell(n) = test::integer(1);
    uint64_t v = series_version(n);
    collector::NodeRoot keep(n);
    memory::SeriesBuffer* before = memory::buffer_of(n);
    stress_collect();
    EXPECT_NE(memory::buffer_of(n), before) << "the buffer was expected to move";
    EXPECT_EQ(series_version(n), v);
    stress_collect();
    EXPECT_EQ(series_version(n), v);
}

TEST_F(SeriesVersionTest, GrowthAndCopiesGiveNewVersions) {
    NodeId n = memory::alloc_cells(1);
    uint64_t v = series_version(n);
    NodeId copy = memory::copy_series_buffer(n);
    NodeId part = series::copy_series_part(n, 0, 0);
    EXPECT_EQ(series_version(n), v) << "copying reads the source";
    EXPECT_NE(series_version(copy), v);
    EXPECT_NE(series_version(part), v);
    memory::expand_series(n, 256);
    EXPECT_NE(series_version(n), v) << "a replaced buffer";
    uint64_t grown = series_version(n);
    series::alloc_tail_cells(n, 40);  // grows again on the way
    EXPECT_NE(series_version(n), grown);
}

TEST_F(SeriesVersionTest, ANewSeriesUnderAReusedNodeIdIsNotTheOldOne) {
    NodeId dead = memory::alloc_cells(4);
    uint64_t old = series_version(dead);
    collector::set_node_compaction(false);  // the node frame stays, with the dead node's slot free
    collector::recycle();
    NodeId reused = no_node;
    std::vector<NodeId> kept;
    for (int i = 0; i < 20000 && reused == no_node; ++i) {
        NodeId n = memory::alloc_cells(1);
        if (n == dead) reused = n;
        kept.push_back(n);
    }
    ASSERT_EQ(reused, dead) << "the node id was expected to come back";
    EXPECT_NE(series_version(reused), old);
}

TEST_F(SeriesVersionTest, ExhaustedStampsStartAnEraWithoutOldNumbers) {
    NodeId a = memory::alloc_cells(1), b = memory::alloc_cells(1);
    NodeId fixed = memory::alloc_fixed_series(1, memory::cell_width);
    memory::detail::version_stamp = UINT32_MAX - 2;
    uint64_t va = series_version(a), vf = series_version(fixed);  // the last two stamps of the era
    uint64_t vb = series_version(b);                                  // a new era
    EXPECT_NE(vb, va);
    EXPECT_NE(series_version(a), va) << "versions of the old era are forgotten";
    EXPECT_NE(series_version(fixed), vf);
    EXPECT_EQ(series_version(b), vb);
    // The next stamps of the new era meet old stamps again: the era keeps them apart.
    memory::note_change(a);
    EXPECT_NE(series_version(a), va);
}

// ---- Writers of block cells -----------------------------------------------------

struct Case {
    const char* setup;  // leaves the block in `b`
    const char* code;
};

// The evaluator with the built-in natives, actions and operators.
class BlockWritersTest : public test::BootedEngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(boot({"typesets", "natives", "actions", "operators"}));
    }
    static bool run(const std::string& code) { return evaluate(source_of(code)) == Outcome::ok; }
    // The node of the series the global word holds.
    static NodeId node_of(const char* name) { return word_t::get(word_t::make_global(name))->w2; }
    // The write version of the block in `b` after the case's setup, and
    // after its code.
    struct Versions {
        uint64_t before = 0, after = 0;
    };
    static Versions versions_across(const Case& c) {
        Versions v;
        if (!run(c.setup)) {
            ADD_FAILURE() << "the setup did not run";
            return v;
        }
        NodeId b = node_of("b");
        collector::NodeRoot keep(b);
        v.before = series_version(b);
        EXPECT_TRUE(run(c.code));
        v.after = series_version(b);
        return v;
    }
};

TEST_F(BlockWritersTest, EveryKindOfChangeGivesANewVersion) {
    const Case changes[] = {
        {"b: [1 2 3]", "poke b 1 9"},
        {"b: [1 2 3]", "b/2: 9"},
        {"b: [x 1 y 2]", "b/y: 5"},
        {"b: [x 1 y]", "b/y: 5"},  // a key in the last cell
        {"b: [1x2]", "b/1/x: 5"},  // a value held in the cell, changed in place
        {"b: [1 2 3]", "change b 7"},
        {"b: [1 2 3]", "change/part b [7 8] 3"},
        {"b: [1 2 3]", "append b 4"},
        {"b: [1 2 3]", "append b [4 5]"},
        {"b: [1 2 3]", "insert next b 0"},
        {"b: [1 2 3]", "remove b"},
        {"b: [1 2 3]", "take/last b"},
        {"b: [1 2 3]", "clear next b"},
        {"b: [1 2 3]", "trim b"},  // nothing to trim still counts as a write
        {"b: [3 1 2]", "sort b"},
        {"b: [3 1 2]", "sort/compare b func [x y] [x > y]"},
        {"b: [1 2 3]", "reverse b"},
        {"b: [1 2 3]", "random b"},
        {"b: [1 2 3]", "swap b next b"},
        {"b: [1 2 3] c: [4]", "swap c b"},
        {"b: [x 1]", "put b 'x 2"},
        {"b: [x 1]", "put b 'y 2"},
        {"b: [1 2 3]", "move b tail b"},
        {"b: [1 2 3] c: [4]", "move c b"},
        {"b: [1 2 3]", "new-line next b true"},
        {"b: [a b c]", "bind b make object! [a: 1]"},
        {"b: [b] d: reduce [b]", "bind d make object! [b: 1]"},  // b is inside the bound block
        {"b: [1 2 3]", "reduce/into [4 5] b"},
        {"b: [1 2 3]", "compose/into [4 5] tail b"},
        {"b: [1 2 3]", "remove-each v b [v = 2]"},
        {"b: [1 2 3]", "parse b [insert 0 to end]"},
        {"b: [1 2 3]", "parse b [remove skip to end]"},
        {"b: make hash! [x 1]", "b/x: 2"},
        {"b: to path! [x y]", "append b 'z"},
    };
    for (const Case& c : changes) {
        SCOPED_TRACE(std::string(c.setup) + " | " + c.code);
        Versions v = versions_across(c);
        EXPECT_NE(v.after, v.before);
    }
}

TEST_F(BlockWritersTest, ReadsCopiesAndSameBindingsKeepTheVersion) {
    const Case reads[] = {
        {"b: [1 2 3]", "pick b 1 b/2 find b 2 select b 1 length? b"},
        {"b: [1 2 3]", "copy b copy/deep b mold b form b"},
        {"b: [1 2 3]", "foreach v b [v] forall b [b/1]"},
        {"b: [1 + 2]", "do b reduce b"},
        {"b: [1 2 3]", "append copy b 4 sort copy b"},
        {"b: [a b] o: make object! [a: 1] bind b o", "bind b o"},  // nothing is rebound
        {"b: [1 2 3]", "recycle"},
        // A path over objects of two contexts keeps the field binding it last
        // found in its own word: a cache, not a change of its meaning.
        {"p: make object! [x: 1] q: make object! [y: 2 x: 3] b: 'o/x", "o: p do reduce [b] o: q do reduce [b]"},
    };
    for (const Case& c : reads) {
        SCOPED_TRACE(std::string(c.setup) + " | " + c.code);
        Versions v = versions_across(c);
        EXPECT_EQ(v.after, v.before);
    }
}

// An owner's handler runs Vyr code before and after the change: a version
// it takes before the change (a block run from there gets compiled) must not
// survive the change.
std::vector<uint64_t> versions_seen_by_handler;

void take_version(Cell*, Cell*, Cell* target, Cell*, Cell*, int32_t, int32_t) {
    versions_seen_by_handler.push_back(series_version(target->w2));
}

TEST_F(BlockWritersTest, AVersionTakenByAChangeHandlerDoesNotOutliveTheChange) {
    NodeId ctx = context_t::make(2, false, true, no_node, context_t::kind_object);
    Cell object{type_object, ctx, 0, memory::alloc_cells(1)};  // with an event record
    *context_t::self_slot(ctx) = object;
    Cell word = word_t::make_global("f");
    collector::CellRoot keep_object(&object);
    owners::set_fire_on_deep_change(take_version);
    for (const char* change : {"poke b 1 9", "append b 4", "sort/compare b func [x y] [x > y]"}) {
        SCOPED_TRACE(change);
        ASSERT_TRUE(run("b: [1 2 3]"));
        Cell b = *word_t::get(word_t::make_global("b"));
        owners::set_owned(b, object, word);
        versions_seen_by_handler.clear();
        ASSERT_TRUE(run(change));
        ASSERT_EQ(versions_seen_by_handler.size(), 2u) << "one call before the change, one after";
        NodeId n = node_of("b");
        EXPECT_NE(series_version(n), versions_seen_by_handler[0]);
        EXPECT_EQ(series_version(n), versions_seen_by_handler[1]);
        owners::clear_owned(b);
    }
    owners::set_fire_on_deep_change(nullptr);
}

}  // namespace
