// The session-context coder: dictionary to block and XML and back, the size limits, the ids
// with their top bit set, the failure texts and a truncated block under ASan.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "byte_array_variant.h"
#include "com/activation.h"
#include "com/com_error.h"
#include "com/ptr.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "com_failure.h"
#include "session_context.h"
#include "testsupport/install_root.h"

namespace brastle {
namespace {

using testing::Failure;
using testing::failureOf;

// Takes parameters, each a 32-bit id with its bytes, through SessionContext in both directions and
// compares what arrives. The fixture builds COM dictionaries from plain entries, encodes them to a
// block or to XML, and reads dictionaries back into entries in key order, so two dictionaries
// compare as vectors. A block is a count byte, then for each parameter a 4-byte id, most
// significant byte first, a length byte and the data; most size limits and truncation cases follow
// from that layout. Failures are caught with failureOf, which yields the HRESULT and the text to
// check.
class VornSessionContext : public ::testing::Test {
  protected:
    using Entries = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;

    com::Ptr<IQzDictionary> dictionary(const Entries& entries = {}) {
        com::Ptr<IQzDictionary> d;
        EXPECT_EQ(S_OK, com::createInstance("Halvard.Dictionary", d));
        for (const auto& [id, bytes] : entries) {
            // The key is a signed VT_I4, so an id with its top bit set is stored as a negative
            // number; entriesOf casts it back to the same 32 bits.
            com::Variant key(static_cast<int32_t>(id));
            CByteArrayVariant item(static_cast<uint32_t>(bytes.size()), bytes.data());
            EXPECT_EQ(S_OK, d->Add(key.ptr(), item.GetVariantPtr()));
        }
        return d;
    }

    // The entries in key order, keys as the 32 bits of their VT_I4.
    static Entries entriesOf(IQzDictionary* d) {
        com::Variant keys;
        EXPECT_EQ(S_OK, d->Keys(keys.out()));
        Entries entries;
        // Stays -1 if the bound cannot be read, and an empty zero-based array also reports -1, so
        // in both cases the loop does not run and no entries come back.
        int32_t upper = -1;
        SafeArrayGetUBound(keys.get().parray, 1, &upper);
        for (int32_t i = 0; i <= upper; ++i) {
            com::Variant key;
            SafeArrayGetElement(keys.get().parray, &i, key.out());
            EXPECT_EQ(VT_I4, key.vt());
            com::Variant item;
            d->get_Item(key.ptr(), item.out());
            CByteArrayVariant bytes(item.get());
            std::vector<uint8_t> data(bytes.GetLength());
            bytes.CopyTo(static_cast<uint32_t>(data.size()), data.data());
            entries.emplace_back(static_cast<uint32_t>(key.get().lVal), data);
        }
        return entries;
    }

    std::vector<uint8_t> encodeBlock(IQzDictionary* d) {
        // Encode is given no capacity, so the buffer must hold the largest block: one count byte
        // and 255 parameters of 4 + 1 + 255 = 260 bytes. The returned length then trims it.
        std::vector<uint8_t> buffer(1 + 255 * 260);
        buffer.resize(coder.Encode(d, buffer.data()));
        return buffer;
    }

    std::string encodeXml(IQzDictionary* d) {
        com::Bstr xml;
        coder.Encode(d, xml);
        return xml.ansi();
    }

