// J1587 transport messages come from whatever module answers: any run of them, while the
// library sends a long message and listens for one, ends each transfer with its message or its
// failure, never past a packet or the message buffer and never a hang.
//
// Input: messages as the J1708 adapter hands them up from the module, each a control byte, a
// length byte and that many bytes (what follows the module's MID). Control bits 0-1 pick the
// first byte: the message as given (0), a transport connection-management message (1, 197), a
// transport data packet (2, 198) or a one-byte answer to the sent message (3); bits 3-7 are
// the milliseconds (times 16) the service then runs, so that the transport's waits run out too.
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "j1708_fixture.h"

namespace datalink::tests {
namespace {

constexpr int kTransportEntry = 4;

// The J1708 device rig of the tests, driven by the target: one device of the library's MID
// talking to the module's, a request that sends a long message and one that listens.
class Rig : public J1708DeviceTest {
  public:
    void TestBody() override {}

    void run(const uint8_t* data, size_t size) {
        SetUp();
        bus.clearFrames();
        log.clear();
        const WNX_DEVICE device = openJ1708();
        start(make(device, kTransportEntry, {}, kEcuMid));
        start(make(device, kTransportEntry, message(0x30, 40), kEcuMid));
        runFor(20);
        static constexpr uint8_t kFirst[] = {0, 197, 198, 0x30};
        fuzz::forEachRecord(data, size, 0, [&](uint8_t control, const Bytes& bytes) {
            Bytes frame;
            if (control & 3) frame.push_back(kFirst[control & 3]);
            frame.insert(frame.end(), bytes.begin(), bytes.end());
            if (!frame.empty()) fromEcu(frame);
            runFor(uint64_t(control >> 3) * 16);
            return true;
        });
        // Whatever is under way runs out: the transport waits 1100 ms at most for a packet.
        runFor(1500);
        TearDown();
    }
};

}  // namespace
}  // namespace datalink::tests

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return datalink::fuzz::runOnRig<datalink::tests::Rig>(data, size);
}
