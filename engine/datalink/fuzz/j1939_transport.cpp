// Long J1939 messages are reassembled from whatever frames a node puts on the bus: any run of
// transport frames ends in a delivered message or a delivered failure, answered as the
// transport protocol answers, never past the reassembly buffer and never a hang.
//
// Input: frames as the adapter hands them up, each a control byte, a length byte (up to 8 data
// bytes are taken) and the data. Control bits 0-1 pick the frame: connection management
// (0 and 2), a data transfer packet (1) or another parameter group (3); bit 2 sends it to every
// node rather than to the library's address; bits 3-7 are the milliseconds (times 16) the
// service then runs, so that the transport's waits run out too.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "link_stack_fixture.h"

namespace datalink::tests {
namespace {

constexpr uint8_t kLocal = 0x00;
constexpr uint8_t kPeer = 0x20;
constexpr uint8_t kGlobal = 0xFF;

// The link-stack rig of the tests, driven by the target: one J1939 stack at kLocal on an
// adapter that leaves the transport to the library, with long-message clients of the peer to
// kLocal and of the peer's broadcasts.
class Rig : public LinkStackTest {
  public:
    void TestBody() override {}

    void run(const uint8_t* data, size_t size) {
        SetUp();
        bus.clearFrames();
        row.setCapabilities(WNX_J1939_11, testing::LoopCapabilities{0, 0, 0, 0, 0, 2});
        wnxDeviceOptions options = j1939Options(kLocal, kPeer);
        LAT_HANDLE link = 0;
        if (connect(1, options, &link) != 0) std::abort();
        std::vector<Delivery> deliveries;
        openReceiver(link, &deliveries, kFilterMask, {0xFF, 0xFF, 0, 0, 0, 0, 0}, {kPeer, kLocal},
                     1785);
        openReceiver(link, &deliveries, kFilterMask, {0xFF, 0xFF, 0, 0, 0, 0, 0}, {kPeer, kGlobal},
                     1785);
        static constexpr uint8_t kFormats[] = {0xEC, 0xEB, 0xEC, 0xEF};
        fuzz::forEachRecord(data, size, 0, [&](uint8_t control, const Bytes& frame) {
            inject(j1939(kPeer, (control & 4) ? kGlobal : kLocal, kFormats[control & 3]), frame);
            runFor(uint64_t(control >> 3) * 16);
            for (const Delivery& d : deliveries)
                if (d.data.size() > 1785 || (d.status != 0 && !d.data.empty())) std::abort();
            deliveries.clear();
            return true;
        });
        // Whatever is under way runs out: the longest wait of the transport is 1250 ms.
        runFor(1500);
        TearDown();
    }
};

}  // namespace
}  // namespace datalink::tests

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return datalink::fuzz::runOnRig<datalink::tests::Rig>(data, size);
}
