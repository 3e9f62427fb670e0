// The Wend 3.8 compatibility header an upload gives its image, built from the module's
// configuration items, and the file such an upload writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_testsupport/log_capture.h"
#include "trace_records.h"
#include "transfer/configuration_setting.h"
#include "transfer/header_record_generation.h"
#include "upload_fixtures.h"
#include "util/file_checksum.h"

namespace transfer::test {
namespace {

// The tests put a set of items into the module's memory, let generate() build the header into
// image_ without uploading blocks, and read it back as text through configuration(). The last test
// runs a whole upload instead. The clock is fixed in the constructor because the header contains a
// creation date.
class TransferUploadWend38Header : public TransferUploadTest {
  protected:
    TransferUploadWend38Header() {
        // 2026-12-15 10:00 on the process clock.
        clock.advance(uint64_t(base::fromCalendarUtc({2026, 12, 0, 15, 10, 0, 0, 0})));
    }

    // The module's items: a complete set with `changes`.
    void wend38Items(const HeldItems& changes = {}) {
        // The callback writes an item's bytes into the module's memory. The items start at
        // kModuleItemArea and so stay clear of the block addresses the upload test uses.
        placeHeldItems(wend38HeaderItems(changes), kModuleItemArea, 0x100,
                       [&](uint32_t at, const BlockBytes& bytes) { module.setMemory(at, bytes); });
    }
    // A failure the tests provoke reaches them as a raised error, so they wrap this call in
    // raisedBy(). The configuration is a local that the generator points to, hence the order of
    // the declarations.
    HRESULT generate(const std::string& job = "Wend3.8") {
        CConfigurationSetting configuration(blockJob(job));
        CWend20_38HeaderRecordGenerationProcess generator(&configuration);
        auto server = moduleServer(tagQzByteOrder::MSB, "Wend38");
        return generator.AddHeaderRecords(image_.get(), server.get());
    }
    // The image must already hold a header, since the getter is expected to return S_OK.
    std::string configuration() {
        com::Bstr text;
        EXPECT_EQ(image_.as<IQzFile>()->get_Configuration(text.out()), S_OK);
        return text.ansi();
    }
};

TEST_F(TransferUploadWend38Header, ElementsTakeTheirValuesFromTheModule) {
    struct Row {
        const char* name;
        HeldItems changes;
        std::vector<std::string> elements;
    };
    // Part number 12345 is 0x3039. The wide row holds it in five bytes and gets 0, not a shortened
    // number. The last row stores 0x39 first and still gets 0x39 + 0x30 * 256 = 57 + 12288 =
    // 12345. Both rows change that one item and check that one element.
    const Row rows[] = {
        {"complete",
         {},
         {"<Wend_Level>Wend38</Wend_Level>",
          "<calibration_version>01.02.03.04</calibration_version>",
          "<module_name>ECMX</module_name>", "<module_part_number>12345</module_part_number>",
          "<interface_level>4.5.0.0</interface_level>", "<creation_date>2026-12-15</creation_date>",
          "<start_boot_loader_version>01.00.00.00</start_boot_loader_version>",
          "<mfp_datalink>J1939</mfp_datalink>",
          "<file_descriptor>Copyright (C) 2026 Halvard. All rights reserved.</file_descriptor>"}},
        {"wide part number",
         {{"ECM_Part_Number", {tagQzSymbolicType::SymDataBlock, {0, 0, 0, 0x30, 0x39}, 1}}},
         {"<module_part_number>0</module_part_number>"}},
        {"least significant first",
         {{"ECM_Part_Number", {tagQzSymbolicType::SymDataBlock, {0x39, 0x30, 0, 0}, 2}}},
         {"<module_part_number>12345</module_part_number>"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshCalibration();
        wend38Items(row.changes);
        ASSERT_EQ(generate(), S_OK);
        const std::string text = configuration();
        // Elements are looked up one by one in the text, so their order is not checked here.
        for (const std::string& element : row.elements)
            EXPECT_NE(text.find(element), std::string::npos) << element << " in " << text;
        auto headers = image_.as<IQzHeaderRecords>();
        com::Bstr first;
        ASSERT_EQ(headers->GetCalHeader(0, first.out()), S_OK);
        // The block-data-structure record is added to the image next to the XML header.
        EXPECT_EQ(first.ansi(), ":050000290000010203CC");
    }
}

TEST_F(TransferUploadWend38Header, TheElementBuildersOpenTheirTraceRecords) {
    // Must exist before generate() runs, or the trace records would be missed.
    kernel::testsupport::LogCapture log;
    freshCalibration();
    wend38Items();
    ASSERT_EQ(generate(), S_OK);
    const std::vector<std::string> traces = traceRecords(log.text(), "HeaderRecordGeneration");
    // The names are completed with the class name below, as the trace records carry the qualified
    // signature. One successful generation with the complete set has to pass through all six.
    for (const char* name : {"GetParameterValue", "GetParameterNumber", "MakeXMLElement",
                             "MakeVersionElementXMLString", "MakeInterfaceLevelXMLString",
                             "MakePartNumberXMLString"}) {
        const std::string signature =
            std::string("CWend20_38HeaderRecordGenerationProcess::") + name;
        EXPECT_TRUE(traced(traces, signature)) << signature;
    }
}

TEST_F(TransferUploadWend38Header, ItemsThatGiveNoHeaderFailTheGeneration) {
    struct Row {
        const char* name;
        HeldItems changes;
        HRESULT hr;
        std::string text;  // the innermost record of the chain
    };
    // The rows differ in where they fail. A version of four characters is too short to be
    // formatted, an item that is absent cannot be found by name, and an empty value is caught only
    // by the image. For the missing item the text is left empty and just the code is checked.
    const Row rows[] = {
        {"short version",
         {{"Calibration_Version_Number", {.bytes = textBytes("0102")}}},
         E_UNEXPECTED,
         "The version 0102 is too short."},
        {"missing item", {{"Market_ID", {}}}, E_INVALIDARG, ""},
        // An empty value gives no element, and the image refuses a header without it.
        {"empty item",
         {{"Market_ID", {.bytes = {0}}}},
         E_FAIL,
         "Required ASCII Header Record not found : MarketID"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshCalibration();
        wend38Items(row.changes);
        // The return value is dropped on purpose: what counts is the error raised on the way.
        const com::ComError error = raisedBy([&] { generate(); });
        EXPECT_EQ(error.hr(), row.hr);
        if (!row.text.empty()) {
            const auto chain = chainOf(error);
            // The text may stand anywhere in the chain, because outer steps add records of their
            // own to the innermost one.
            EXPECT_NE(std::find(chain.begin(), chain.end(), row.text), chain.end())
                << testing::PrintToString(chain);
        }
    }
}

TEST_F(TransferUploadWend38Header, AnUploadWritesAFileWithTheHeaderAndItsChecksum) {
    module.fillPattern(0x8000, 0x100);
    module.fillPattern(0xA000, 0x80);
    FixedBlockLayout layout(1600, {{0x8000, 0x100}, {0xA000, 0x80}});
    // Declared outside the inner scope because the generators of both uploads point to it.
    CConfigurationSetting configuration(blockJob("Wend3.8"));
    auto server = moduleServer(tagQzByteOrder::MSB, "Wend38");
    {
        wend38Items();
        CWend20_38HeaderRecordGenerationProcess generator(&configuration);
        CUpload upload;
        prepare(upload, "wend38.cal");
        // Header records and block data go into the same image, so the file below must show both.
        ASSERT_EQ(upload.Upload(&layout, server.get(), &generator, 0), S_OK);
    }
    const ReadBackFile file = readBack(folder / "wend38.cal");
    ASSERT_EQ(file.hr, S_OK);
    ASSERT_EQ(file.blocks.size(), 2u);
    EXPECT_EQ(file.blocks[0].second, module.memory(0x8000, 0x100));
    EXPECT_EQ(file.blocks[1].second, module.memory(0xA000, 0x80));
    EXPECT_EQ(file.headers, (std::vector<std::string>{":050000290000010203CC"}));
    // One element stands for the XML header, whose values the first test checks in detail.
    EXPECT_NE(file.configuration.find("<product_id>TQM</product_id>"), std::string::npos);
    // The check runs on the file as it lies on disk, not on the image read back from it.
    EXPECT_TRUE(util::CheckFileChecksumFile(folder / "wend38.cal", 1, 1));

    // A header the image refuses fails the upload before any block is read: no file.
    freshCalibration();
    module.clearCalls();
    // A single zero byte is an empty text, the same case as in the test of failing items.
    wend38Items({{"Market_ID", {.bytes = {0}}}});
    auto refusing = moduleServer(tagQzByteOrder::MSB, "Wend38");
    CWend20_38HeaderRecordGenerationProcess generator(&configuration);
    CUpload upload;
    prepare(upload, "refused.cal");
    // The layout and the memory behind it are the ones that worked above, so the failure comes
    // from the header.
    EXPECT_EQ(raisedBy([&] { upload.Upload(&layout, refusing.get(), &generator, 0); }).hr(),
              E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(folder / "refused.cal"));
    // Item reads are expected, so an empty call list cannot be demanded. It is enough that no call
    // went to 0x8000, where the first block starts.
    for (const auto& call : module.calls()) EXPECT_NE(call.address, 0x8000u);
}

}  // namespace
}  // namespace transfer::test
