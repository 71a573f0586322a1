// Pure function calls: a function whose body only computes from its own
// words, the global words and the fields of objects (numbers and other
// plain values, infix arithmetic and comparisons, `if`, `unless` and
// `either` with literal branches, `return` and `exit` where they end the
// function through statements and branches alone, stores into its own
// words, into global words that hold no callable or operator and into
// objects' fields, calls of such functions, through a word or a path naming
// their refinements, and calls of the read-only natives, actions and
// routines of pure_primitives.h) runs without the evaluator.
//
// Such a body cannot show anything: it allocates nothing, runs no code of
// anyone else's, changes nothing but the words it stores into, as the
// evaluator stores, and fires no event while no trace is asked for. So it
// is run from a plan decoded once from its code, with its words in
// registers and no frames; whenever the plan meets something it does not
// answer quietly (an operand that is not a number, an overflowing divide,
// an argument of the wrong type, a field holding a function, a store that
// would run an object's change handler, a depth the evaluator's stacks
// could not take, an interrupt), the run gives up: it puts back what its
// stores overwrote, so that it has done nothing, and the evaluator runs the
// call from its start, to the same value or the same error as always.
//
// A plan rests on what it read: the code of the body and of its parens,
// branches and paths (kept as copies), and the values of the global words in it (the
// callables and operators exactly, the others by kind). Both are checked
// before each run from the evaluator; within a run nothing else can change
// them, and its own stores keep them (a plain value, stored into a word
// that holds no callable or operator).
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace vyr::eval::pure {

// The pure-run state kept with a function's compiled arguments: `unknown`
// until its body is first decoded, `never` when it is not pure; otherwise
// its plan's number, with `callee_only` added when the evaluator runs the
// body as fast itself once the call's frame is open (the plan then serves
// the plans that call it, and the calls whose frame is not open yet). A
// call from the evaluator with its frame open asks for a run only for a
// state below `callee_only`.
inline constexpr uint32_t unknown = 0;
inline constexpr uint32_t callee_only = 0x40000000;
inline constexpr uint32_t never = UINT32_MAX;

// Runs the function `fn` (a function! whose arguments are all evaluated, in
// the pure state `state`, its frame open, its arguments and locals at
// `frame` as the call laid them out) when its body is pure: true with the
// body's value in `out`, nothing else done; false, nothing done, when the
// evaluator must run it.
bool run(const Cell& fn, uint32_t state, const Cell* frame, Cell& out);

// Fetches a call's `count` arguments into `args`, true when it took them
// all as they stand, having run or shown nothing; false otherwise (what it
// read then counts for nothing).
using FetchArgs = bool (*)(void* from, uint32_t count, Cell* args);
inline constexpr uint32_t max_fetched_args = 4;

// As run, for a call whose frame is not open (any state but `never`):
// `fetch` gives the arguments once the plan is known (at most
// max_fetched_args of them), and the plan lays out the rest of the frame as
// a call does. True with the body's value in `out`; false, nothing run,
// when the evaluator must make the call (the arguments then still to
// fetch).
bool run_unopened(const Cell& fn, uint32_t state, FetchArgs fetch, void* from, Cell& out);

// A caller's note of the plan run_given found for a function last: taken
// again without a look-up while no plan has been made, dropped or turned
// off since (the era stands) and no node renumbered (the layout epoch).
struct GivenPlan {
    Cell fn{};
    void* plan = nullptr;
    uint64_t era = 0;
    uint32_t epoch = 0;
};

// As run_unopened, the call's `count` arguments computed already (their
// values at `args`), for a function whose plan stores into no word but its
// own, nor does any plan it calls: the values its caller read before the
// call are still as they were after it. False, nothing run, otherwise.
// `last`: the caller's note for this call.
bool run_given(const Cell& fn, const Cell* const* args, uint32_t count, Cell& out, GivenPlan& last);
// The count of arguments run_given takes for the function! `fn` (its plan
// decoded now if need be), or -1 when it would not run it now.
int32_t given_args(const Cell& fn);

}  // namespace vyr::eval::pure
