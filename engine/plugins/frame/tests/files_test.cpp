/*
 * Tests the exact text of the log and trace files, and how they roll over, cut long lines and cope
 * with two threads. The fixture creates both in a temporary folder under a clock moved by hand,
 * and a TestInterface given pointers to them reports its pushes, pops and runs there. The trace
 * stays silent until switchTraceOn() is called, while the log needs no switch.
 */
#include "testsupport/files.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "frame/interface_exception.h"
#include "frame/trace_file.h"
#include "stack_fixture.h"
#include "testsupport/clock_scope.h"
#include "testsupport/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using frame::CPluginLog;
using frame::CPluginTrace;
using testsupport::readFile;

// 5 March 2024, 14:07:09 local time (offset 0).
int64_t startUtc() {
    base::CalendarTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 5;
    t.hour = 14;
    t.minute = 7;
    t.second = 9;
    return base::fromCalendarUtc(t);
}

const std::string kLogHeader =
    "\n>>>>>>>>>>>>>>>>>>>>>>>>> TESTPLUG Log <<<<<<<<<<<<<<<<<<<<<<<<<\n";
const std::string kTraceHeader = "\n>>>>> TESTPLUG Trace from 14:07:09 - 05.03.2024 <<<<<\n";
// Stands before each message in the log, whereas the trace carries the time only in its header.
const std::string kStamp = "[14:07:09 - 05.03.2024]\n";
// Every level but bit 15, which would switch the tick prefix on.
constexpr uint32_t kLevels = ~0x8000u;

class PluginFiles : public ::testing::Test {
  protected:
    PluginFiles() {
        log_ = CPluginLog::create(names_, dir_.path().string() + "/");
        trace_.create(dir_.path().string());
    }

    // The tick prefix is a setting apart from the mask, so it is derived from bit 15 here: kLevels
    // gives all other levels without ticks, and 0x8000 gives ticks without any of those levels.
    void switchTraceOn(uint32_t mask) {
        trace_.setLevelMask(mask);
        trace_.setSetting(frame::TRACE_TICK_PREFIX, (mask & 0x8000) != 0);
        trace_.setSetting(frame::TRACE_ENABLED, 1);
    }

    testsupport::ManualClockScope clock_{1000, startUtc()};
    testsupport::TempFolder dir_{"plugfiles"};
    // Must stay above trace_, which is constructed from it. Members are destroyed in reverse
    // order, so the log and the trace also go before the folder and the clock.
    frame::PluginNames names_{"TESTPLUG", "CPluginInterface"};
    std::unique_ptr<CPluginLog> log_;
    CPluginTrace trace_{names_};
};

TEST_F(PluginFiles, ErrorLinesOfPushAndPopInTheLogAndTheTrace) {
    // create() can return null, and the log would then be missing without any other sign.
    ASSERT_TRUE(log_);
    switchTraceOn(kLevels);
    frame_test::TestInterface face(log_.get(), &trace_);
    uint32_t v = 7;
    // Kind 3 is refused before anything reaches the stack, which is why the pop after it finds the
    // stack empty and gives 75.
    EXPECT_EQ(face.hostPush(3, &v, 4), 73);
    EXPECT_EQ(face.popAs(4).result, 75);

    // The two files word the same failure differently: the log has "Push failed" and "Pop
    // (Interface) failed", the trace has "Push (Interface) failed" and "Pop failed". Both forms
    // are fixed here.
    EXPECT_EQ(readFile(dir_ / "TESTPLUG.log"),
              kLogHeader + kStamp +
                  "ERROR: Push failed\n"
                  "       Exception (CPluginInterface::createValue): invalid data type 3\n" +
                  kStamp +
                  "ERROR: Pop (Interface) failed\n"
                  "       Exception (CPluginInterface::pop): No CValue element on the stack\n");
    EXPECT_EQ(readFile(dir_ / "TESTPLUG.trc"),
              kTraceHeader +
                  "ERROR: Push (Interface) failed\n"
                  "       Exception (CPluginInterface::createValue): invalid data type 3\n"
                  "ERROR: Pop failed\n"
                  "       Exception (CPluginInterface::pop): No CValue element on the stack\n");
}

