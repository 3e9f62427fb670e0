// tvlError: formatting with the conversions the library's reports use, one line per report,
// whole reports when many threads report at once, and debug output when nothing captures them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quelt/quelt.h"
#include "quelt/report_capture.h"
#include "win/debug_output.h"

namespace {

using quelt::ReportCapture;

// Clears the debug-output variable for one test and puts it back.
class DebugOutputOff {
  public:
    DebugOutputOff() {
        if (const char* old = std::getenv(win::kDebugOutputVariable)) old_ = old;
        ::unsetenv(win::kDebugOutputVariable);
    }
    ~DebugOutputOff() {
        if (old_) ::setenv(win::kDebugOutputVariable, old_->c_str(), 1);
    }
    DebugOutputOff(const DebugOutputOff&) = delete;
    DebugOutputOff& operator=(const DebugOutputOff&) = delete;

  private:
    std::optional<std::string> old_;
};

// Uncaptured reports are debug output, each its own text with its line end: silent unless
// asked for, so a program's users do not see the library's reports among its own lines.
TEST(CommlibBaseErrorSink, UncapturedReportsGoOutAsDebugOutputOnly) {
    DebugOutputOff off;
    testing::internal::CaptureStderr();
    tvlError("\nDetection completed");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    std::vector<std::string> texts;
    {
        win::ScopedDebugSink debug([&](std::string_view t) { texts.emplace_back(t); });
        tvlError("\nDetection completed");
        tvlError("%s: File not found", "tokens.qzc");
        {
            ReportCapture capture;  // a capture still comes first
            tvlError("captured");
            EXPECT_EQ(capture.take(), std::vector<std::string>{"captured"});
        }
        tvlError("\n");
    }
    EXPECT_EQ(texts,
              (std::vector<std::string>{"Detection completed\n", "tokens.qzc: File not found\n"}));
}

TEST(CommlibBaseErrorSink, ReportsArriveFormattedOneLineEach) {
    ReportCapture capture;
    tvlError("%s: File not found", "C:\\data\\tokens.qzc");
    tvlError("%s: %ld: Syntax error", "names.txt", 42L);
    tvlError("%s[0x%04lX]: Invalid type byte (0x%02lX) for FL# operator", "m.qzm", 0x1AL, 0x7L);
    tvlError("\nToken %lu of type %u\n", 4000000000UL, 3u);
    // The text parser builds its format at run time around the text near a syntax error.
    char marker[64];
    std::snprintf(marker, sizeof marker, "\n/--> %%s%%.%lds%%s", 6L);
    tvlError(marker, ".. ", "abcdefghij", " ..");
    tvlError("two\nlines");
    tvlError("\n");
    EXPECT_EQ(capture.take(), (std::vector<std::string>{
                                   "C:\\data\\tokens.qzc: File not found",
                                   "names.txt: 42: Syntax error",
                                   "m.qzm[0x001A]: Invalid type byte (0x07) for FL# operator",
                                   "Token 4000000000 of type 3",
                                   "/--> .. abcdef ..",
                                   "two lines",
                               }));
}

TEST(CommlibBaseErrorSink, LongReportIsCutNotOverrun) {
    ReportCapture capture;
    const std::string path(5000, 'p');
    EXPECT_EQ(tvlError("%s: Failed CRC check", path.c_str()), int(path.size()) + 18);
    auto lines = capture.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(QUELT_MAX_REPORT - 1, 'p'));
}

TEST(CommlibBaseErrorSink, EightThreadsReportingAtOnceArriveWhole) {
    ReportCapture capture;
    constexpr int kThreads = 8, kReports = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kReports; ++i)
                tvlError("%s: thread %d report %d %s", "file", t, i, std::string(300, 'x').c_str());
        });
    for (auto& th : threads) th.join();

    auto lines = capture.take();
    ASSERT_EQ(lines.size(), size_t(kThreads * kReports));
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "file: thread %d report %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[t]++);  // each thread's reports in its own order
        EXPECT_EQ(line, "file: thread " + std::to_string(t) + " report " + std::to_string(i) + " " +
                            std::string(300, 'x'));
    }
}

}  // namespace
