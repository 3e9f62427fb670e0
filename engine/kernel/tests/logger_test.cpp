// The logger: the process-wide filter, the record text, sharing of the settings between
// objects, and failures of the target stream.
#include "kernel/logger.h"

#include <gmock/gmock.h>

#include <string>
#include <thread>
#include <vector>

#include "com/bstr.h"
#include "com/error_info.h"
#include "com/object.h"
#include "kernel_fixtures.h"
#include "scratch_folder.h"
#include "testsupport/stream_double.h"

namespace kernel {
namespace {

using test::raisedText;
using test::streamContent;
using ::testing::HasSubstr;

// The record for the fixture's time.
std::string record(const std::string& text, uint32_t thread, const std::string& file, uint32_t line,
                   const std::string& level, const std::vector<std::string>& categories) {
    // The text goes in as given, with no escaping of markup, and line and thread are unsigned
    // here, so they print without a sign. A newline opens the record and another closes it, so two
    // records in a row have an empty line between them.
    std::string out = "\n<msg>\n\t<text>" + text + "</text>\n\t<thread>" + std::to_string(thread) +
                      "</thread>\n\t<file>" + file + "</file>\n\t<line>" + std::to_string(line) +
                      "</line>\n\t<dateTime>" + test::kStamp + "</dateTime>\n\t<level>" + level +
                      "</level>\n";
    // One element per name, in the order given; the caller must list them in ascending order of
    // their bits to match the logger.
    for (const auto& c : categories) out += "\t<category>" + c + "</category>\n";
    return out + "</msg>\n";
}

// The logger's settings and target stream belong to the process, not to the object, so each test
// puts them back both before and after it runs. log_ and manager_ are two interfaces of one logger
// object.
class LoggerTest : public test::KernelTest {
  protected:
    LoggerTest() {
        // EXPECT is used because the fatal ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(com::createInstance("Halvard.Logger", log_), S_OK);
        manager_ = log_.as<IQzLogManager>();
        reset();
    }
    // Runs while manager_ is still held, and takes the test's stream off the process-wide logger,
    // so that neither settings nor stream reach the next test.
    ~LoggerTest() override { reset(); }

    // The settings as the library loads them.
    void reset() {
        // Either of two values stops writing by itself: the switch at 0, or the mask at 0, which
        // has no bit in common with any call.
        manager_->put_Enabled(0);
        manager_->put_Level(0);
        manager_->put_Categories(0);
        manager_->SetStream(nullptr);
    }
    // A failed ASSERT in here leaves only this helper, not the test that called it. The mask is
    // unsigned for easy reading and is cast because the setter takes a signed value: 0xFFFFFFFF
    // arrives as -1. A null target is allowed.
    void turnOn(int16_t level, uint32_t mask, IStream* target) {
        ASSERT_EQ(manager_->put_Enabled(1), S_OK);
        ASSERT_EQ(manager_->put_Level(level), S_OK);
        ASSERT_EQ(manager_->put_Categories(int32_t(mask)), S_OK);
        ASSERT_EQ(manager_->SetStream(target), S_OK);
    }
    HRESULT log(const char16_t* text, int32_t level, uint32_t categories) {
        return log_->LogMessage(com::Bstr(text), QzLogLevels(level), int32_t(categories),
                                com::Bstr(u"unit.cpp"), 42, 7);
    }

