// The compiled form of blocks (eval_compiled.cpp), as eval_block uses it.
#pragma once

#include "engine/eval.h"
#include "runtime/memory.h"

namespace vyr::eval::detail {

class Program;

// The programs of blocks run often: a direct-mapped cache keyed by the
// block's write version and index (a version is never handed out twice, so
// a key names one content of one series).
namespace program_cache {
struct Entry {
    uint64_t version = 0;
    uint32_t index = 0;  // `stale`: its program left its tree, to be compiled again
    uint32_t runs = 0;   // `never`: not compiled (it keeps leaving its tree)
    uint32_t compiles = 0;
    Program* program = nullptr;
};
inline constexpr uint32_t bits = 12;
inline constexpr uint32_t stale = UINT32_MAX;
inline constexpr uint32_t never = UINT32_MAX;  // runs: never compiled (empty, or it keeps leaving its program)
extern Entry entries[1u << bits];
inline Entry& entry(uint64_t version, uint32_t index) {
    return entries[((version ^ (uint64_t(index) << 24)) * 0x9E3779B97F4A7C15ull) >> (64 - bits)];
}
}  // namespace program_cache

Program* program_for_slow(const Cell& block);

// The compiled program of a block from its index: null on the block's first
// run (a block run once is not worth compiling) and for a block whose runs
// keep leaving its program. Valid until the next call.
[[gnu::always_inline]] inline Program* program_for(const Cell& block) {
    memory::SeriesBuffer* b = memory::buffer_of(block.w2);
    if (b->flags & memory::flag::versioned) [[likely]] {
        uint64_t version = (uint64_t(memory::detail::version_era) << 32) | b->stamp();
        const program_cache::Entry& e = program_cache::entry(version, block.w1);
        if (e.version == version && e.index == block.w1 && (e.program || e.runs == program_cache::never)) [[likely]]
            return e.program;
    }
    return program_for_slow(block);
}

// Runs a program's statements in the block run that `at` reads (its base
// set, nothing run yet), as eval_block's loop would run them: the last
// statement's value is left as the top cell and the cursor at the tail. A
// statement that goes the general way (see eval_compiled.cpp) ends the
// program's part: the cursor then stands after it, its value the top cell,
// and the block's run goes on the general way from there.
Status run_program(Program& program, Cursor& at);

// eval_block of a block that has a program, when nothing is traced, no
// interrupt waits and the block is of the kind of code running (library
// or not), frames open: its statements run from the program as far as it
// goes, the rest the general way.
Status run_compiled(Program& program, const Cell& block, bool copy_result);

// eval_block (named `<body>`) of a function's body, or of a block that
// compiled code runs (a branch, a paren): from its program when it has one
// and nothing is traced, no interrupt waits and the block is of the kind of
// code running.
Status run_block_compiled(const Cell& block, bool copy_result);

}  // namespace vyr::eval::detail
