// Every failure of the start sequence, on a real process: message and status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::array<char, 4096> buf;
        while (size_t n = std::fread(buf.data(), 1, buf.size(), f)) s.append(buf.data(), n);
        std::fclose(f);
    }
    return s;
}

Outcome run_program(const std::string& program, const std::string& mode) {
    std::string dir = testing::TempDir();
    std::string out = dir + "probe_" + mode + ".out", err = dir + "probe_" + mode + ".err";
    std::string cmd = program + " " + mode + " >" + out + " 2>" + err;
    int raw = std::system(cmd.c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = slurp(out);
    o.err = slurp(err);
    return o;
}

Outcome run_probe(const std::string& mode) { return run_program(STARTUP_PROBE, mode); }

TEST(Startup, SucceedsWithContextOnItsOwnThreadAndRunOnMain) {
    Outcome o = run_probe("ok");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find("stack=8388608 os-name=generated brint name=generated brintle context creation"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("run: main-thread=1 key-length=20 windows=1"), std::string::npos) << o.out;
}

struct FailureRow {
    const char* mode;
    const char* thread;
    const char* message;
};

class StartupFailure : public testing::TestWithParam<FailureRow> {};

TEST_P(StartupFailure, ReportsAndExits101) {
    const FailureRow& row = GetParam();
    Outcome o = run_probe(row.mode);
    EXPECT_EQ(o.status, 101);
    EXPECT_NE(o.err.find(std::string("thread '") + row.thread + "'"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(row.message), std::string::npos) << o.err;
}

const FailureRow kRows[] = {
    {"entropy", "main", "\ncalled `Result::unwrap()` on an `Err` value: Os(\"entropy source unavailable"},
    {"run", "main", "\nerror while running Brintle desktop: Window(\"failed to create window\")\n"},
#ifndef BRINTLE_SANITIZE
    {"thread", "main", "\nunable to create thread with 8MiB stack: Os(\""},
#endif
};
INSTANTIATE_TEST_SUITE_P(Rows, StartupFailure, testing::ValuesIn(kRows),
                         [](const auto& row) { return std::string(row.param.mode); });

TEST(Startup, FailedContextThreadReportsThenTheCreationLine) {
    Outcome o = run_probe("context");
    EXPECT_EQ(o.status, 101);
    size_t report = o.err.find("thread 'generated brintle context creation'");
    size_t line = o.err.find("\nthe generated Brintle `Context` panicked during creation\n");
    ASSERT_NE(report, std::string::npos) << o.err;
    ASSERT_NE(line, std::string::npos) << o.err;
    EXPECT_LT(report, line);
    EXPECT_TRUE(o.err.ends_with("panicked during creation\n")) << o.err;
    EXPECT_EQ(o.out.find("run:"), std::string::npos) << "run must not be entered";
}

// The program's own start with an address the start refuses: the context
// thread's report names the refusal, then the creation line, before any window.
TEST(Startup, ARefusedAppUrlStopsTheRealStart) {
    Outcome o = run_program(STARTUP_REFUSED_URL, "refused");
    EXPECT_EQ(o.status, 101);
    EXPECT_EQ(o.out, "");
    const std::string report = "thread 'generated brintle context creation' stopped fatally at ";
    const std::string refusal =
        "\ncalled `Result::unwrap()` on an `Err` value: AppUrl(\"only a loopback host may name a "
        "port\")\n";
    EXPECT_TRUE(o.err.starts_with(report)) << o.err;
    EXPECT_NE(o.err.find(refusal), std::string::npos) << o.err;
    EXPECT_TRUE(o.err.ends_with("\nthe generated Brintle `Context` panicked during creation\n")) << o.err;
}

}  // namespace
