// The workshop demo's progress display on recorded events: the lines a download's messages and
// percentages give, with the times they came.
#include "progress_display.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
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
    // Its first second shows no pace while less than a tenth of its bytes moved; then 25 % of
    // 65536 bytes in 2 s.
    EXPECT_EQ(display.percentage(5, 40500), head(writing, "#" + std::string(23, '.'), "  5%"));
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

// A download as the workshop demo recorded it: the component's messages and percentages, in
// milliseconds from the download's start. Its bytes move in 0.2 s between two long waits on the
// module, the last bytes' percentage never sent.
struct Event {
    uint64_t atMs;
    int32_t percent;             // for a percentage
    const char* text = nullptr;  // for a message
};

std::vector<Event> recordedDownload() {
    std::vector<Event> events = {
        {10, 0, kSession}, {10, 0}, {10, 15}, {10, 35}, {4776, 100},
        {5777, 0, kPreparing}, {5778, 5}, {7324, 10}, {7642, 18}, {7653, 22}, {7653, 50},
        {7654, 55}, {24740, 70}, {24743, 0}, {24744, 0, kWriting}, {24746, 0}};
    // The transfer's percentages of the calibration's bytes, one every 4 ms or so.
    const std::pair<uint64_t, int32_t> bytes[] = {
        {24751, 2},  {24755, 4},  {24758, 5},  {24763, 7},  {24767, 9},  {24771, 11}, {24776, 13},
        {24780, 15}, {24785, 17}, {24789, 19}, {24793, 21}, {24797, 23}, {24801, 25}, {24805, 27},
        {24809, 29}, {24813, 31}, {24818, 33}, {24827, 35}, {24830, 37}, {24834, 39}, {24838, 41},
        {24843, 43}, {24847, 45}, {24850, 46}, {24853, 48}, {24857, 50}, {24861, 52}, {24865, 54},
        {24868, 56}, {24872, 58}, {24876, 60}, {24880, 62}, {24884, 64}, {24888, 66}, {24892, 68},
        {24896, 70}, {24900, 72}, {24903, 74}, {24907, 76}, {24911, 78}, {24914, 80}, {24918, 82},
        {24922, 84}, {24926, 86}, {24929, 87}, {24933, 89}, {24937, 91}, {24940, 93}, {24944, 95},
        {24948, 97}, {24953, 99}};
    for (const auto& [at, percent] : bytes) events.push_back({at, percent});
    events.push_back({52552, 0, "The calibration is complete."});
    events.push_back({52552, 100});
    return events;
}

struct Shown {
    std::string phase;  // the line's text column
    int32_t percent = 0;
    std::string tail;  // what follows the percent
};

// The lines the display gives for `events`, with the bar's ticker's ticks every 250 ms between.
std::vector<Shown> replay(const std::vector<Event>& events) {
    ProgressDisplay display;
    display.countBytesUnder(kWriting, kImageBytes);
    std::vector<Shown> shown;
    const auto keep = [&](const std::string& line) {
        if (line.empty()) return;
        shown.push_back({line.substr(0, 32), std::stoi(line.substr(60, 3)), line.substr(64)});
    };
    uint64_t tickAt = 0;
    for (const Event& event : events) {
        for (; tickAt < event.atMs; tickAt += 250) keep(display.tick(tickAt));
        keep(event.text != nullptr ? display.message(event.text, event.atMs)
                                   : display.percentage(event.percent, event.atMs));
    }
    return shown;
}

TEST(ProgressDisplay, ARecordedDownloadShowsPaceWhereItsBytesMoveAndCountsEveryWait) {
    const std::vector<Shown> shown = replay(recordedDownload());
    const std::string writing = "Writing the calibration into...";
    size_t paced = 0;
    std::string lastPhase;
    int32_t lastPercent = 0;
    std::vector<std::string> lastWaits;  // per phase, its last wait's seconds
    for (const Shown& line : shown) {
        SCOPED_TRACE(line.phase + " " + std::to_string(line.percent) + line.tail);
        const bool waiting = line.tail.starts_with("  waiting ");
        if (line.phase != lastPhase) {
            lastPhase = line.phase;
            lastPercent = 0;
            lastWaits.emplace_back();
        }
        EXPECT_GE(line.percent, lastPercent) << "a bar going back within its phase";
        lastPercent = line.percent;
        if (waiting) lastWaits.back() = line.tail.substr(10);
        // Bytes move only while the calibration is written: a pace there, from a tenth of
        // them on, and nowhere else.
        if (line.phase.starts_with(writing) && !waiting && line.percent >= 10) {
            EXPECT_TRUE(line.tail.ends_with(" B/s  0:00 left"));
            ++paced;
        } else if (!waiting) {
            EXPECT_EQ(line.tail, "");
        }
    }
    EXPECT_EQ(paced, 46u);
    // Each wait, the session's opening, the one before the bytes and the one after them,
    // counted to its last second.
    EXPECT_EQ(lastWaits, (std::vector<std::string>{"0:04", "0:16", "0:27", ""}));
}

// An upload as the demo recorded it: the transfer engine's count of the block's bytes, the
// whole block read in a thirtieth of a second.
TEST(ProgressDisplay, ARecordedUploadShowsThePaceOfItsFastBlock) {
    ProgressDisplay display;
    const std::string text = "Transferring block 1 of 1 from addresses: 0x800000 to 0x810000  ";
    const std::string block = "Transferring block 1 of 1...";
    EXPECT_EQ(display.count(text, 0, 0, 0), head(block, kEmpty, "  0%"));
    EXPECT_EQ(display.count(text, 1000, kImageBytes, 2), head(block, kEmpty, "  1%"));
    EXPECT_EQ(display.count(text, 21000, kImageBytes, 12),
              head(block, "#######" + std::string(17, '.'), " 32%") + "  2100000 B/s  0:00 left");
    EXPECT_EQ(display.count(text, kImageBytes, kImageBytes, 33),
              head(block, kFull, "100%") + "  2114064 B/s  0:00 left");
}

}  // namespace
