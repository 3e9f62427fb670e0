// What the image tests share: the build tree's registry store (where the build registered the
// message services, the logger, Gaffel, the XML classes and the configuration-file component),
// a block list with the image's messenger, blocks made from bytes and read back, streams over
// text (the utility tests' own) and loads from them, and the error a failed member left on the
// thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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
#include "image_messenger.h"
#include "kernel_testsupport/message_recorder.h"
#include "testsupport/install_root.h"
#include "testsupport/thread_error.h"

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

class ImageTest : public ::testing::Test {
  protected:
    ImageTest() { SetErrorInfo(0, nullptr); }

    testsupport::BuildRootScope root_;
    ImageMessenger messenger_ = ImageMessenger::forComponent();
    ImageBlockList list_{messenger_};
};

}  // namespace image::test
