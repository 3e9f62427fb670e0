// The kernel-services holder: its raise (logged, then a new chain, cut at 1023 characters), its
// posts and its construction without a logger.
#include "kernel_services_holder.h"

#include <string>

#include "kernel_testsupport/log_capture.h"
#include "metadata/messages.h"
#include "metadata/records.h"
#include "metadata_fixtures.h"
#include "testsupport/components.h"

namespace metadata::test {
namespace {

using kernel::testsupport::LogCapture;

using MetadataHolder = MetadataTest;

// Checks the kernel-services holder against a real logger and message queue: what it raises and
// logs, what it posts, and how it is built with and without a shared class source. The fixture
// tests run with the services in place; the two MetadataHolderRoot tests register components
// themselves, so that the log class can be absent. Failures are caught by thrownBy and compared by
// HRESULT, interface identifier and text chain, while posted messages are collected by a recorder
// created before the holder posts.
TEST_F(MetadataHolder, RaiseLogsTheTextAndRaisesItCutAt1023Characters) {
    const std::string long1500(1500, 'x');
    std::string logged;
    Failure failure;
    {
        LogCapture log;
        CKernelServicesHolder holder;
        failure = thrownBy([&] {
            holder.RaiseError(E_INVALIDARG, iidOf<IQzPhaseRule>(), "%s", long1500.c_str());
        });
        logged = log.text();
    }
    EXPECT_EQ(failure.hr, E_INVALIDARG);
    EXPECT_EQ(failure.guid, iidOf<IQzPhaseRule>());
    EXPECT_EQ(failure.chain, std::vector<std::string>{std::string(1023, 'x')});
    EXPECT_NE(logged.find("<text>" + std::string(1023, 'x') + "</text>"), std::string::npos);
    EXPECT_EQ(logged.find(std::string(1024, 'x')), std::string::npos);
    EXPECT_NE(logged.find("<level>QzHighLevel</level>"), std::string::npos);
    EXPECT_NE(logged.find("<category>QzLogError</category>"), std::string::npos);
}

// The argument holds a "%s" of its own. Only the format string may be expanded, so the inserted
// text must come through unchanged.
TEST_F(MetadataHolder, RaisedTextIsDataNotAFormat) {
    CKernelServicesHolder holder;
    Failure failure = thrownBy(
        [&] { holder.RaiseError(E_FAIL, iidOf<IQzPhaseRule>(), "%s %d", "100%s done", 7); });
    EXPECT_EQ(failure.chain, std::vector<std::string>{"100%s done 7"});
}

TEST_F(MetadataHolder, PostsUnderItsGroupAndTheMetadataOriginator) {
    MessageRecorder recorder;
    CKernelServicesHolder holder;
    holder.setGroup(42);
    holder.PostProgress(MSG_PROG_READFILE_STARTED, "Started reading the file", MSGPROG_INCREMENTAL);
    holder.PostDiagnostic(MSG_DIAG_LOADING_DEFAULT_DATASTRUCTURE_DEFINITIONS, MSGREQ_INFORMATION,
                          "text", "CProductInfo::GetSupportedDataStructures()",
                          MSGSEV_INFORMATIONAL, nullptr, "ProductInfo.cpp", 70000);
    // Both posts are asynchronous, so the test waits for two messages before it looks at them.
    std::vector<Seen> seen = recorder.waitFor(2);
    EXPECT_EQ(seen[0].type, MTYPE_PROGRESS);
    EXPECT_EQ(seen[0].identifier, 101);
    EXPECT_EQ(seen[0].group, 42);
    EXPECT_EQ(seen[0].originator, 24);
    EXPECT_EQ(seen[0].progressType, MSGPROG_INCREMENTAL);
    EXPECT_EQ(seen[0].text, "Started reading the file");
    EXPECT_EQ(seen[0].synchronous, 0);

    EXPECT_EQ(seen[1].type, MTYPE_DIAGNOSTIC);
    EXPECT_EQ(seen[1].identifier, 3);
    EXPECT_EQ(seen[1].group, 42);
    EXPECT_EQ(seen[1].synchronous, 0);
    EXPECT_EQ(seen[1].severity, MSGSEV_INFORMATIONAL);
    EXPECT_EQ(seen[1].fileName, "ProductInfo.cpp");
    // 70000 does not fit in 16 signed bits; 70000 - 65536 leaves 4464.
    EXPECT_EQ(seen[1].line, int32_t(int16_t(70000)));  // carried as a signed 16-bit number
    EXPECT_FALSE(seen[1].hasParameters);
}

// Only the message component is registered, so creating the logger fails, and the error carries
// the log interface's identifier.
TEST(MetadataHolderRoot, WithoutALoggerTheConstructionThrows) {
    testsupport::TempRoot root("metadata");
    ASSERT_EQ(testsupport::registerComponent("libpostlet.so"), S_OK);
    Failure failure = thrownBy([] { CKernelServicesHolder holder; });
    EXPECT_TRUE(FAILED(failure.hr));
    EXPECT_EQ(failure.guid, iidOf<IQzLog>());
}

// Holders made through one class source (as a load makes one per product) still get a logger
// of their own and a working message factory.
TEST_F(MetadataHolder, HoldersSharingTheirClassesGetServicesOfTheirOwn) {
    MessageRecorder recorder;
    CKernelServiceClasses classes;
    CKernelServicesHolder first(&classes), second(&classes);
    EXPECT_NE(first.logger(), nullptr);
    // Sharing the class source must not mean sharing the logger object.
    EXPECT_NE(first.logger(), second.logger());
    // Only the second holder gets a group, and the message must carry it.
    second.setGroup(7);
    second.PostProgress(MSG_PROG_READFILE_STARTED, "Started reading the file", MSGPROG_INCREMENTAL);
    std::vector<Seen> seen = recorder.waitFor(1);
    EXPECT_EQ(seen[0].group, 7);
}

// A class that cannot be had fails as it does for a holder of its own, and is looked up again
// by the next holder.
TEST(MetadataHolderRoot, SharedClassesThatFailAreLookedUpAgain) {
    testsupport::TempRoot root("metadata");
    ASSERT_EQ(testsupport::registerComponent("libpostlet.so"), S_OK);
    CKernelServiceClasses classes;
    // The first attempt fails for want of the log class.
    Failure failure = thrownBy([&] { CKernelServicesHolder holder(&classes); });
    EXPECT_TRUE(FAILED(failure.hr));
    EXPECT_EQ(failure.guid, iidOf<IQzLog>());
    ASSERT_EQ(testsupport::registerComponent("libspoorlog.so"), S_OK);
    // The same class source is used again after the registration. Had it remembered the failure,
    // this construction would throw.
    CKernelServicesHolder holder(&classes);
    EXPECT_NE(holder.logger(), nullptr);
}

}  // namespace
}  // namespace metadata::test
