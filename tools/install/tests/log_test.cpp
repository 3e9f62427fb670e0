// Hollen's log: header, levels, roll-over and the entry details.
#include "base/clock.h"
#include "corrimet/corrimet.h"
#include "hollen_fixture.h"
#include "testsupport/clock_scope.h"

namespace hollen_test {
namespace {

using namespace kavo;

// Checks the log by what it leaves on disk. The fixture lets HollenTest set up its root first and
// then creates a logs folder below it. The log tests build a Log on that folder, write through it,
// and compare the bytes or size of its current and older file. The message level decides whether a
// text reaches the file, and the first accepted message also brings the header, so later checks
// must expect or skip that line.
class LogTest : public HollenTest {
  protected:
    fs::path folder() const { return root_ / "logs"; }
    void SetUp() override {
        HollenTest::SetUp();
        fs::create_directories(folder());
    }
};

TEST(LogHeader, LocalTimeWithOktAndUnknownMonths) {
    // The arguments run month, day, year, hour, minute, second. Day and hour are printed unpadded,
    // while minute and second take two digits: 9, 4, 7 gives 9:04:07.
    EXPECT_EQ(hollen::logHeaderLine(10, 5, 2006, 9, 4, 7),
              ">>>>>>>> Trace from Okt 5 2006 9:04:07 <<<<<<<<\r\n");
    EXPECT_EQ(hollen::logHeaderLine(13, 1, 2006, 23, 59, 0),
              ">>>>>>>> Trace from ??? 1 2006 23:59:00 <<<<<<<<\r\n");
}

TEST_F(LogTest, FirstMessageWritesTheHeaderAndLevelTwoIsDropped) {
    // 5 October 2006 09:04:07 local time.
    base::CalendarTime t{2006, 10, 0, 5, 9, 4, 7, 0};
    // The manual clock fixes the time, so the header can be compared exactly.
    testsupport::ManualClockScope clock(0, base::fromCalendarUtc(t), 0);
    hollen::Log log(folder(), "HWKAVO");
    // A dropped message must not create the file either, so the header waits for the first
    // accepted message.
    log.write(2, "hidden\r\n");
    EXPECT_FALSE(fs::exists(log.file()));
    log.write(1, "first\r\n");
    log.printf(1, "value %d%%\r\n", 42);
    // The 3000 characters do not reach the file, not even in part. A fixed failure text ending in
    // a bare LF takes their place.
    log.printf(1, "%s", std::string(3000, 'x').c_str());
    EXPECT_EQ(readFile(log.file()),
              ">>>>>>>> Trace from Okt 5 2006 9:04:07 <<<<<<<<\r\nfirst\r\nvalue 42%\r\n"
              "tracePrintf failed!\n");
}

TEST_F(LogTest, RollsOverAfterTheWriteThatReachesTheLimit) {
    hollen::Log log(folder(), "HWKAVO");
    log.write(1, "x");  // header written
    // This replaces the whole file, header included, and leaves 12 bytes to the limit of 131072: 9
    // more give 131069, and the next 3 reach it exactly.
    writeFile(log.file(), std::string(131060, 'a'));
    // An older part already exists, so the roll-over has to replace it; the size check below would
    // otherwise see 5 bytes.
    writeFile(log.olderFile(), "older");
    log.write(1, "123456789");  // 131069 bytes: below the limit
    EXPECT_TRUE(fs::exists(log.file()));
    log.write(1, "abc");  // 131072: the file becomes the older part
    EXPECT_FALSE(fs::exists(log.file()));
    EXPECT_EQ(fs::file_size(log.olderFile()), 131072u);
    log.write(1, "next");
    EXPECT_EQ(readFile(log.file()), "next");  // no second header
}

TEST_F(LogTest, MessagesOfThreadsAreNotInterleaved) {
    hollen::Log log(folder(), "HWKAVO");
    std::vector<std::thread> threads;
    for (char c : {'a', 'b', 'c', 'd'})
        threads.emplace_back([&log, c] {
            // The 200 lines of 102 bytes come to 20400 bytes, well below the roll-over limit, so
            // they all stay in one file.
            for (int i = 0; i < 50; ++i) log.write(1, std::string(100, c) + "\r\n");
        });
    for (auto& t : threads) t.join();
    std::istringstream lines(readFile(log.file()));
    std::string line;
    std::getline(lines, line);  // header
    int count = 0;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.size(), 101u);
        // getline removes only the LF, so an unmixed line is 100 equal letters with the CR as the
        // first different character at index 100.
        EXPECT_EQ(line.find_first_not_of(line[0]), 100u);
        ++count;
    }
    EXPECT_EQ(count, 200);
}

TEST_F(LogTest, DeviceDetails) {
    hollen::Log log(folder(), "HWKAVO");
    // A memory range is printed with its last address, base + size - 1: 0xD0000 + 0x4000 - 1 is
    // 0xD3FFF, and the attribute memory ends at 0xCCFFF.
    TDevInfo* card = dpram(kTypePcCard, 0xD0000, 0x4000, 5, 0x240);
    card->serialNumber = 42;
    card->attribMemAddress = 0xCC000;
    card->attribMemSize = 0x1000;
    card->virtName = heapText("KC_000000042");
    TDevInfo* host = net(kTypeNet, "workshop", 1);
    // For this serial number the expected text has no SerialNumber line, only the number of
    // channels.
    TDevInfo* stick = usb(kTypeTravetUsb, 0xFFFFFFFFu);
    List list{card, host, stick};
    for (TDevInfo* e : list.entries()) EXPECT_EQ(dispDevDetails(&log, 1, e), 0);
    dispDevDetails(&log, 1, nullptr);
    dispDevDetails(&log, 2, card);  // above the threshold
    EXPECT_EQ(dispDevDetails(nullptr, 1, card), 0);
    std::string text = readFile(log.file());
    text = text.substr(text.find('\n') + 1);  // after the header
    EXPECT_EQ(text, std::string("ID: ") + GetKavoTypeName2(kTypePcCard) +
                        "\r\nVirt name:'KC_000000042'\r\nDPRAM 0xd0000-0xd3fff\r\n"
                        "DPRAM 0xcc000-0xccfff\r\nIRQ 5\r\nIO Addr. 0x240\r\n"
                        "SerialNumber:000000042\r\n"
                        "ID: " +
                        GetKavoTypeName2(kTypeNet) +
                        "\r\nNetworkName: workshop\r\n"
                        "ID: " +
                        GetKavoTypeName2(kTypeTravetUsb) +
                        "\r\nNumber of channels:000000002\r\n"
                        "No device information available\r\n");
}

}  // namespace
}  // namespace hollen_test