TEST_F(PluginFiles, TraceOfSuccessfulCallsAndRunFailures) {
    switchTraceOn(kLevels);
    frame_test::TestInterface face(log_.get(), &trace_);
    // Takes its argument first, so the trace shows a successful Pop inside the Run. The
    // exception's code 76 then becomes the result of hostRun(), and its text the detail line in
    // both files.
    face.function = [&](uint32_t) {
        face.popArgument();
        throw frame::CInterfaceException(76, "Exception (X::dispatch): Invalid function");
    };
    face.pushLong(0xFFFFFFFF);
    EXPECT_EQ(face.hostRun(0x00050002), 76);
    EXPECT_EQ(readFile(dir_ / "TESTPLUG.trc"),
              kTraceHeader +
                  "Push (Interface)\n"
                  "ULONG  : Signed: -1; Unsigned : 4294967295; Hex : 0xFFFFFFFF\n"
                  "Run 0x00050002 (Interface)\n"
                  "Pop (Controller::dispatch)\n"
                  "ULONG  : Signed: -1; Unsigned : 4294967295; Hex : 0xFFFFFFFF\n"
                  "ERROR: Run 0x00050002 (Interface) failed\n"
                  "       Exception (X::dispatch): Invalid function\n"
                  "Stack cleared\n");
    // Only the failure is logged; the successful push and pop appear in the trace alone.
    EXPECT_EQ(readFile(dir_ / "TESTPLUG.log"),
              kLogHeader + kStamp +
                  "ERROR: Run failed in function 0x00050002\n"
                  "       Exception (X::dispatch): Invalid function\n");
}

// A plug-in that calls the name "key" (any case) secret.
class SecretNameInterface : public frame_test::TestInterface {
  public:
    using TestInterface::TestInterface;

  protected:
    bool namesSecret(const std::string& pushedText) const override {
        // Compares the whole text, so "KEY" and "Key" match but a longer name such as "keys" does
        // not.
        return strcasecmp(pushedText.c_str(), "key") == 0;
    }
};

// The expected text grows beside the calls and is compared once at the end, because a push reaches
// the file one call late.
TEST_F(PluginFiles, APushedValueBeforeASecretNameShowsOnlyItsKind) {
    switchTraceOn(kLevels);
    const auto pushed = [](std::string dump) { return "Push (Interface)\n" + dump + "\n"; };
    // The text belongs to the temporary value, so it is copied into a string before that value is
    // gone.
    const auto text = [](const char* t) { return std::string(frame::CStringValue(t, -1).text()); };
    std::string expected = kTraceHeader;
    {
        // Lives only in this block: its end writes the last held push and "Stack cleared", which
        // must be in the file before it is compared.
        SecretNameInterface face(log_.get(), &trace_);
        // Empties the stack with pop(), which leaves no trace lines, unlike popArgument() in the
        // test above. Leftover values are thus out of the way of the later popAs().
        face.function = [&](uint32_t) {
            while (face.elementCount() > 0) face.pop();
        };
        face.pushLong(0x5EC2E7);
        // The value's lines wait for the next call: it may be the name that hides them.
        EXPECT_FALSE(fs::exists(dir_ / "TESTPLUG.trc"));
        face.pushText("KEY");
        expected += pushed("ULONG  : ****") + pushed(text("KEY"));
        const double number = 6210279.5;
        ASSERT_EQ(face.hostPush(8, &number, 8), 0);
        face.pushText("Key");
        expected += pushed("DOUBLE : ****") + pushed(text("Key"));
        // A hidden text loses its length line as well as its bytes; only "STRING : ****" remains.
        face.pushText("s3cr3t");
        face.pushText("key");
        expected += pushed("STRING : ****") + pushed(text("key"));
        // Any other name leaves the value in view; Run and Pop write the held lines first.
        face.pushText("visible");
        face.pushText("NAME");
        EXPECT_EQ(face.hostRun(0x00010001), 0);
        expected += pushed(text("visible")) + pushed(text("NAME")) + "Run 0x00010001 (Interface)\n";
        face.pushLong(1);
        EXPECT_EQ(face.popAs(4).result, 0);
        expected += pushed("ULONG  : Signed: 1; Unsigned : 1; Hex : 0x00000001") +
                    "Pop (Interface)\nULONG  : Signed: 1; Unsigned : 1; Hex : 0x00000001\n";
        // The last push before the interface ends still reaches the trace.
        face.pushLong(2);
        expected +=
            pushed("ULONG  : Signed: 2; Unsigned : 2; Hex : 0x00000002") + "Stack cleared\n";
    }
    EXPECT_EQ(readFile(dir_ / "TESTPLUG.trc"), expected);
}

TEST_F(PluginFiles, TickPrefixAndLevels) {
    switchTraceOn(0x8000);
    frame_test::TestInterface face(log_.get(), &trace_);
    face.pushLong(1);  // levels 3 and 2: nothing, not even a file
    EXPECT_FALSE(fs::exists(dir_ / "TESTPLUG.trc"));

    // These 500 ticks do not show in the result. Counting starts with the header, which is written
    // together with the first line, so "one" gets 0 and "two" gets 1234.
    clock_.advance(500);
    trace_.write(frame::kAllLevels, "EXTERNAL ENTRY: %s\n", "one");
    clock_.advance(1234);
    trace_.write(frame::kAllLevels, "EXTERNAL ENTRY: %s\n", "two");
    // Level 12 is not in the mask 0x8000, so the line is dropped, while kAllLevels passes.
    trace_.write(12, "not this one\n");
    EXPECT_EQ(readFile(dir_ / "TESTPLUG.trc"),
              "\n>>>>> TESTPLUG Trace from 14:07:09 - 05.03.2024 <<<<<\n"
              "[00000000] EXTERNAL ENTRY: one\n"
              "[00001234] EXTERNAL ENTRY: two\n");
}

