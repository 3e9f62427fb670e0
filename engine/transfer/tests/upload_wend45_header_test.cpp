// The Wend 4.5 compatibility header an upload gives its image: fourteen elements from the
// module's configuration items, the harness keys optional.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer/header_record_generation.h"
#include "transfer/yorl_messages.h"
#include "upload_fixtures.h"

namespace transfer::test {
namespace {

// The tests run the generator alone on image_, with no block upload, and compare the XML the image
// gives back. configuration() expects a header to be there; the test of the cancel asks the image
// directly because it expects none.
class TransferUploadWend45Header : public TransferUploadTest {
  protected:
    TransferUploadWend45Header() {
        // Fixes the process clock so that creation_date comes out as 2026-12-15 on whatever day
        // the test runs.
        clock.advance(uint64_t(base::fromCalendarUtc({2026, 12, 0, 15, 10, 0, 0, 0})));
    }

    std::string configuration() {
        com::Bstr text;
        EXPECT_EQ(image_.as<IQzFile>()->get_Configuration(text.out()), S_OK);
        return text.ansi();
    }
};

TEST_F(TransferUploadWend45Header, TheFragmentHoldsTheFourteenRows) {
    // The complete set of items lets the whole text be compared below, which also fixes the order
    // of the elements, with the two harness keys last. A part number without a value stays as an
    // empty element and is not dropped.
    wend45Items(HarnessKeys::Present);
    auto server = moduleServer(tagQzByteOrder::MSB, "Wend45");
    CWend45HeaderRecordGenerationProcess generator;
    ASSERT_EQ(generator.AddHeaderRecords(image_.get(), server.get()), S_OK);
    // As the image gives it back; the first production version is never the module's.
    EXPECT_EQ(configuration(),
              "<Configuration><Wend_Level>Wend45</Wend_Level><compatibility_header>"
              "<calibration_version>01.02.03.04</calibration_version>"
              "<module_name>ECM45</module_name>"
              "<first_prod_cfg_file_version>0.0.0.0</first_prod_cfg_file_version>"
              "<product_id>TQM</product_id>"
              "<module_part_number/>"
              "<interface_level>4.5.0.0</interface_level>"
              "<creation_date>2026-12-15</creation_date>"
              "<start_boot_loader_version>01.00.00.00</start_boot_loader_version>"
              "<end_boot_loader_version>02.00.00.00</end_boot_loader_version>"
              "<byte_order>BigEndian</byte_order>"
              "<index_table_address>0AFF</index_table_address>"
              "<file_descriptor>Copyright (C) 2026 Halvard. All rights reserved. - Phase "
              "01.02.03.04 - Wend4.5</file_descriptor>"
              "<harness_key_mask>F0</harness_key_mask>"
              "<harness_key_compatibility_list>0102</harness_key_compatibility_list>"
              "</compatibility_header></Configuration>");
    // With all items readable, no diagnostic is posted.
    EXPECT_TRUE(messages().empty());
}

TEST_F(TransferUploadWend45Header, HarnessKeysAreOptionalAndByteOrderNamesTranslated) {
    struct Row {
        const char* name;
        HarnessKeys keys;
        std::string byteOrder;
        std::vector<std::string> present, absent;
        std::vector<int32_t> diagnostics;
    };
    // Missing keys are dropped without a message, and the file descriptor is then directly
    // followed by the closing tag. An unreadable key loses its own element, keeps the other one
    // and posts one diagnostic. The byte orders little_endian and big_endian are translated, while
    // a name such as Motorola passes through unchanged.
    const Row rows[] = {
        {"no harness keys",
         HarnessKeys::Missing,
         "little_endian",
         {"<byte_order>LittleEndian</byte_order>", "</file_descriptor></compatibility_header>"},
         {"harness_key"},
         {}},
        {"unreadable mask",
         HarnessKeys::MaskUnreadable,
         "Motorola",
         {"<byte_order>Motorola</byte_order>", "<harness_key_compatibility_list>"},
         {"harness_key_mask"},
         {MSG_DIAG_HARNESS_KEY_MASK_ERROR}},
        {"unreadable list",
         HarnessKeys::ListUnreadable,
         "big_endian",
         {"<byte_order>BigEndian</byte_order>", "<harness_key_mask>F0</harness_key_mask>"},
         {"harness_key_compatibility_list"},
         {MSG_DIAG_HARNESS_KEY_COMPATIBILITY_LIST_ERROR}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshCalibration();
        // Diagnostics of earlier rows remain in the list, so this row's begin here.
        const std::size_t before = messages().size();
        wend45Items(row.keys, row.byteOrder);
        auto server = moduleServer(tagQzByteOrder::MSB, "Wend45");
        CWend45HeaderRecordGenerationProcess generator;
        // A group of its own lets the loop below verify that the diagnostics carry it.
        generator.SetMsgGroup(5);
        // An unreadable harness key does not fail the generation; it is reported as informational
        // only.
        ASSERT_EQ(generator.AddHeaderRecords(image_.get(), server.get()), S_OK);
        const std::string text = configuration();
        for (const std::string& part : row.present)
            EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
        for (const std::string& part : row.absent)
            EXPECT_EQ(text.find(part), std::string::npos) << part << " in " << text;
        const auto posted = messages();
        std::vector<int32_t> identifiers;
        for (std::size_t i = before; i < posted.size(); ++i) {
            identifiers.push_back(posted[i].identifier);
            EXPECT_EQ(posted[i].group, 5);
            EXPECT_EQ(posted[i].severity, MSGSEV_INFORMATIONAL);
            EXPECT_EQ(posted[i].signature, "GenerateXMLString(...)");
        }
        // Comparing the whole list also proves that the row without keys posted nothing.
        EXPECT_EQ(identifiers, row.diagnostics);
    }
}

TEST_F(TransferUploadWend45Header, AMissingItemFailsAndACancelLeavesTheImageAlone) {
    auto server = moduleServer(tagQzByteOrder::MSB, "Wend45");
    CWend45HeaderRecordGenerationProcess generator;
    // No items at all: the server refuses the first name.
    EXPECT_EQ(raisedBy([&] { generator.AddHeaderRecords(image_.get(), server.get()); }).hr(),
              E_INVALIDARG);
    // A null server is told apart from a missing item by its code, E_POINTER against E_INVALIDARG.
    const com::ComError null = raisedBy([&] { generator.AddHeaderRecords(image_.get(), nullptr); });
    EXPECT_EQ(null.hr(), E_POINTER);
    EXPECT_EQ(chainOf(null).front(), "Invalid Pointer");

    // The items are put in place now, so that the cancel alone can keep the next generator from
    // filling the image. Without them it would not be clear what stopped it.
    wend45Items(HarnessKeys::Present);
    CWend45HeaderRecordGenerationProcess cancelled;
    // The cancel is set before the call, and AddHeaderRecords() must still honour it and not reset
    // it on entry.
    cancelled.Cancel();
    // As with an upload, a cancel ends in S_OK and not in an error.
    EXPECT_EQ(cancelled.AddHeaderRecords(image_.get(), server.get()), S_OK);
    com::Bstr text;
    // The image has no configuration to give, so the getter fails. The same image went through the
    // two refused calls above, so those left nothing in it either.
    EXPECT_EQ(image_.as<IQzFile>()->get_Configuration(text.out()), E_FAIL);
}

}  // namespace
}  // namespace transfer::test
