// The new protocol's answers come from whatever module is on the link: any run of them, while
// reads, a write and a streamed read wait, ends each request with its data or its status,
// never past a caller's buffer and never a hang; the sessions the module opens for a streamed
// read hand on only whole blocks.
//
// Input: byte 0 picks the waiting requests (bit n the n-th of the table below; none: all of
// them); byte 1 is what the streamed read's caller answers to each block (bit n for the n-th
// call, 1 "not yet"); then answers as the process offers them, each a time byte (the
// milliseconds, times 2, the service then runs) and a two-byte length (most significant byte
// first) with that many bytes.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "datalink/mfp_codes.h"
#include "fuzz_support.h"
#include "kernel/timer.h"
#include "newproto_fixture.h"

namespace datalink::tests {
namespace {

struct Wanted {
    bool isWrite;
    uint32_t type, name, offset, length;
};
// A long name read, a value read, a variable-length read, an address read, a write at an
// offset; the streamed read comes on top.
constexpr Wanted kRequests[] = {
    {false, 1, 0x1234, 0, 300},    {false, 2, 0x0777, 0, 4},    {false, 5, 0x0555, 0, 100},
    {false, 4, 0, 0x00C0FFEE, 16}, {true, 3, 0x0010, 0x20, 10},
};

class Rig : public NewProtoTest {
  public:
    void TestBody() override {}

    void run(const uint8_t* data, size_t size) {
        if (size < 2) return;
        SetUp();
        open(3);
        const uint8_t pick = data[0] ? data[0] : 0xFF;
        answers_ = data[1];
        std::deque<Bytes> buffers;
        std::vector<INSTR_STRUCT*> requests;
        for (size_t n = 0; n < std::size(kRequests); ++n) {
            if (!(pick & (1u << n))) continue;
            const Wanted& w = kRequests[n];
            if (w.isWrite) {
                requests.push_back(write(w.type, w.name, w.offset, Bytes(w.length, 0x5A)));
            } else {
                Bytes& buffer = buffers.emplace_back(w.length);
                requests.push_back(read(w.type, w.name, w.offset, w.length, buffer.data()));
            }
        }
        if (pick & 0x80) {
            // A read too long for one transport message: its answer comes in a session.
            Bytes& buffer = buffers.emplace_back(mfp::kDecodedHeadBytes + 2000);
            INSTR_STRUCT* r = read(1, 0x0200, 0, 2000, buffer.data());
            r->descriptor.read.stream = {reinterpret_cast<void*>(&Rig::onBlock), this, 0};
            r->address.tries = 1;
            requests.push_back(r);
        }
        if (NewProtoTest::run(requests) == 0) {
            for (size_t at = 2; at + 3 <= size;) {
                const uint8_t wait = data[at];
                const size_t length =
                    std::min<size_t>(size_t(data[at + 1]) << 8 | data[at + 2], size - at - 3);
                (void)process.answer(Bytes(data + at + 3, data + at + 3 + length));
                at += 3 + length;
                runFor(uint64_t(wait) * 2);
            }
            // Whatever is under way runs out.
            runFor(1200);
        }
        TearDown();
        instrs.clear();
        lengths.clear();
        datas.clear();
        process.sent.clear();
        process.waiting.clear();
        calls_ = 0;
    }

  private:
    // The service's passes, the clock moved from one timer expiry to the next rather than a
    // millisecond a pass.
    void runFor(uint64_t ms) {
        const uint64_t end = clock.now() + ms;
        while (clock.now() < end) {
            uint32_t next = 0;
            const uint64_t left = end - clock.now();
            clock.advance(tmrNextExpiry(&next)
                              ? std::min<uint64_t>(std::max<uint32_t>(next, 1), left)
                              : left);
            service.pass();
        }
    }

    static int32_t onBlock(wnxStatus, void* self, WNX_TAG, uint8_t, const uint8_t*, uint32_t) {
        auto* rig = static_cast<Rig*>(self);
        const unsigned call = rig->calls_++;
        return call < 8 ? (rig->answers_ >> call) & 1 : 0;
    }

    uint8_t answers_ = 0;
    unsigned calls_ = 0;
};

}  // namespace
}  // namespace datalink::tests

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return datalink::fuzz::runOnRig<datalink::tests::Rig>(data, size);
}
