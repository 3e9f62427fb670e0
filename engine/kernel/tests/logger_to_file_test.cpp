// A logger writing through the text file stream: the file holds exactly the records, byte for
// byte, at the local times the manual clock gives.
#include <string>

#include "com/bstr.h"
#include "kernel/logger.h"
#include "kernel/scrivel.h"
#include "kernel_fixtures.h"
#include "scratch_folder.h"
#include "testsupport/build_paths.h"

namespace kernel {
namespace {

class LoggerToFileTest : public test::KernelTest {
  protected:
    ~LoggerToFileTest() override {
        // The pointer is still null when the test stops before it has a logger. Otherwise the
        // settings outlive the test's objects and must be put back here.
        if (manager_) {
            manager_->put_Enabled(0);
            manager_->put_Categories(0);
            manager_->SetStream(nullptr);
        }
    }

    // Declared before manager_, so it is destroyed after it; the destructor's body has detached
    // the log file by then.
    testsupport::TempFolder folder_{"kernel"};
    com::Ptr<IQzLogManager> manager_;
};

TEST_F(LoggerToFileTest, FileEqualsTheGoldenRecords) {
    const auto path = folder_ / "engine.log";
    com::Ptr<IQzPersistFile> file;
    ASSERT_EQ(com::createInstance("Halvard.Scrivel", file), S_OK);
    ASSERT_EQ(
        file->Load(com::Bstr(path.string()), STGM_CREATE | STGM_READWRITE | STGM_SHARE_DENY_WRITE),
        S_OK);

    com::Ptr<IQzLog> log;
    ASSERT_EQ(com::createInstance("Halvard.Logger.1", log), S_OK);
    manager_ = log.as<IQzLogManager>();
    ASSERT_EQ(manager_->put_Level(QzLowLevel), S_OK);
    ASSERT_EQ(manager_->put_Categories(int32_t(QzLogTrace | QzLogInfo | QzLogError)), S_OK);
    ASSERT_EQ(manager_->SetStream(file.as<IStream>()), S_OK);
    // Switched on last, once level, mask and stream are in place.
    ASSERT_EQ(manager_->put_Enabled(1), S_OK);

    // 2007-01-12T10:15:59 local.
    ASSERT_EQ(log->LogMessage(com::Bstr(u"Engine started"), QzMediumLevel, QzLogGeneral | QzLogInfo,
                              com::Bstr(u"engine.cpp"), 120, 4242),
              S_OK);
    // 10:15:59 plus 61 seconds is 10:17:00, so both the seconds and the minute carry.
    clock_.advance(61'000);
    ASSERT_EQ(log->LogTraceMessage(com::Bstr(u"CEngine::Run"), com::Bstr(u"engine.cpp"), 130, 4242),
              S_OK);
    // 10:17:00 plus 14 hours is 00:17:00 on 2007-01-13, so the next record also shows a new date.
    clock_.advance(14 * 3'600'000);
    // The high level does not help: its category is not in the mask, so the call succeeds and adds
    // nothing to the file.
    ASSERT_EQ(log->LogMessage(com::Bstr(u"filtered out"), QzHighLevel, QzLogHelp,
                              com::Bstr(u"engine.cpp"), 140, 4242),
              S_OK);
    ASSERT_EQ(
        log->LogMessage(com::Bstr(u"value <5> & \"quoted\" \u00e9"), QzHighLevel,
                        int32_t(QzLogError | QzLogTrace), com::Bstr(u"C:\\src\\value.cpp"), 9, 17),
        S_OK);

    EXPECT_EQ(file->IsDirty(), S_OK);  // written, never saved
    // Takes away the logger's reference; while the logger kept it, the release below would not
    // close the file.
    ASSERT_EQ(manager_->SetStream(nullptr), S_OK);
    file.reset();  // the last reference closes the file
    EXPECT_EQ(test::readFile(path),
              test::readFile(testsupport::testDataDir() + "/logger_records.golden"));
}

}  // namespace
}  // namespace kernel