TEST_F(PluginFiles, DisabledTraceWritesNothing) {
    frame_test::TestInterface face(log_.get(), &trace_);
    face.pushLong(1);
    trace_.write(frame::kAllLevels, "EXTERNAL ENTRY: x\n");
    // create() in the fixture makes no file; one appears only with the first line that is really
    // written.
    EXPECT_FALSE(fs::exists(dir_ / "TESTPLUG.trc"));
}

TEST_F(PluginFiles, FullFilesReplaceTheOldOnes) {
    switchTraceOn(kLevels);
    trace_.setSetting(frame::TRACE_SIZE_LIMIT_KB, 1);
    const std::string line(99, 'x');
    do trace_.write(1, "%s\n", line.c_str());
    while (fs::file_size(dir_ / "TESTPLUG.trc") < 1024);
    uintmax_t full = fs::file_size(dir_ / "TESTPLUG.trc");
    ASSERT_FALSE(fs::exists(dir_ / "TESTPLUGo.trc"));
    // The limit is checked before a line is written, not after: the file that passed 1024 stayed
    // in place until this write moved it to the "o" name and began a new one with a header.
    trace_.write(1, "next\n");
    EXPECT_EQ(fs::file_size(dir_ / "TESTPLUGo.trc"), full);
    EXPECT_EQ(readFile(dir_ / "TESTPLUG.trc"), kTraceHeader + "next\n");

    // The log rolls at 51200 bytes.
    const std::string chunk(1000, 'y');
    uintmax_t before = 0;
    while (!fs::exists(dir_ / "TESTPLUGo.log")) {
        // Holds the size that the coming write will find, so after the loop it is the size that
        // caused the roll.
        before = fs::exists(dir_ / "TESTPLUG.log") ? fs::file_size(dir_ / "TESTPLUG.log") : 0;
        log_->write(1, "%s\n", chunk.c_str());
    }
    EXPECT_GE(before, 51200u);
    // A write adds the chunk, a line end and the stamp, 1000 + 1 + 24 = 1025 bytes. Taking that
    // off gives the size the previous write found, which must still be below the limit: the log
    // rolled at the first chance.
    EXPECT_LT(before - 1001 - kStamp.size(), 51200u);
    EXPECT_EQ(fs::file_size(dir_ / "TESTPLUGo.log"), before);
    EXPECT_EQ(readFile(dir_ / "TESTPLUG.log"), kLogHeader + kStamp + chunk + "\n");
}

TEST_F(PluginFiles, LongLinesAreCutAtTheLineBuffer) {
    switchTraceOn(kLevels);
    // With the prefix on, the test also shows that its 11 characters count towards the 10240
    // bytes.
    trace_.setSetting(frame::TRACE_TICK_PREFIX, 1);
    const std::string text(20000, 'z');
    trace_.write(1, "%s", text.c_str());
    EXPECT_EQ(readFile(dir_ / "TESTPLUG.trc").size(), kTraceHeader.size() + 10240);
}

TEST_F(PluginFiles, LinesFromTwoThreadsStayWhole) {
    switchTraceOn(kLevels);
    // Both threads write lines of 60 equal letters and a line end, 61 bytes each, so a line broken
    // up by the other thread shows as mixed letters.
    auto writer = [&](char c) {
        const std::string line(60, c);
        for (int i = 0; i < 200; ++i) trace_.write(1, "%s\n", line.c_str());
    };
    std::thread worker(writer, 'a');
    writer('b');
    worker.join();
    // The header must appear once only, and kLevels leaves the tick prefix off; otherwise the
    // fixed step of 61 would not meet the line starts.
    std::string all = readFile(dir_ / "TESTPLUG.trc").substr(kTraceHeader.size());
    ASSERT_EQ(all.size(), 400u * 61);
    for (size_t at = 0; at < all.size(); at += 61)
        ASSERT_EQ(all.substr(at, 61), std::string(60, all[at]) + "\n") << at;
}

TEST_F(PluginFiles, FileNamesNeedAllThreeParts) {
    EXPECT_FALSE(trace_.setFileNames("", "a.trc", "b.trc"));
    EXPECT_FALSE(trace_.setFileNames("dir", "", "b.trc"));
    EXPECT_FALSE(trace_.setFileNames("dir", "a.trc", ""));
    EXPECT_EQ(CPluginLog::create(names_, ""), nullptr);
    EXPECT_TRUE(trace_.setFileNames(".", "a.trc", "b.trc"));
    // The parts are joined with a backslash, whatever the platform's own separator is.
    EXPECT_EQ(trace_.path(), ".\\a.trc");
}

}  // namespace
