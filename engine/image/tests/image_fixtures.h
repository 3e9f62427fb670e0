// What the image tests share: the build tree's registry store (where the build registered the
// message services, the logger, Gaffel, the XML classes and the configuration-file component),
// a block list with the image's messenger, blocks made from bytes and read back, streams over
// text (the utility tests' own) and loads from them, and the error a failed member left on the
// thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../util/tests/util_fixtures.h"
#include "block_list.h"
#include "cal_bin_image_impl.h"
#include "com/safearray.h"
#include "com/stream.h"
#include "com/variant.h"
#include "hex_record.h"
#include "image_messenger.h"
#include "kernel_testsupport/message_recorder.h"
#include "symtree/symbolic_data.h"
#include "symtree/symbolic_tree.h"
#include "testsupport/install_root.h"
#include "testsupport/thread_error.h"
#include "util/text_checksum.h"

namespace image::test {

using Bytes = std::vector<uint8_t>;

// n bytes counting up from `first`.
inline Bytes counting(std::size_t n, uint8_t first = 0) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = uint8_t(first + i);
    return out;
}

inline com::Variant byteVariant(const Bytes& bytes) {
    com::Variant v;
    EXPECT_EQ(com::byteArrayVariant(bytes, v.ptr()), S_OK);
    return v;
}

inline Bytes bytesOf(const VARIANT& v) {
    Bytes out;
    EXPECT_EQ(com::variantToBytes(v, out), S_OK);
    return out;
}

// A record handing over a new array of the bytes.
inline QzBinImageData record(uint32_t address, const Bytes& bytes) {
    QzBinImageData r;
    r.lAddress = int32_t(address);
    r.lLength = int32_t(bytes.size());
    EXPECT_EQ(com::byteArrayVariant(bytes, &r.vtData), S_OK);
    return r;
}

struct Block {
    uint32_t address;
    Bytes bytes;
    friend bool operator==(const Block&, const Block&) = default;
};
inline void PrintTo(const Block& b, std::ostream* os) {
    *os << std::hex << "{0x" << b.address << ", " << std::dec << b.bytes.size() << " bytes}";
}

inline std::vector<Block> layoutOf(const ImageBlockList& list) {
    std::vector<Block> out;
    for (const ImageBlock& block : list.blocks()) {
        Bytes bytes = bytesOf(block.data.get());
        EXPECT_EQ(bytes.size(), std::size_t(block.length));
        out.push_back({block.address, std::move(bytes)});
    }
    return out;
}

using util::test::streamOf;
using util::test::textOf;

// Loads the text through the format into the header list and the block list.
inline bool loadText(CCalBinImageImpl& format, const std::string& text, HeaderRecordList& headers,
                     ImageBlockList& list) {
    com::Ptr<IStream> stream = streamOf(text);
    util::CStreamReader reader(stream, 1024);
    return format.LoadRecords(reader, headers, list);
}

// The raise's text and the hops of the error the failed member left on the thread.
inline std::vector<std::string> chainOfThreadError() {
    std::vector<std::string> out;
    for (const testsupport::ChainRecord& r : testsupport::takeThreadError().chain)
        out.push_back(r.description);
    return out;
}

// The first message with the identifier that arrives at the recorder (others may come first).
inline kernel::testsupport::SeenMessage waitForMessage(
    kernel::testsupport::MessageRecorder& recorder, int32_t identifier) {
    for (std::size_t n = 1;; ++n) {
        const std::vector<kernel::testsupport::SeenMessage> seen = recorder.waitFor(n);
        for (const kernel::testsupport::SeenMessage& m : seen)
            if (m.identifier == identifier) return m;
        n = seen.size();
    }
}

inline std::string joined(const std::vector<std::string>& lines, const char* eol) {
    std::string out;
    for (const std::string& line : lines) out += line + eol;
    return out;
}

// A master header record announcing `count` records through its two count bytes.
inline std::string master(unsigned low, unsigned high) {
    char text[32];
    std::snprintf(text, sizeof text, ":040000FF%02X%02X0000", low, high);
    std::string line = text;
    RecordChecksum(line, true);
    return line;
}

// The HRESULT and the error chain of a raising call.
struct Raised {
    HRESULT hr = S_OK;
    std::vector<std::string> chain;
};
template <class Call>
Raised raisedBy(Call&& call) {
    try {
        call();
    } catch (const com::ComError& error) {
        Raised raised{error.hr(), {}};
        for (const testsupport::ChainRecord& r :
             testsupport::chainRecords(error.description().ansi()))
            raised.chain.push_back(r.description);
        return raised;
    }
    return {};
}

// The HRESULT of the error the failed member left on the thread (its last catch record) and
// the texts of its chain.
inline Raised threadFailure() {
    Raised raised;
    for (const testsupport::ChainRecord& r : testsupport::takeThreadError().chain) {
        raised.chain.push_back(r.description);
        if (!r.errorCode.empty()) raised.hr = HRESULT(std::stol(r.errorCode));
    }
    return raised;
}

// The lines with the file checksum in front: TextChecksum16 (parameter 1) over every line,
// line ends not counted, as 4 upper-case hex digits.
inline std::string withFileChecksum(const std::vector<std::string>& lines, const char* eol) {
    uint16_t sum = 0;
    for (const std::string& line : lines) sum = util::TextChecksum16(sum, line.c_str(), 0, 1);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", unsigned(sum));
    return std::string(digits) + eol + joined(lines, eol);
}

// The text value of the tree item at the dotted path; "<none>" when there is no such node.
inline std::string treeItemValue(IQzSymbolicTree* tree, const char16_t* path) {
    com::Ptr<IQzTreeNode> node;
    EXPECT_EQ(tree->GetDataByPathName(nullptr, com::Bstr(path), node.put()), S_OK);
    if (!node) return "<none>";
    com::Ptr<IDispatch> data;
    EXPECT_EQ(node->get_Data(data.put()), S_OK);
    com::Variant value;
    EXPECT_EQ(data.as<IQzSymbolicData>()->get_NonAddressableData(value.ptr()), S_OK);
    return value.get().vt == VT_BSTR ? com::bstrToAnsi(value.get().bstrVal) : "<not text>";
}

class ImageTest : public ::testing::Test {
  protected:
    ImageTest() { SetErrorInfo(0, nullptr); }

    testsupport::BuildRootScope root_;
    ImageMessenger messenger_ = ImageMessenger::forComponent();
    ImageBlockList list_{messenger_};
};

}  // namespace image::test
