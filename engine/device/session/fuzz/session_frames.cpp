// The secured session's frames come from whatever module is on the link: any run of transport
// messages on open connections, and any run of instruction responses to outstanding
// instructions, ends each connection and each instruction in its state or its failure, never
// past a frame and never a hang.
//
// Input: byte 0 picks the layer (bit 0: 0 the instruction layer, 1 the transport) and, for the
// instruction layer, which instructions are asynchronous (bits 1-6, one a kind); then frames
// as the layer below delivers them, each a control byte, a length byte and that many bytes.
// The ids that frames name (the instruction's request id, the connection's local id) are
// handed out process-wide, so a frame whose control bit 0 is set has its id replaced by that
// of the outstanding instruction or open connection the id byte counts to.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "com/com_error.h"
#include "tests/vorn_layer_support.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "vorn_instruction.h"
#include "vorn_request_object.h"
#include "vorn_transport.h"

namespace {

using brastle::testing::Bytes;

struct Setup {
    testsupport::BuildRootScope root;  // where the build registered the message manager
};

// Each frame of the input with its control byte.
template <class Take>
void forEachFrame(const uint8_t* data, size_t size, Take take) {
    for (size_t at = 0; at + 2 <= size;) {
        const uint8_t control = data[at];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        Bytes frame(data + at + 2, data + at + 2 + length);
        at += 2 + length;
        take(control, frame);
    }
}

// Hands a frame to the layer as the receive dispatcher does, which takes a frame the layer
// refuses (its error raised) as the end of that frame.
template <class Layer>
void deliver(Layer& layer, const Bytes& frame, uint8_t control) {
    try {
        layer.DataReceived(frame.data(), uint16_t(frame.size()), 77, (control & 2) ? 1 : 0);
    } catch (const com::ComError&) {
    }
}

void instructionFrames(uint8_t flags, const uint8_t* data, size_t size) {
    testsupport::ManualClockScope clock{1000};
    brastle::testing::ScriptedSession session;
    brastle::testing::CountingListener listener;
    brastle::VornInstruction layer{&session};
    layer.putInstructionListener(&listener);
    std::vector<com::Ptr<brastle::CVornRequest>> requests;
    auto request = [&](int kind) {
        auto r = com::make<brastle::CVornRequest>();
        if (flags & (2 << kind)) r->put_Asynchronous(-1);
        requests.push_back(r);
        return r.get();
    };
    const Bytes bytes{0x00, 0x01, 0x02, 0xAA, 0xBB, 0xCC};
    std::vector<uint8_t> ids;
    // A start the layer refuses raises its error and leaves no instruction behind.
    auto start = [&](auto call) {
        try {
            ids.push_back(call());
        } catch (const com::ComError&) {
        }
    };
    start([&] { return layer.GetDataByAddress(0x00012345, 4, request(0), &listener); });
    start(
        [&] { return layer.SetDataByAddress(0x01020304, bytes.data(), 6, request(1), &listener); });
    start([&] { return layer.ExecuteOperation(0x1234, bytes.data(), 6, request(2), &listener); });
    start([&] { return layer.GetParametersByID(bytes.data(), 6, request(3), &listener); });
    start([&] { return layer.SetParametersByID(bytes.data(), 6, request(4), &listener); });
    start([&] { return layer.GetAddressByParameterID(0xA0B0C0D0, request(5), &listener); });
    if (ids.empty()) return;
    forEachFrame(data, size, [&](uint8_t control, Bytes& frame) {
        // The id follows the opcode; a segment's follows its number.
        const size_t idAt = !frame.empty() && frame[0] == 32 ? 2 : 1;
        if ((control & 1) && frame.size() > idAt) frame[idAt] = ids[frame[idAt] % ids.size()];
        deliver(layer, frame, control);
    });
    layer.sessionClosed();
}

// The network layer below the transport: an open request is accepted at once, as a module
// does, and every other message is dropped.
class AcceptingNetwork : public brastle::NetworkService {
  public:
    AcceptingNetwork() : NetworkService(nullptr) { maxDataSize_ = 1785; }
    void sendGuaranteed(const uint8_t* data, int32_t length) override {
        if (length == 5 && data[0] == 0x01) {
            const uint8_t accept[] = {0x02, uint8_t(0x40 + data[1] % 64), data[1], 20, 1, 5};
            listener_->DataReceived(accept, sizeof accept, 0, 0);
        }
    }
};

class Connections : public brastle::TransportListener {
  public:
    void DataReceived(uint8_t, const uint8_t*, uint16_t, uint32_t, int32_t) override {}
    void transportClosed() override {}
};

void transportFrames(const uint8_t* data, size_t size) {
    testsupport::ManualClockScope clock{5000};
    AcceptingNetwork network;
    brastle::VornTransport transport{&network};
    network.putNetworkListener(&transport);
    Connections connections;
    std::vector<uint8_t> locals;
    for (int n = 0; n < 2; ++n) {
        uint8_t local = 0, remote = 0;
        try {
            transport.open(&connections, &local, &remote, 1);
            locals.push_back(local);
        } catch (const com::ComError&) {
            std::abort();  // the network above accepts every open
        }
    }
    forEachFrame(data, size, [&](uint8_t control, Bytes& frame) {
        if ((control & 1) && frame.size() > 1) frame[1] = locals[frame[1] % locals.size()];
        deliver(transport, frame, control);
    });
    transport.closeAll(-1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 1) return 0;
    if (data[0] & 1)
        transportFrames(data + 1, size - 1);
    else
        instructionFrames(data[0], data + 1, size - 1);
    return 0;
}
