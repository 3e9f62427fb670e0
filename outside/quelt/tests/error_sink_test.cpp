// tvlError: formatting with the conversions the library's reports use, one line per report,
// and whole reports when many threads report at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "quelt/quelt.h"
#include "quelt/report_capture.h"

namespace {

using quelt::ReportCapture;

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
