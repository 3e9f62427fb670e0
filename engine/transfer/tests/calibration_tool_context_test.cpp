// The tool context a calibration builds from the job's session parameters, and a node's XML.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "com/safearray.h"
#include "com/variant.h"
#include "transfer/calibration.h"
#include "transfer_fixtures.h"
#include "xml_text.h"

namespace transfer::test {
namespace {

// The calibration is built without a job, as GetToolContext and GetNodeXml work on the node they
// are handed.
class TransferCalibrationToolContext : public TransferTest {
  protected:
    TransferCalibrationToolContext() : TransferTest({"libdictionary.so"}) {}

    // Returns an owning pointer. Callers that pass node(...).get() directly rely on the temporary
    // living until the end of the full expression.
    com::Ptr<IXMLDOMNode> node(const std::string& xml) {
        auto root = LoadXmlText(com::Bstr(xml).view());
        EXPECT_TRUE(root) << xml;
        return root.as<IXMLDOMNode>();
    }
    // Both values are inserted unescaped, so they must not contain XML markup characters.
    static std::string parameter(const char* id, const char* data) {
        return std::string("<SessionParam><ParamID>") + id + "</ParamID><ParamData>" + data +
               "</ParamData></SessionParam>";
    }
    // The dictionary's entries: key and bytes.
    static std::vector<std::pair<int32_t, std::vector<uint8_t>>> entries(IQzDictionary* context) {
        std::vector<std::pair<int32_t, std::vector<uint8_t>>> out;
        com::Variant keys;
        EXPECT_EQ(context->Keys(keys.out()), S_OK);
        // Stays -1 if the bound cannot be read, so the loop is skipped, just as for an empty array
        // starting at 0.
        int32_t upper = -1;
        SafeArrayGetUBound(keys.get().parray, 1, &upper);
        // The bound is the last valid index, not a count, hence `<=`.
        for (int32_t i = 0; i <= upper; ++i) {
            com::Variant key, value;
            EXPECT_EQ(SafeArrayGetElement(keys.get().parray, &i, key.out()), S_OK);
            EXPECT_EQ(context->get_Item(key.ptr(), value.out()), S_OK);
            EXPECT_EQ(value.vt(), VT_ARRAY | VT_UI1);
            std::vector<uint8_t> bytes;
            com::variantToBytes(value.get(), bytes);
            EXPECT_EQ(key.vt(), VT_I4);
            out.emplace_back(key.get().lVal, bytes);
        }
        // Sorted by key so that the dictionary's own order does not matter; the expected lists are
        // therefore written with ascending keys.
        std::sort(out.begin(), out.end());
        return out;
    }

    CCalibration calibration;
};

// Identifiers and data are read as hexadecimal in either case: "ff" becomes key 0xFF and "A0b1c2"
// the bytes A0 B1 C2. An unreadable identifier such as "zz" becomes key 0, and an XML comment is
// skipped. Data with an odd number of digits, such as "010", yields no context at all, even after
// a good parameter, while a session without parameters yields an empty one.
TEST_F(TransferCalibrationToolContext, ParametersBecomeByteArraysUnderTheirIdentifiers) {
    using Entries = std::vector<std::pair<int32_t, std::vector<uint8_t>>>;
    struct Row {
        std::string parameters;
        bool made;
        Entries entries;
    } rows[] = {
        {parameter("01002228", "0102"), true, {{0x01002228, {1, 2}}}},
        {parameter("01002228", "0102") + parameter("ff", "A0b1c2"),
         true,
         {{0xFF, {0xA0, 0xB1, 0xC2}}, {0x01002228, {1, 2}}}},
        {parameter("zz", "") + "<!-- a note -->", true, {{0, {}}}},
        {parameter("01002228", "010"), false, {}},
        {parameter("1", "01") + parameter("2", "123"), false, {}},
        {"", true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.parameters);
        auto context = calibration.GetToolContext(
            node("<SessionContextData>" + row.parameters + "</SessionContextData>").get());
        // Rows that expect no context pass here with a null pointer, so the entries are read only
        // behind the check below.
        ASSERT_EQ(bool(context), row.made);
        if (context) {
            EXPECT_EQ(entries(context.get()), row.entries);
        }
    }
}

// "01002228" and "1002228" are the same number, so the second is a duplicate key. Duplicates and
// missing child elements raise, whereas odd-length data merely gives a null context.
TEST_F(TransferCalibrationToolContext, ARepeatedOrIncompleteParameterIsRaised) {
    const std::string rows[] = {
        parameter("01002228", "0102") + parameter("1002228", "03"),
        "<SessionParam><ParamData>01</ParamData></SessionParam>",
        "<SessionParam><ParamID>1</ParamID></SessionParam>",
    };
    for (const std::string& parameters : rows) {
        SCOPED_TRACE(parameters);
        auto session = node("<SessionContextData>" + parameters + "</SessionContextData>");
        const com::ComError error = raisedBy([&] { calibration.GetToolContext(session.get()); });
        EXPECT_TRUE(FAILED(error.hr()));
        const auto chain = chainOf(error);
        ASSERT_FALSE(chain.empty());
        // Only the last link is fixed, the function that passed the error on; the links before it
        // may vary with the cause.
        EXPECT_EQ(chain.back(), "CCalibration::GetToolContext");
    }
}

// The sample has no whitespace between elements, so the text must come back character for
// character. A null node is answered without a raise.
TEST_F(TransferCalibrationToolContext, ANodeXmlIsItsText) {
    const std::string xml =
        "<VornSessionConfiguration><EncryptionLevel>0</EncryptionLevel>"
        "</VornSessionConfiguration>";
    EXPECT_EQ(calibration.GetNodeXml(node(xml).get()).ansi(), xml);
    EXPECT_EQ(calibration.GetNodeXml(nullptr).ansi(), "");
}

}  // namespace
}  // namespace transfer::test
