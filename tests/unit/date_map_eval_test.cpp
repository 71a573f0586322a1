// date!, map!, hash! and vector! through the evaluator with the actions
// of the boot sources: literals, set-paths, refinements of the actions and
// the operators reach the datatype modules as scripts use them.
#include <gtest/gtest.h>

#include <string>

#include "boot/boot.h"
#include "datatypes/actions.h"
#include "engine/eval.h"
#include "engine/natives.h"
#include "runtime/error_catalog.h"
#include "tests/unit/boot_fixture.h"
#include "tests/unit/literal_fixture.h"

using namespace vyr;
using namespace vyr::test;

namespace {

class BootedTest : public BootedEngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The boot sources whose evaluation needs no native, then the two
        // operators these tests use.
        ASSERT_NO_FATAL_FAILURE(boot({"typesets", "actions"}));
        // Defines + and - as op! values over the add and subtract actions, then checks them: 1 + 2
        // is 3 and minus 1 leaves 2. A wrong answer stops SetUp before any case runs.
        ASSERT_EQ(run("+: make op! :add -: make op! :subtract 1 + 2 - 1"), "2");
        // Dates in the cases are written and molded with month names such as Jan and Dec, so all
        // twelve names are installed before any case runs.
        install_month_names({"January", "February", "March", "April", "May", "June", "July", "August",
                             "September", "October", "November", "December"});
    }
    // The mold of the code's last value, "error <id>" for an error, or
    // "status" when a throw or the like reached the top.
    static std::string run(const std::string& code) {
        std::string out;
        // The callback keeps the mold of each value it is handed, so only the last one survives.
        // An error outcome breaks out of the switch so the error recorded last can be named.
        switch (evaluate(source_of(code), [&](const Cell& v) { out = molded_text(v, {}); })) {
            case Outcome::ok: return out;
            case Outcome::status: return "status";
            case Outcome::error: break;
        }
        return std::string("error ") + error_id_name(errors::last_error());
    }
    static const char* error_id_name(const errors::ErrorRecord& e) {
        // Looks up the catalog entry by the record's category and id. A position outside the
        // catalog yields "?" rather than a null word.
        const error_catalog::Id* id = error_catalog::id(e.category, e.id);
        return id ? id->word : "?";
    }
};

TEST_F(BootedTest, DatesInScripts) {
    struct Case {
        const char* code;
        const char* result;
    } cases[] = {
        {"d: 31-Dec-2024 d/julian", "366"},
        {"d: 1-Jan-2024/10:00+01:00 d/time", "10:00:00"},
        {"pick 1-Jan-2021 'isoweek", "53"},
        {"pick 1-Jan-2024 15", "error out-of-range"},
        {"31-Dec-2024 + 1", "1-Jan-2025"},
        {"2 + 30-Dec-2024", "1-Jan-2025"},
        {"1:00 + 1-Jan-2024", "1-Jan-2024/1:00:00"},
        {"2-Jan-2024/1:00 - 1-Jan-2024/2:00", "0"},
        {"1-Jan-2024 + 1-Jan-2024", "error not-related"},
        {"make date! [2024 1 15]", "15-Jan-2024"},
        {"make date! [31 2 2024]", "error bad-to-arg"},
        {"to date! [31 2 2024]", "2-Mar-2024"},
        {"to date! -1", "31-Dec-1969/23:59:59"},
        {"to integer! 2-Jan-1970/0:00:00.6", "86401"},
        {"to date! \"1-Jan-2024\"", "error bad-to-arg"},
        {"d: 1-Jan-2024 d/fortnight", "error invalid-path"},
        {"d: 1-Jan-2024 d/year: 1.5", "error invalid-arg"},
        {"d: 1-Jan-2024/10:00+01:00 d/zone: 2", "2"},
    };
    // Worked cases: 31-Dec-2024 is day 366 because 2024 is a leap year. 1-Jan-2021 falls in ISO
    // week 53. 2-Jan 1:00 minus 1-Jan 2:00 is 23 hours, less than a day, so the answer is 0. to
    // date! rolls 31 February 2024 over by two days to 2 March, while make date! refuses it. -1 is
    // one second before the epoch, and 86400.6 seconds gives 86401.
    for (const auto& c : cases) EXPECT_EQ(run(c.code), c.result) << c.code;
}

TEST_F(BootedTest, MapsInScripts) {
    struct Case {
        const char* code;
        const char* result;
    } cases[] = {
        {"#[a 1 b 2]", "#[\n    a: 1\n    b: 2\n]"},
        {"mold/flat #[a 1 b 2]", "\"#[a: 1 b: 2]\""},
        {"make map! [a 1 b]", "error invalid-arg"},
        {"to map! 10", "error bad-to-arg"},
        {"m: #[a 1] m/a", "1"},
        {"m: #[a 1] k: [:a] select m k/1", "1"},
        {"m: #[a 1] find m 'a", "a"},
        {"m: #[a 1 b 2] remove/key m 'a length? m", "1"},
        {"m: #[a 1 b 2] remove m", "error missing-arg"},
        {"m: #[a 1 b 2] remove/key m 'a m/a: 3 m", "#[\n    a: 3\n    b: 2\n]"},
        {"m: #[\"abc\" 1] remove/key m \"ABC\" select m \"ABC\"", "1"},
        {"m: #[\"abc\" 1] select/case m \"ABC\"", "none"},
        {"m: make map! 4 put m 'k 1 m/k", "1"},
        {"m: #[] put m [1] 2", "error invalid-path"},
        {"m: #[a 1] m/b: 2 length? m", "2"},
        {"to block! #[a 1]", "[\n    a: 1\n]"},
        {"reflect #[a 1 b 2] 'words", "[a b]"},
    };
    // remove/key matches the key exactly, so "ABC" leaves "abc" in place. Plain select then finds
    // it in any letter case, while select/case does not. A get-word :a taken from a block selects
    // the key a, and a block key given to put is refused with invalid-path.
    for (const auto& c : cases) EXPECT_EQ(run(c.code), c.result) << c.code;
}

TEST_F(BootedTest, HashesAndVectorsInScripts) {
    struct Case {
        const char* code;
        const char* result;
    } cases[] = {
        {"make hash! [a 1 b 2]", "make hash! [a 1 b 2]"},
        {"h: make hash! [a 1 b 2] select h 'b", "2"},
        {"h: make hash! [3 1 2] sort h find h 2", "make hash! [2 3]"},
        {"h: make hash! 0 append h [x 1] select h 'x", "1"},
        {"b: [a 1] h: make hash! b append b 'z h", "make hash! [a 1]"},
        {"make vector! [integer! 16 5 [1 2]]", "make vector! [integer! 16 [1 2 0 0 0]]"},
        {"v: make vector! [1 2 3] v + 1 v", "make vector! [2 3 4]"},
        {"v: make vector! [1 2 3] w: v + v v", "make vector! [1 2 3]"},
        {"v: make vector! [integer! 8 [200]] pick v 1", "-56"},
        {"v: make vector! [1 2] append v 3 v", "make vector! [1 2 3]"},
        {"v: make vector! [1 2] append v 1.5", "error invalid-arg"},
        {"make vector! [1.5 2]", "error invalid-arg"},
        {"to vector! [1 2]", "error expect-arg"},
        {"to block! make vector! [1 2]", "[1 2]"},
    };
    // v + 1 changes v in place, while v + v leaves v as it was. An 8-bit integer vector stores 200
    // as 200 - 256 = -56. make hash! copies its block, so appending z to b leaves h unchanged.
    for (const auto& c : cases) EXPECT_EQ(run(c.code), c.result) << c.code;
}

}  // namespace
