// The shared helpers: hexadecimal text and byte arrays, XML loading, the adapter test and the
// phase-class names.
#include "pyxel_globals.h"

#include <string>
#include <vector>

#include "com/safearray.h"
#include "com/variant.h"
#include "detection/scryden.h"
#include "detection_fixtures.h"
#include "fake_wnx_device.h"

namespace detection::test {
namespace {

using DetectionHelpers = DetectionTest;

// The checks are EXPECT and not ASSERT because an ASSERT can only stand in a function that returns
// void. After a failed check the bytes gathered so far are still returned.
std::vector<uint8_t> bytesOf(const com::Variant& value) {
    std::vector<uint8_t> out;
    EXPECT_EQ(value.vt(), VT_ARRAY | VT_UI1);
    EXPECT_EQ(com::byteArrayToVector(value.get().parray, out), S_OK);
    return out;
}

TEST_F(DetectionHelpers, HexTextBecomesBytesPairByPair) {
    struct Row {
        std::string text;
        std::vector<uint8_t> bytes;
    };
    // The last row shows how bad text is read, two characters at a time: "zz" has no digits and
    // gives 0x00, " 7" skips the blank and gives 0x07, and "-1" is cut to the byte 0xFF.
    for (const Row& row : {Row{"0a", {0x0A}}, Row{"0A", {0x0A}}, Row{"0A1b", {0x0A, 0x1B}},
                           Row{"", {}}, Row{"zz 7-1", {0x00, 0x07, 0xFF}}}) {
        com::Variant value;
        // The return value is the number of bytes. Empty text returns 0 but still produces an
        // array, one without elements.
        EXPECT_EQ(HexTextToByteArray(row.text, value.out()), int32_t(row.bytes.size())) << row.text;
        EXPECT_EQ(bytesOf(value), row.bytes) << row.text;
    }
}

TEST_F(DetectionHelpers, OddHexTextGivesNothingAndLeavesTheValueAlone) {
    // The variant starts with a value of its own so that any write would show. The returned 0 is
    // the same as for empty text; only the untouched variant tells them apart.
    VARIANT value{};
    value.vt = VT_I4;
    value.lVal = 5;
    EXPECT_EQ(HexTextToByteArray("ABC", &value), 0);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 5);
}

TEST_F(DetectionHelpers, BytesBecomeUpperCaseHexUnlessTheyAreAlreadyText) {
    std::string text;
    const uint8_t bytes[] = {0x0A, 0xFF};
    EXPECT_TRUE(BytesToHexText(bytes, 2, text));
    EXPECT_EQ(text, "0AFF");
    // Bytes that begin with "0x" are taken as finished text up to the zero byte, so the '9' behind
    // it is lost. Read as plain bytes they would give twelve digits.
    const uint8_t already[] = {'0', 'x', '1', '2', 0, '9'};
    EXPECT_TRUE(BytesToHexText(already, sizeof already, text));
    EXPECT_EQ(text, "0x12");

    com::Variant array;
    ASSERT_EQ(HexTextToByteArray("00A1ff", array.out()), 3);
    EXPECT_EQ(ByteArrayToHexText(array.get(), text), 3);
    EXPECT_EQ(text, "00A1FF");
    // A variant that holds no byte array gives 0 and leaves the text as it was.
    text = "kept";
    EXPECT_EQ(ByteArrayToHexText(com::Variant(int32_t(1)).get(), text), 0);
    EXPECT_EQ(text, "kept");
}

TEST_F(DetectionHelpers, TextThatIsNoXmlDocumentFailsToLoad) {
    // Empty text, an element left open and text without markup all end in the same failure, so
    // callers cannot tell them apart.
    for (const char* text : {"", "<open>", "plain"}) {
        const Failure failure = thrownBy([&] { LoadXmlString(text); });
        EXPECT_EQ(failure.hr, E_INVALIDARG) << text;
        EXPECT_EQ(failure.guid, iidOf<IQzScryden>());
        EXPECT_EQ(failure.chain,
                  (std::vector<std::string>{"Failed to load the input XML string into a DOM."}));
    }
    EXPECT_TRUE(LoadXmlString("<Scryden><Type>All</Type></Scryden>"));
}

TEST_F(DetectionHelpers, TheAdapterTestLooksAtTheFirstChildOfTheNetworkElement) {
    struct Row {
        const char* configuration;
        bool tesk;
    };
    // In the second row Tesk_II is present but stands after Sorv, and the answer is false: the
    // later children do not count.
    for (const Row& row :
         {Row{"<wnxDeviceConfiguration><protocol><J1939><Tesk_II/><x/></J1939></protocol>"
              "</wnxDeviceConfiguration>",
              true},
          Row{"<wnxDeviceConfiguration><protocol><J1939><Sorv/><Tesk_II/></J1939></protocol>"
              "</wnxDeviceConfiguration>",
              false}}) {
        com::Ptr<FakeWnxDevice> device = com::make<FakeWnxDevice>(row.configuration);
        EXPECT_EQ(IsTeskIIAdapter(device.get()), row.tesk) << row.configuration;
    }
    // This configuration loads but has no network element, which gives the same E_POINTER as a
    // null device. Text that cannot be loaded gives E_FAIL with a message of its own.
    com::Ptr<FakeWnxDevice> childless = com::make<FakeWnxDevice>("<wnxDeviceConfiguration/>");
    EXPECT_EQ(thrownBy([&] { IsTeskIIAdapter(childless.get()); }).hr, E_POINTER);
    EXPECT_EQ(thrownBy([&] { IsTeskIIAdapter(nullptr); }).hr, E_POINTER);
    com::Ptr<FakeWnxDevice> broken = com::make<FakeWnxDevice>("<open>");
    const Failure failure = thrownBy([&] { IsTeskIIAdapter(broken.get()); });
    EXPECT_EQ(failure.hr, E_FAIL);
    EXPECT_EQ(failure.guid, iidOf<IQzDeviceInfo>());
    EXPECT_EQ(failure.chain,
              (std::vector<std::string>{"Failed to load the WNX DeviceConfiguration XML!"}));
}

TEST_F(DetectionHelpers, PhaseClassNames) {
    EXPECT_EQ(PhaseClassToName(1), "ZIVRA");
    EXPECT_EQ(PhaseClassToName(2), "DORSK");
    EXPECT_EQ(PhaseClassToName(4), "SOLLAM");
    EXPECT_EQ(PhaseClassToName(5), "NULL");
    // Numbers without a name fall back to WEND45, whereas 5 has a name, the literal text "NULL".
    for (int32_t other : {0, 3, 99}) EXPECT_EQ(PhaseClassToName(other), "WEND45") << other;
}

}  // namespace
}  // namespace detection::test
