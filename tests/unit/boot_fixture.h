// A fixture for tests that evaluate scripts with some of the boot sources
// loaded: the engine fixture (tests/unit/engine_fixture.h) plus the
// engine's start-up, the boot sources named, and a runner of code that
// leaves the stacks as it found them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "boot/boot.h"
#include "datatypes/actions.h"
#include "engine/eval.h"
#include "engine/lexer.h"
#include "engine/natives.h"
#include "engine/parse.h"
#include "tests/unit/engine_fixture.h"

namespace vyr::test {

class BootedEngineTest : public EngineTest {
protected:
    enum class Outcome { ok, status, error };

    // The engine's start-up, then the boot sources whose file names hold one
    // of `parts`, in their boot order; each must run to its end.
    void boot(std::initializer_list<const char*> parts) {
        actions::actions_init();
        natives::natives_init();
        lexer::lexer_init();
        eval::interp_init();
        parse::parse_init();
        boot::define_type_words();
        boot::bootstrap_make();
        for (uint32_t i = 0; i < boot::source_count; ++i) {
            std::string name = boot::sources[i].name;
            bool wanted = false;
            for (const char* part : parts) wanted = wanted || name.find(part) != std::string::npos;
            if (!wanted) continue;
            ASSERT_EQ(evaluate(boot::sources[i]), Outcome::ok) << name;
        }
    }

    // Evaluates the source's code: `ok` when it ran to its end (`on_value`
    // then sees its last value, still on the stack), `status` when a throw,
    // break or the like reached the top, `error` when an error was raised.
    template <typename F>
    static Outcome evaluate(const boot::Source& source, F&& on_value) {
        stack::Mark mark;
        Outcome out = Outcome::error;
        try {
            Cell* block = stack::push_copy(boot::load_source(source));
            if (eval::eval_block(frames::markers().body, *block, false) == Status::ok) {
                on_value(*stack::top_cell());
                out = Outcome::ok;
            } else {
                out = Outcome::status;
            }
        } catch (const Unwind&) {
        }
        mark.restore();
        frames::set_frame_top(frames::bottom());
        return out;
    }
    static Outcome evaluate(const boot::Source& source) {
        return evaluate(source, [](const Cell&) {});
    }
    static boot::Source source_of(const std::string& code) {
        return boot::Source{"case", code.data(), uint32_t(code.size())};
    }
};

}  // namespace vyr::test
