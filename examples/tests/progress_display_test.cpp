// The workshop demo's progress display on recorded events: the lines a download's messages and
// percentages give, with the times they came.
#include "progress_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The head of a line: the phase's name in its column, the bar and the percent.
std::string head(const std::string& text, const std::string& bar, const char* percent) {
    std::string column = text;
    column.resize(32, ' ');
    return column + " [" + bar + "] " + percent;
}

const std::string kEmpty(24, '.');
const std::string kFull(24, '#');
constexpr char kSession[] = "Opening the session with the ECM...";
constexpr char kPreparing[] = "Preparing the calibration download...";
constexpr char kWriting[] = "Writing the calibration into the ECM...";
constexpr uint64_t kImageBytes = 65536;

TEST(ProgressDisplay, APhaseWithoutBytesShowsNoPaceAndCountsItsWaits) {
    ProgressDisplay display;
    display.countBytesUnder(kWriting, kImageBytes);
    EXPECT_EQ(display.message(kPreparing, 1000), head("Preparing the calibration...", kEmpty, "  0%"));
    EXPECT_EQ(display.percentage(70, 1500),
              head("Preparing the calibration...", std::string(16, '#') + std::string(8, '.'),
                   " 70%"));
    // Nothing moves: the first seconds draw nothing new, then the wait shows, counting.
    EXPECT_EQ(display.tick(2000), "");
    EXPECT_EQ(display.tick(3400), "");
    const std::string at70 =
        head("Preparing the calibration...", std::string(16, '#') + std::string(8, '.'), " 70%");
    EXPECT_EQ(display.tick(3500), at70 + "  waiting 0:02");
    EXPECT_FALSE(display.onlySecondsChanged());
    EXPECT_EQ(display.tick(3900), "");
    EXPECT_EQ(display.tick(18600), at70 + "  waiting 0:17");
    EXPECT_TRUE(display.onlySecondsChanged());
    EXPECT_EQ(display.waitingSeconds(18600), 17u);
    // A percentage below the bar's leaves the bar where it is; a higher one moves it.
    EXPECT_EQ(display.percentage(5, 19000), "");
    EXPECT_EQ(display.line(19000), at70 + "  waiting 0:17");
    EXPECT_EQ(display.percentage(71, 19000).find("waiting"), std::string::npos);
}

TEST(ProgressDisplay, TheBytesPhaseShowsPaceAndTimeLeftOverItsOwnBytes) {
    ProgressDisplay display;
    display.countBytesUnder(kWriting, kImageBytes);
    display.message(kSession, 0);
    display.percentage(100, 30000);  // a long phase before: not the transfer's time
    const std::string writing = "Writing the calibration into...";
    EXPECT_EQ(display.message(kWriting, 40000), head(writing, kEmpty, "  0%"));
    // Its first second shows no pace; then 25 % of 65536 bytes in 2 s.
    EXPECT_EQ(display.percentage(10, 40500), head(writing, "##" + std::string(22, '.'), " 10%"));
    EXPECT_EQ(display.percentage(25, 42000),
              head(writing, "######" + std::string(18, '.'), " 25%") + "    8192 B/s  0:06 left");
    EXPECT_EQ(display.percentage(50, 44000),
              head(writing, std::string(12, '#') + std::string(12, '.'), " 50%") +
                  "    8192 B/s  0:04 left");
    // Back within the phase: the bar holds; a stall shows as a wait, not as a falling pace.
    EXPECT_EQ(display.percentage(24, 44000), "");
    EXPECT_NE(display.tick(46500).find(" 50%  waiting 0:02"), std::string::npos);
    EXPECT_EQ(display.percentage(100, 48000),
              head(writing, kFull, "100%") + "    8192 B/s  0:00 left");
    // The module restarts after the last byte: the wait counts at 100 %.
    EXPECT_EQ(display.tick(58000), head(writing, kFull, "100%") + "  waiting 0:10");
    // The next phase moves no bytes: no pace.
    EXPECT_EQ(display.message("The calibration is complete.", 60000),
              head("The calibration is complete.", kEmpty, "  0%"));
    EXPECT_EQ(display.percentage(100, 62000), head("The calibration is complete.", kFull, "100%"));
}

TEST(ProgressDisplay, ACountOfBytesNamesItsPartsAndACountGoingBackStartsAgain) {
    ProgressDisplay display;
    const std::string block = "Transferring block 1 of 2...";
    EXPECT_EQ(display.count(block, 0, 1000, 0), head(block, kEmpty, "  0%"));
    EXPECT_EQ(display.count(block, 500, 1000, 2000),
              head(block, std::string(12, '#') + std::string(12, '.'), " 50%") +
                  "     250 B/s  0:02 left");
    const std::string second = "Transferring block 2 of 2...";
    EXPECT_NE(display.count(second, 750, 1000, 3000).find(second), std::string::npos);
    // A new count from nothing: a new phase, its pace its own.
    EXPECT_EQ(display.count("Reading again...", 0, 1000, 4000), head("Reading again...", kEmpty, "  0%"));
    EXPECT_EQ(display.count("Reading again...", 1000, 1000, 5000),
              head("Reading again...", kFull, "100%") + "    1000 B/s  0:00 left");
}

}  // namespace