    com::Ptr<IQzLog> log_;
    com::Ptr<IQzLogManager> manager_;
    // Tests that loop over cases replace this with a new stream each time, so that the content
    // compared is that of one case.
    com::Ptr<IStream> sink_ = com::makeMemoryStream();
};

// The first three numbers are the process settings, the next two belong to the single call. A
// message is written when the switch is not 0, its level is at least the minimum, and its
// categories share a bit with the mask.
struct FilterCase {
    const char* name;
    int32_t enabled;
    int16_t minimumLevel;
    uint32_t mask;
    int32_t level;
    uint32_t categories;
    const char* levelShown;  // null: nothing is written
};

TEST_F(LoggerTest, WritesOnlyWhatTheProcessSettingsLetPass) {
    // The filter compares the raw level, while the record prints its name: level 5 passes a
    // minimum of 1 (5 >= 1) but has no name of its own and prints as low. Level -1 fails even
    // against the lowest minimum, 0. With mask 0, a call with all 32 bits set still shares none.
    const FilterCase cases[] = {
        {"off", 0, 0, 0xFFFFFFFF, 2, QzLogError, nullptr},
        {"any non-zero switches on", 7, 0, 0xFFFFFFFF, 0, QzLogError, "QzLowLevel"},
        {"below the minimum", 1, 1, 0xFFFFFFFF, 0, QzLogError, nullptr},
        {"at the minimum", 1, 1, 0xFFFFFFFF, 1, QzLogError, "QzMediumLevel"},
        {"above the minimum", 1, 1, 0xFFFFFFFF, 2, QzLogError, "QzHighLevel"},
        {"unknown level prints low", 1, 1, 0xFFFFFFFF, 5, QzLogError, "QzLowLevel"},
        {"negative level", 1, 0, 0xFFFFFFFF, -1, QzLogError, nullptr},
        {"no category in the mask", 1, 0, QzLogInfo, 2, QzLogError, nullptr},
        {"mask 0", 1, 0, 0, 2, 0xFFFFFFFF, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink_ = com::makeMemoryStream();
        turnOn(c.minimumLevel, c.mask, sink_);
        // turnOn always switches on with 1, so the case's own value has to be set after it.
        ASSERT_EQ(manager_->put_Enabled(c.enabled), S_OK);
        // A message held back is not an error: the call returns S_OK whether or not a record is
        // written.
        EXPECT_EQ(log(u"x", c.level, c.categories), S_OK);
        const std::string expected =
            c.levelShown ? record("x", 7, "unit.cpp", 42, c.levelShown, {"QzLogError"}) : "";
        EXPECT_EQ(streamContent(sink_), expected);
    }
}

TEST_F(LoggerTest, AsLoadedOrWithoutAStreamNothingIsWrittenAndCallsSucceed) {
    // The start values of -1 differ from the expected 0, so a getter that returned S_OK without
    // storing anything would be noticed.
    int32_t enabled = -1, mask = -1;
    int16_t level = -1;
    EXPECT_EQ(log(u"x", 2, 0xFFFFFFFF), S_OK);
    EXPECT_EQ(log_->LogTraceMessage(com::Bstr(u"f"), com::Bstr(u"a.cpp"), 1, 2), S_OK);
    EXPECT_EQ(manager_->get_Enabled(&enabled), S_OK);
    EXPECT_EQ(manager_->get_Level(&level), S_OK);
    EXPECT_EQ(manager_->get_Categories(&mask), S_OK);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(mask, 0);

    // Everything passes the filter now, so the missing stream alone keeps the message from being
    // written, and the call still succeeds.
    turnOn(0, 0xFFFFFFFF, nullptr);
    EXPECT_EQ(log(u"x", 2, 0xFFFFFFFF), S_OK);
}

TEST_F(LoggerTest, LevelOutsideZeroToTwoIsIgnored) {
    // Starting from 2 separates a value that is ignored from one that is clamped or reset: -1 must
    // not turn into 0. The bad values, 3 and -1, lie just outside the two ends of the range.
    ASSERT_EQ(manager_->put_Level(2), S_OK);
    for (int16_t bad : {int16_t(3), int16_t(-1)}) {
        EXPECT_EQ(manager_->put_Level(bad), S_OK);
        int16_t level = 0;
        EXPECT_EQ(manager_->get_Level(&level), S_OK);
        EXPECT_EQ(level, 2);
    }
}

TEST_F(LoggerTest, TraceMessagesNeedLevelZeroAndTheTraceBit) {
    // A trace message counts as level 0, so a minimum of 1 stops it even with its bit in the mask.
    // In the last case the mask 0x7FFFFFFF has every bit except bit 31, the trace bit.
    struct {
        int16_t minimumLevel;
        uint32_t mask;
        bool writes;
    } cases[] = {{0, QzLogTrace, true}, {1, QzLogTrace, false}, {0, 0x7FFFFFFF, false}};
    for (const auto& c : cases) {
        sink_ = com::makeMemoryStream();
        turnOn(c.minimumLevel, c.mask, sink_);
        // The caller passes neither level nor category; the logger supplies both, which is why the
        // record shows the low level and the trace category.
        EXPECT_EQ(log_->LogTraceMessage(com::Bstr(u"CFoo::Bar"), com::Bstr(u"foo.cpp"), 12, 3456),
                  S_OK);
        EXPECT_EQ(
            streamContent(sink_),
            c.writes ? record("CFoo::Bar", 3456, "foo.cpp", 12, "QzLowLevel", {"QzLogTrace"}) : "");
    }
}

TEST_F(LoggerTest, RecordNamesEveryCategoryOfTheCallAndKeepsTextAsGiven) {
    turnOn(0, QzLogGeneral, sink_);
    // Bit 31 and the unnamed bits 22..30 beside named ones; only bit 0 passes the mask.
    EXPECT_EQ(log(u"a<b & c>\u00e9", 1, 0x80C00003), S_OK);
    // 0x80C00003 has bits 0, 1, 22, 23 and 31 set, and the record lists them from the lowest up;
    // 22 and 23 each give an EmptyCategory line. The mask decides only whether the record is
    // written, not which categories it lists. The markup characters stay unescaped, and U+00E9
    // becomes the single byte E9.
    EXPECT_EQ(streamContent(sink_), record("a<b & c>\xe9", 7, "unit.cpp", 42, "QzMediumLevel",
                                           {"QzLogGeneral", "QzLogError", "EmptyCategory",
                                            "EmptyCategory", "QzLogTrace"}));
}

TEST_F(LoggerTest, LineAndThreadPrintUnsigned) {
    turnOn(0, QzLogGeneral, sink_);
    // The last two arguments are line and thread. As unsigned 32-bit values, -1 prints as
    // 4294967295 and -2 as 4294967294. The null file name gives an empty file element, not a
    // failure.
    EXPECT_EQ(log_->LogMessage(com::Bstr(u"t"), QzHighLevel, QzLogGeneral, nullptr, -1, -2), S_OK);
    EXPECT_EQ(streamContent(sink_),
              record("t", 4294967294u, "", 4294967295u, "QzHighLevel", {"QzLogGeneral"}));
}

TEST_F(LoggerTest, SettingsAndStreamAreSharedByEveryLoggerOfTheProcess) {
    com::Ptr<IQzLog> other;
    ASSERT_EQ(com::createInstance(CLSID_Logger, other), S_OK);
    turnOn(0, 0xFFFFFFFF, sink_);
    com::Ptr<IStream> second = com::makeMemoryStream();
    // Set through the second object, this replaces the stream that turnOn set through the first.
    ASSERT_EQ(other.as<IQzLogManager>()->SetStream(second), S_OK);

    // Logged through the first object, yet the record lands in the stream set through the other
    // one, and the earlier stream stays empty.
    EXPECT_EQ(log(u"first", 0, QzLogInfo), S_OK);
    EXPECT_EQ(streamContent(sink_), "");
    EXPECT_EQ(streamContent(second),
              record("first", 7, "unit.cpp", 42, "QzLowLevel", {"QzLogInfo"}));

    // Releasing every object keeps the settings; a null stream stops all writing.
    other.reset();
    EXPECT_EQ(manager_->SetStream(nullptr), S_OK);
    EXPECT_EQ(log(u"second", 0, QzLogInfo), S_OK);
    // The same single record as before: the second message passed the filter but had no stream to
    // go to.
    EXPECT_EQ(streamContent(second),
              record("first", 7, "unit.cpp", 42, "QzLowLevel", {"QzLogInfo"}));
}

// A target stream whose Write or Commit fails with error information.
class FailingStream : public testsupport::StreamDouble<FailingStream> {
  public:
    // S_OK here means that the call succeeds; any other value is returned as the failure.
    HRESULT failWrite = S_OK;
    HRESULT failCommit = S_OK;
    int commits = 0;

    // On success the data is dropped but reported as fully written, so that the logger does not
    // see a short write.
    HRESULT Write(const void*, uint32_t cb, uint32_t* written) override {
        // The text is left as the thread's error information, where the logger can pick it up for
        // its own report.
        if (failWrite != S_OK) return com::setError(failWrite, "disk gone", iidOf<IStream>());
        if (written) *written = cb;
        return S_OK;
    }
    HRESULT Commit(uint32_t) override {
        // Counted before the result is chosen, so a flush that fails counts as tried.
        ++commits;
        return failCommit == S_OK ? S_OK : com::setError(failCommit, "no flush", iidOf<IStream>());
    }

  protected:
    // Protected, so the object cannot be put on the stack or deleted directly; its reference count
    // ends it.
    ~FailingStream() = default;
};

TEST_F(LoggerTest, AFailingStreamIsReportedAndReturned) {
    // After a failed write no commit is tried, hence 0 commits in the first case. In the second
    // the write succeeds and the one commit fails. Either way the caller gets the stream's own
    // code back, not a general one.
    struct {
        HRESULT write, commit, expected;
        const char* text;
        int commits;
    } cases[] = {{STG_E_MEDIUMFULL, S_OK, STG_E_MEDIUMFULL, "disk gone", 0},
                 {S_OK, STG_E_WRITEFAULT, STG_E_WRITEFAULT, "no flush", 1}};
    for (const auto& c : cases) {
        auto target = com::make<FailingStream>();
        target->failWrite = c.write;
        target->failCommit = c.commit;
        turnOn(0, 0xFFFFFFFF, target.get());
        EXPECT_EQ(log(u"x", 0, 1), c.expected);
        EXPECT_EQ(target->commits, c.commits);
        // Taking the information also removes it from the thread, so the next case cannot read
        // this one's.
        const test::ThreadError error = test::takeThreadError();
        EXPECT_EQ(error.source, "Halvard.Logger.1");
        EXPECT_THAT(error.description, HasSubstr(c.text));
        // The description carries both the stream's text and the logger's method: the logger adds
        // its record to the stream's error and does not replace it.
        EXPECT_THAT(error.description, HasSubstr("<description>CLogger::LogMessage</description>"));
        // The settings stay as they were.
        int32_t enabled = 0;
        EXPECT_EQ(manager_->get_Enabled(&enabled), S_OK);
        // A failing stream does not switch logging off, so later messages will try it again.
        EXPECT_EQ(enabled, 1);
    }
}

TEST_F(LoggerTest, NullOutPointersFailWithTheirText) {
    struct {
        // The lambdas capture nothing and so convert to plain function pointers, which lets one
        // table hold a call, the interface expected in the error and the method expected in the
        // text.
        HRESULT (*call)(IQzLogManager*);
        GUID iid;
        const char* method;
    } cases[] = {
        // The Enabled getter names the log interface, as it always did.
        {[](IQzLogManager* m) { return m->get_Enabled(nullptr); }, iidOf<IQzLog>(),
         "CLogger::get_Enabled"},
        {[](IQzLogManager* m) { return m->get_Level(nullptr); }, iidOf<IQzLogManager>(),
         "CLogger::get_Level"},
        {[](IQzLogManager* m) { return m->get_Categories(nullptr); }, iidOf<IQzLogManager>(),
         "CLogger::get_Categories"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(c.call(manager_.get()), E_POINTER);
        const test::ThreadError error = test::takeThreadError();
        EXPECT_EQ(error.guid, c.iid);
        EXPECT_THAT(error.description,
                    HasSubstr("<description>The pointer supplied for the return value was "
                              "empty.</description>"));
        EXPECT_THAT(error.description, HasSubstr(c.method));
    }
}

TEST_F(LoggerTest, SupportsErrorInfoForItsTwoInterfaces) {
    auto support = log_.as<ISupportErrorInfo>();
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(iidOf<IQzLog>()), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(iidOf<IQzLogManager>()), S_OK);
    // An interface outside the two is answered with S_FALSE, which is a success code, so callers
    // must compare with S_OK and not merely test for failure.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(iidOf<IStream>()), S_FALSE);
}

TEST_F(LoggerTest, RecordsFromManyThreadsNeverInterleave) {
    turnOn(0, 0xFFFFFFFF, sink_);
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread's number is captured by value, because the loop changes t while the threads
        // are running.
        threads.emplace_back([t] {
            // Each thread has a logger object of its own, so a lock held per object would not keep
            // the records whole; the shared stream needs one for the process.
            com::Ptr<IQzLog> own;
            ASSERT_EQ(com::createInstance(CLSID_Logger, own), S_OK);
            // 200 equal letters, different for each thread, make the records long and show at once
            // whose text is mixed into whose.
            const com::Bstr text(std::string(200, char('a' + t)));
            for (int i = 0; i < kEach; ++i)
                own->LogMessage(text, QzLowLevel, QzLogInfo, com::Bstr(u"unit.cpp"), 42, 7);
        });
    }
    // The stream is read only after all writers have finished.
    for (auto& t : threads) t.join();
    std::string expected[kThreads];
    for (int t = 0; t < kThreads; ++t)
        expected[t] =
            record(std::string(200, char('a' + t)), 7, "unit.cpp", 42, "QzLowLevel", {"QzLogInfo"});
    const std::string all = streamContent(sink_);
    // Walks the content from record to record. The order of the threads is free, but at each
    // position one of the four expected records must match in full, and the walk then moves on by
    // its length.
    size_t at = 0;
    int counted = 0;
    while (at < all.size()) {
        bool matched = false;
        for (const auto& r : expected) {
            if (all.compare(at, r.size(), r) == 0) {
                at += r.size();
                matched = true;
                ++counted;
                break;
            }
        }
        // Stops the test at the first break; without it the position would no longer move and the
        // loop would not end.
        ASSERT_TRUE(matched) << "a record broken at byte " << at;
    }
    // A lost record leaves the others whole and passes the walk unnoticed, so the number is
    // checked too: 4 * 50 = 200.
    EXPECT_EQ(counted, kThreads * kEach);
}

}  // namespace
}  // namespace kernel