    // Declared before the coder, so it is in place when the coder is constructed and goes away
    // after it.
    testsupport::BuildRootScope root_;
    SessionContext coder;
};

TEST_F(VornSessionContext, BlockAndXmlRoundTripEveryId) {
    // The ids include both sides of the sign bit. The data includes the characters 0x1, which must
    // travel as three plain bytes and not be taken for a number, and a run of 255 bytes, the most
    // a length byte can state.
    const Entries entries = {{0x00000001, {0x01}},
                             {0x0000ABCD, {0xDE, 0xAD, 0xBE, 0xEF}},
                             {0x7FFFFFFF, {'0', 'x', '1'}},
                             {0x80000001, std::vector<uint8_t>(255, 0x5A)}};
    auto source = dictionary(entries);
    const std::vector<uint8_t> block = encodeBlock(source.get());
    // One count byte, five bytes of id and length for each of the four parameters, then the data:
    // 1 + 20 + 263 = 284.
    ASSERT_EQ(1u + 4 * 5 + 1 + 4 + 3 + 255, block.size());
    // Keys in dictionary order: VT_I4 0x80000001 is negative and comes first.
    EXPECT_EQ((std::vector<uint8_t>{4, 0x80, 0x00, 0x00, 0x01, 255}),
              std::vector<uint8_t>(block.begin(), block.begin() + 6));

    auto fromBlock = dictionary();
    coder.Decode(block.data(), static_cast<uint32_t>(block.size()), fromBlock.get());
    // Compared with the source dictionary and not with the list above, because the dictionary
    // returns the negative key first and the list has it last.
    EXPECT_EQ(entriesOf(source.get()), entriesOf(fromBlock.get()));

    auto fromXml = dictionary();
    const std::string xml = encodeXml(source.get());
    coder.Decode(com::Bstr(xml).get(), fromXml.get());
    EXPECT_EQ(entriesOf(source.get()), entriesOf(fromXml.get()));
}

TEST_F(VornSessionContext, XmlFormMatchesTheGolden) {
    // The ids are added in the opposite order to the one expected. Ids are written as eight
    // uppercase hexadecimal digits, so 0x1A becomes 0000001A, and data as two digits a byte, which
    // keeps the leading 00.
    auto d = dictionary({{0x1A, {0x00, 0xAB, 0x0F}}, {0x80000001, {0x30, 0x78}}});
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><SessionContextData "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xsi:noNamespaceSchemaLocation=\"SessionContextData.xsd\">"
              "<SessionParam><ParamID>80000001</ParamID><ParamData>3078</ParamData>"
              "</SessionParam>"
              "<SessionParam><ParamID>0000001A</ParamID><ParamData>00AB0F</ParamData>"
              "</SessionParam></SessionContextData>",
              encodeXml(d.get()));
}

TEST_F(VornSessionContext, EncodersRefuseWhatDoesNotFit) {
    // The 256-byte parameter would take 1 + 5 + 256 = 262 bytes and so fits here; the refusal
    // comes from the limit and not from a short buffer.
    uint8_t buffer[600];
    struct Case {
        const char* what;
        Entries entries;
        HRESULT hr;
        const char* text;
    };
    const Case cases[] = {
        {"empty", {}, E_FAIL, "The tool context dictionary had 0 entries."},
        {"256 bytes", {{7, std::vector<uint8_t>(256, 1)}}, E_FAIL,
         "The tool context parameters are limited in size to 255 bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = dictionary(c.entries);
        Failure block = failureOf([&] { coder.Encode(d.get(), buffer); });
        EXPECT_EQ(c.hr, block.hr);
        EXPECT_NE(std::string::npos, block.text.find(c.text)) << block.text;
        // The XML form has no length byte, yet it must refuse the same dictionaries with the same
        // code and text, so that whatever one form accepts here the other does too.
        Failure xml = failureOf([&] { encodeXml(d.get()); });
        EXPECT_EQ(c.hr, xml.hr);
        EXPECT_NE(std::string::npos, xml.text.find(c.text)) << xml.text;
    }
    Entries many;
    // One parameter more than the count byte can state; 256 would be stored as 0.
    for (uint32_t id = 0; id < 256; ++id) many.emplace_back(id, std::vector<uint8_t>{1});
    auto tooMany = dictionary(many);
    // Room for the whole block if it were written: 256 parameters of 4 + 1 + 1 bytes and the
    // count.
    std::vector<uint8_t> big(256 * 6 + 1);
    Failure f = failureOf([&] { coder.Encode(tooMany.get(), big.data()); });
    EXPECT_EQ(E_FAIL, f.hr);
    EXPECT_NE(std::string::npos, f.text.find("Error processing the tool context information."));
    auto one = dictionary({{1, {1}}});
    // The dictionary itself is valid, so the code belongs to the null buffer alone.
    EXPECT_EQ(E_OUTOFMEMORY, failureOf([&] { coder.Encode(one.get(), nullptr); }).hr);
}

TEST_F(VornSessionContext, BadBlocksFailWithoutReadingPastThem) {
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        HRESULT hr;
    };
    // The cut-off cases end at different fields: a count of 2 with only one parameter present, two
    // of the four id bytes, and a length of 4 with two data bytes left. A count of 0 is complete
    // but has a code of its own.
    const Case cases[] = {
        {"empty", {}, E_FAIL},
        {"count 0", {0}, E_UNEXPECTED},
        {"count past the end", {2, 0, 0, 0, 1, 1, 0xAA}, E_FAIL},
        {"id cut short", {1, 0, 0}, E_FAIL},
        {"data cut short", {1, 0, 0, 0, 1, 4, 0xAA, 0xBB}, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = dictionary();
        // A heap copy of exactly the block's bytes, so that ASan sees any read past it.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[c.block.size()]);
        // In the empty case nothing is copied, but new with size zero still returns a non-null
        // pointer, so Decode meets a length of 0 there; the null buffer is tested separately
        // below.
        std::copy(c.block.begin(), c.block.end(), bytes.get());
        EXPECT_EQ(c.hr, failureOf([&] {
                      coder.Decode(bytes.get(),
                                   static_cast<uint32_t>(c.block.size()), d.get());
                  }).hr);
    }
    auto d = dictionary();
    Failure null = failureOf([&] { coder.Decode(nullptr, 5, d.get()); });
    EXPECT_EQ(E_INVALIDARG, null.hr);
    EXPECT_NE(std::string::npos, null.text.find("The session context buffer was NULL."));
    // The parameters before a failure stay in the dictionary.
    const std::vector<uint8_t> partial = {2, 0, 0, 0, 9, 1, 0x42, 0, 0, 0, 8};
    // The first parameter, id 9 with the byte 0x42, is whole; the second ends after its id 8,
    // before the length byte. Decode adds parameters as it reads them, so after a failure a caller
    // must not take the dictionary for unchanged.
    EXPECT_EQ(E_FAIL, failureOf([&] {
                  coder.Decode(partial.data(), static_cast<uint32_t>(partial.size()), d.get());
              }).hr);
    EXPECT_EQ((Entries{{9, {0x42}}}), entriesOf(d.get()));
}

TEST_F(VornSessionContext, BadXmlFails) {
    const char* malformed = "Malformed/Invalid/Incorrect SessionContext xml.";
    struct Case {
        const char* what;
        const char* xml;
        HRESULT hr;
    };
    // Each document has one defect: an unclosed root, another root name, three digits that do not
    // pair into bytes, or a missing element. The last gives E_POINTER instead of E_FAIL, but the
    // text must be the same for all of them.
    const Case cases[] = {
        {"not xml", "<SessionContextData>", E_FAIL},
        {"wrong root", "<SessionContext><SessionParam><ParamID>1</ParamID>"
                       "<ParamData>01</ParamData></SessionParam></SessionContext>", E_FAIL},
        {"odd ParamData", "<SessionContextData><SessionParam><ParamID>1</ParamID>"
                          "<ParamData>ABC</ParamData></SessionParam></SessionContextData>", E_FAIL},
        {"no ParamData", "<SessionContextData><SessionParam><ParamID>1</ParamID>"
                         "</SessionParam></SessionContextData>", E_POINTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = dictionary();
        Failure f = failureOf([&] { coder.Decode(com::Bstr(c.xml).get(), d.get()); });
        EXPECT_EQ(c.hr, f.hr);
        EXPECT_NE(std::string::npos, f.text.find(malformed)) << f.text;
    }
}

}  // namespace
}  // namespace brastle
