// The header-record generators of Pavrik and Wend 2.0/3.8 against the module double through
// the real data server: calibration header records of the block-data-structure area, the
// Wend 3.8 compatibility header, and what a cancel or a refused header does.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kernel_testsupport/log_capture.h"
#include "transfer/configuration_setting.h"
#include "transfer/header_record_generation.h"
#include "upload_fixtures.h"
#include "util/text_record.h"

namespace transfer::test {
namespace {

using TransferUploadHeaderRecords = TransferUploadTest;

// Collects the calibration headers in index order. The count starts at 0, so an image without
// headers gives an empty list.
std::vector<std::string> imageHeaders(IQzBinImage* image) {
    auto headers = com::Ptr<IQzBinImage>(image).as<IQzHeaderRecords>();
    int32_t count = 0;
    headers->get_CalHeaderCount(&count);
    std::vector<std::string> out;
    for (int32_t i = 0; i < count; ++i) {
        com::Bstr header;
        headers->GetCalHeader(i, header.out());
        out.push_back(header.ansi());
    }
    return out;
}

// Expects the image to have a configuration. The cancel test asks the image directly instead,
// because there the call has to fail.
std::string imageConfiguration(IQzBinImage* image) {
    com::Bstr text;
    EXPECT_EQ(com::Ptr<IQzBinImage>(image).as<IQzFile>()->get_Configuration(text.out()), S_OK);
    return text.ansi();
}

// The area is cut into pieces of 30 bytes, and each record also carries the offset of its piece.
// The length byte counts the two offset bytes with the data: 30 + 2 = 32, written 20 in hex.
TEST_F(TransferUploadHeaderRecords, RecordsCarryThirtyBytesOfTheAreaEach) {
    struct Row {
        std::size_t length;
        std::vector<std::string> heads;  // LL, address, type and offset of each record
        std::size_t lastDataBytes;
    };
    // The lengths sit around the cut. 31 bytes leave one for a second record, with length 1 + 2 =
    // 3 and offset 30, written 001E; 60 bytes fill two records exactly, with no empty third; an
    // empty area gives no record.
    const Row rows[] = {
        {30, {":200000290000"}, 30},
        {31, {":200000290000", ":03000029001E"}, 1},
        {60, {":200000290000", ":20000029001E"}, 30},
        {0, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        BlockBytes area(row.length);
        for (std::size_t i = 0; i < area.size(); ++i) area[i] = uint8_t(i + 1);
        const std::vector<std::string> records = MakeCalHeaderRecords(area);
        // Has to stop the test on a mismatch, since the loop below indexes heads by the record's
        // position.
        ASSERT_EQ(records.size(), row.heads.size());
        for (std::size_t k = 0; k < records.size(); ++k) {
            EXPECT_TRUE(records[k].starts_with(row.heads[k])) << records[k];
            // The checksum helper gets a copy, so a failure message prints the record as it was
            // made.
            std::string copy = records[k];
            EXPECT_TRUE(util::HexRecordChecksum(copy, 1)) << records[k];
        }
        // An empty area leaves no last record to look at. Otherwise its size is the colon, 12
        // digits of head, two digits for each data byte and two of checksum: 75 characters for 30
        // bytes.
        if (!records.empty()) {
            EXPECT_EQ(records.back().size(), 1 + 12 + 2 * row.lastDataBytes + 2);
        }
    }
    // Worked in hex: 05 + 29 + 01 + 02 + 03 = 34, and the checksum CC brings the sum to 100, whose
    // low byte is 0.
    EXPECT_EQ(MakeCalHeaderRecords(BlockBytes{1, 2, 3}),
              (std::vector<std::string>{":050000290000010203CC"}));
}

// Where each family reads the block-data-structure area from: Pavrik through the data access
// at 0xD000, Tervin through the server at 0x14000, Wend 2.0 the item's own bytes.
TEST_F(TransferUploadHeaderRecords, EachFamilyReadsItsAreaAndChoosesTheWend2Format) {
    struct Row {
        const char* job;
        const char* item;
        uint32_t areaAt;
    };
    const Row rows[] = {
        {"Pavrik", "BLOKDATA", 0xD000},
        {"Tervin", "BLOKDATA", 0x14000},
        {"Wend2.0", "BLOKDATA", kModuleItemArea},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.job);
        // Each row needs an image without the previous row's header and an empty call list, since
        // one exact header is expected and the calls are searched below.
        freshCalibration();
        module.clearCalls();
        // The item holds A0 A1 A2 while a separate area holds 01 02 03, so the record made shows
        // which of the two was read.
        moduleItem(row.item, tagQzSymbolicType::SymDataBlock, {0xA0, 0xA1, 0xA2});
        if (row.areaAt != kModuleItemArea) module.setMemory(row.areaAt, {1, 2, 3});
        CConfigurationSetting configuration(blockJob(row.job));
        std::unique_ptr<CHeaderRecordGenerationProcess> generator;
        // Tervin and Wend2.0 share one generator class, so the choice between area and item bytes
        // there has to come from the job's configuration.
        if (std::string(row.job) == "Pavrik")
            generator = std::make_unique<CPavrikHeaderRecordGenerationProcess>(&configuration);
        else
            generator = std::make_unique<CWend20_38HeaderRecordGenerationProcess>(&configuration);
        auto server = moduleServer();
        ASSERT_EQ(generator->AddHeaderRecords(image_.get(), server.get()), S_OK);

        const std::string expected =
            row.areaAt == kModuleItemArea ? ":050000290000A0A1A2EF" : ":050000290000010203CC";
        EXPECT_EQ(imageHeaders(image_.get()), (std::vector<std::string>{expected}));
        // The format is Wend2 for every row, Pavrik included.
        EXPECT_NE(imageConfiguration(image_.get()).find("<Wend_Level>Wend2</Wend_Level>"),
                  std::string::npos);
        // Here the item's own bytes are the area, so there is no separate read to check.
        if (row.areaAt == kModuleItemArea) continue;
        // Without this flag the loop would pass when no read of the area took place at all.
        bool areaRead = false;
        for (const auto& call : module.calls()) {
            if (call.type != BRASTLE_READ || call.address != row.areaAt) continue;
            areaRead = true;
            // As many bytes are read from the area as the item holds, three here.
            EXPECT_EQ(call.length, 3);
            EXPECT_EQ(call.timeout, 1000000);
            EXPECT_EQ(call.retries, 1);
        }
        EXPECT_TRUE(areaRead);
    }
}

TEST_F(TransferUploadHeaderRecords, WithoutTheAreaItemOrWithNullArgumentsNothingIsAdded) {
    // No BLOKDATA item is placed in this test, so the first call fails at the server's lookup,
    // with a valid image.
    CConfigurationSetting configuration(blockJob("Pavrik"));
    CPavrikHeaderRecordGenerationProcess generator(&configuration);
    auto server = moduleServer();
    // The server refuses a name it does not hold.
    EXPECT_EQ(raisedBy([&] { generator.AddHeaderRecords(image_.get(), server.get()); }).hr(),
              E_INVALIDARG);
    const com::ComError null = raisedBy([&] { generator.AddHeaderRecords(nullptr, server.get()); });
    EXPECT_EQ(null.hr(), E_POINTER);
    // The chain runs innermost first, so its front is the record made where the null pointer was
    // found.
    EXPECT_EQ(chainOf(null).front(), "Invalid Pointer");
    // Covers both failures: neither left a header behind in the image.
    EXPECT_TRUE(imageHeaders(image_.get()).empty());
}

TEST_F(TransferUploadHeaderRecords, EveryGeneratorTracesItsCallFirst) {
    CConfigurationSetting configuration(blockJob("Pavrik"));
    CPavrikHeaderRecordGenerationProcess pavrik(&configuration);
    CWend20_38HeaderRecordGenerationProcess wend38(&configuration);
    CWend45HeaderRecordGenerationProcess wend45;
    const std::pair<CHeaderRecordGenerationProcess*, const char*> generators[] = {
        {&pavrik, "CPavrikHeaderRecordGenerationProcess::AddHeaderRecords"},
        {&wend38, "CWend20_38HeaderRecordGenerationProcess::AddHeaderRecords"},
        {&wend45, "CWend45HeaderRecordGenerationProcess::AddHeaderRecords"},
    };
    // The calls go through the base class pointer, yet each trace must name the derived class that
    // ran.
    for (const auto& [generator, signature] : generators) {
        SCOPED_TRACE(signature);
        // Made anew for each generator, so the search covers the capture of this one call.
        kernel::testsupport::LogCapture log;
        // The record is written before the arguments are looked at.
        EXPECT_EQ(raisedBy([&] { generator->AddHeaderRecords(nullptr, nullptr); }).hr(), E_POINTER);
        const std::string text = log.text();
        // The search includes the enclosing tags, so the traced text has to equal the signature
        // and not merely contain it.
        EXPECT_NE(text.find(std::string("<text>") + signature + "</text>"), std::string::npos);
        EXPECT_NE(text.find("<category>QzLogTrace</category>"), std::string::npos);
    }
}

TEST_F(TransferUploadHeaderRecords, ACancelBeforehandLeavesTheImageUntouched) {
    // The item is present, so an image left empty is due to the cancel and not to a missing area.
    moduleItem("BLOKDATA", tagQzSymbolicType::SymDataBlock, {1, 2, 3});
    CConfigurationSetting configuration(blockJob("Wend2.0"));
    CWend20_38HeaderRecordGenerationProcess generator(&configuration);
    // The cancel comes before the work starts and must still hold when AddHeaderRecords is
    // entered. It ends the call with S_OK, not with an error.
    generator.Cancel();
    auto server = moduleServer();
    EXPECT_EQ(generator.AddHeaderRecords(image_.get(), server.get()), S_OK);
    EXPECT_TRUE(imageHeaders(image_.get()).empty());
    // Still without a format of its own.
    com::Bstr format;
    EXPECT_EQ(image_.as<IQzFile>()->get_Configuration(format.out()), E_FAIL);
    // The cancel takes effect before the first access, so not even the item is read from the
    // module.
    EXPECT_TRUE(module.calls().empty());
}

}  // namespace
}  // namespace transfer::test
