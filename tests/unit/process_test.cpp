// Child processes: captured output is bounded by what its target may take;
// a child that writes more is ended and reaped.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "io/process.h"

namespace process = vyr::process;

namespace {
// Whether this process has no child left, running or ended unreaped.
bool no_children() {
    errno = 0;
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}
}  // namespace

TEST(ProcessTest, OutputUpToTheLimitIsKept) {
    process::Flags flags;
    process::Redirect in, out, err;
    out.kind = process::Redirect::data;
    out.most = 3;
    EXPECT_EQ(process::run("printf abc", flags, in, out, err), 0);
    EXPECT_FALSE(out.overflowed);
    EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), "abc");
}

TEST(ProcessTest, OutputPastTheLimitEndsAndReapsTheChild) {
    process::Flags flags;
    for (bool to_error : {false, true}) {
        process::Redirect in, out, err;
        process::Redirect& target = to_error ? err : out;
        target.kind = process::Redirect::data;
        target.most = 1 << 20;
        // Writes for ever, to standard output or to standard error.
        std::string command = to_error ? "sh -c 'yes >&2'" : "yes";
        EXPECT_EQ(process::run(command, flags, in, out, err), -1);
        EXPECT_TRUE(target.overflowed);
        EXPECT_TRUE(target.bytes.empty());
        EXPECT_TRUE(no_children());
    }
    process::Redirect in, out, err;
    out.kind = process::Redirect::data;
    out.most = 2;
    EXPECT_EQ(process::run("printf abc", flags, in, out, err), -1);
    EXPECT_TRUE(out.overflowed);
    EXPECT_TRUE(no_children());
}

TEST(ProcessTest, NamesHoldingNulAreRefused) {
    process::Flags flags;
    process::Redirect in, out, err;
    EXPECT_EQ(process::run(std::string("true\0x", 6), flags, in, out, err), -1);
    out.kind = process::Redirect::file;
    out.path = std::string("/tmp/vyr-nul\0.txt", 17);
    EXPECT_EQ(process::run("true", flags, in, out, err), -1);
}
