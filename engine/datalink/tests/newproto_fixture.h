// What the new-protocol tests share: a process that sends at once and confirms each message
// (an ECU script answers through it), a device around it, and library requests made and freed
// by the fixture. Timers run on the manual clock, in service passes the test thread runs.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "api/device.h"
#include "api/library_request.h"
#include "core_fixture.h"
#include "link/generic_device.h"
#include "protocols/generic_process.h"
#include "protocols/generic_request.h"
#include "protocols/newproto/nmfp_protocol_set.h"

namespace datalink::tests {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Sends every queued message at once (recorded in `sent`) and confirms it; `answer` offers a
// message to the requests that wait, the oldest first, then to the listening ones.
class ScriptedProcess : public GenericProcess {
  public:
    ScriptedProcess() : nodes_(listCreate()) {}
    ~ScriptedProcess() override { listDestroy(&nodes_); }

    void withdraw(GenericRequest* r, int16_t) override { erase(r); }
    ListNode* registerRequest(GenericRequest* r) override {
        ListNode* node = nullptr;
        listAppend(nodes_, r, &node);
        return node;
    }
    void unregisterRequest(GenericRequest* r) override {
        erase(r);
        listUnlink(r->processNode());
    }
    void enqueue(GenericRequest* r) override { send(r, false); }
    void enqueueFirst(GenericRequest* r) override { send(r, true); }
    void signal() override {}
    void abortAll(int32_t) override {}
    int16_t isBusy() override { return 0; }
    void setMaxPendingReplies(uint8_t) override {}
    void service() override {}

    bool answer(const Bytes& message) {
        for (bool listening : {false, true}) {
            const std::vector<GenericRequest*> now = waiting;
            for (GenericRequest* r : now) {
                if (std::find(waiting.begin(), waiting.end(), r) == waiting.end()) continue;
                if ((r->hasTransmission() == 0) != listening) continue;
                if (r->offerMessage(message.data(), uint16_t(message.size()))) return true;
            }
        }
        return false;
    }

    std::vector<Bytes> sent;
    std::vector<GenericRequest*> waiting;

  private:
    void erase(GenericRequest* r) { waiting.erase(std::remove(waiting.begin(), waiting.end(), r), waiting.end()); }
    void send(GenericRequest* r, bool first) {
        erase(r);
        waiting.insert(first ? waiting.begin() : waiting.end(), r);
        if (!r->hasTransmission()) return;
        uint32_t length = 0;
        const ChainPosition at = r->getMessage(&length);
        Bytes message(length);
        r->chain().read(at, 0, message.data(), length);
        sent.push_back(message);
        r->markSent();
        r->onTransmitted(0);
    }
    ListNode* nodes_;
};

// Link sizes (largest frame, packet, largest transport message) of the three links.
struct LinkSizes {
    uint16_t frame;
    uint16_t packet;
    uint32_t transport;
};
inline constexpr LinkSizes kJ1939Sizes{8, 7, 1679};
inline constexpr LinkSizes kUsbSizes{1024, 0, 1005};
inline constexpr LinkSizes kJ1708Sizes{255, 0, 0};

class NewProtoTest : public CoreTest {
  protected:
    // Instruction protocol 3 (J1939 and USB) or 4 (J1708).
    void open(int32_t instruction, LinkSizes sizes = kJ1939Sizes, uint32_t options = 0) {
        generic = std::make_unique<GenericDevice>(500, sizes.frame, sizes.packet,
                                                  sizes.transport, 1, 3, 1);
        generic->setProcess(&process, instruction);
        processes.genericDevice = generic.get();
        device.processes = &processes;
        device.password = "PASSWD";
        instruction_ = instruction;
        if (instruction == 3)
            set = std::make_unique<NMfp_LongLinkSet>(options);
        else
            set = std::make_unique<NMfp_J1708Set>(options);
        ASSERT_EQ(set->valid(), 1);
    }
    void TearDown() override {
        set.reset();
        for (INSTR_STRUCT* r : instrs) reqDestroy(r);
    }

    INSTR_STRUCT* make(int32_t type) {
        INSTR_STRUCT* r = nullptr;
        WNX_DATA_LINK link{1, instruction_, 0, 0};
        EXPECT_EQ(reqCreate(&r, type, link, &device), 0);
        instrs.push_back(r);
        return r;
    }
    INSTR_STRUCT* read(uint32_t type, uint32_t name, uint32_t offset, uint32_t length,
                       uint8_t* buffer) {
        INSTR_STRUCT* r = make(kRequestRead);
        r->descriptor.read = WNX_READ_PARAMS{length, type, name, offset, {}};
        r->buffer = buffer;
        r->length = &lengths.emplace_back(0);
        return r;
    }
    INSTR_STRUCT* write(uint32_t type, uint32_t name, uint32_t offset, const Bytes& data,
                        uint32_t method = 1) {
        INSTR_STRUCT* r = make(kRequestWrite);
        r->descriptor.write =
            WNX_WRITE_PARAMS{uint32_t(data.size()), type, name, offset, method, {}};
        r->data = datas.emplace_back(std::make_unique<Bytes>(data))->data();
        return r;
    }
    INSTR_STRUCT* command(int32_t number, const Bytes& data = {}) {
        INSTR_STRUCT* r = make(kRequestCommand);
        r->descriptor.command.number = number;
        std::copy(data.begin(), data.end(), r->descriptor.command.data);
        return r;
    }
    // Adds, prepares and starts: the status of the first step that fails.
    wnxStatus run(const std::vector<INSTR_STRUCT*>& requests) {
        for (INSTR_STRUCT* r : requests)
            if (wnxStatus s = set->addRequest(r)) return s;
        return prepareAndStart();
    }
    wnxStatus prepareAndStart() {
        if (wnxStatus s = set->prepare(&device)) return s;
        return set->start(&device);
    }
    void runFor(uint64_t ms) {
        for (uint64_t i = 0; i < ms; ++i) {
            clock.advance(1);
            service.pass();
        }
    }

    // Time moves only when the test moves it.
    testing::ClockDriver::Participant holdTheClock{clock};
    ServicePasses service;
    ScriptedProcess process;
    std::unique_ptr<GenericDevice> generic;
    DeviceProcesses processes;
    Device device;
    std::unique_ptr<NMfp_ProtocolSet> set;
    std::vector<INSTR_STRUCT*> instrs;
    std::deque<uint32_t> lengths;
    std::vector<std::unique_ptr<Bytes>> datas;
    int32_t instruction_ = 3;
};

inline Bytes counting(size_t n, uint8_t from = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(from + i);
    return b;
}

}  // namespace datalink::tests
