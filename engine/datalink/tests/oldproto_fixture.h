// What the old-protocol tests share: J1708 devices on the bus in memory whose ECU a script plays
// (it answers every message the library sends, MID first), library requests of instruction
// protocols 0-2 added to sets through the library's own set calls, and the messages' checksum.
// The adapter segments long messages, so that items of the long form fit the link.
#pragma once

#include <cstring>
#include <functional>
#include <list>
#include <optional>
#include <vector>

#include "api/library_request.h"
#include "datalink/old_mfp_codes.h"
#include "datalink/wnx_status.h"
#include "family_sets.h"
#include "j1708_fixture.h"
#include "kernel/timer.h"

namespace datalink::tests {

inline Bytes le16(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8)};
}
inline Bytes le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes withCrc(const Bytes& message, size_t from = 2) {
    return cat({message, le16(omfp::crcKermit(message.data() + from, message.size() - from))});
}

inline const Bytes kDone{6, 'd'};
inline const Bytes kRefused{6, 'u'};
inline const Bytes kChecksumError{6, 't'};

class OldProtoTest : public J1708DeviceTest {
  protected:
    void SetUp() override {
        J1708DeviceTest::SetUp();
        // The adapter carries messages past the link's own 20 bytes, as long items need.
        testing::LoopCapabilities capabilities;
        capabilities.adapterTxTransport = 1;
        row.setCapabilities(WNX_J1708, capabilities);
        device = openJ1708();
        bus.clearFrames();
    }
    void TearDown() override {
        sets.reset();
        J1708DeviceTest::TearDown();
    }

    struct Answer {
        uint8_t buffer[1100] = {};
        uint32_t length = 0;
        INSTR_STRUCT* tag = nullptr;
        Bytes value(size_t n) const { return Bytes(buffer, buffer + n); }
        int32_t status() const { return reqGetStatus(tag); }
    };
    Answer& fresh() { return answers.emplace_back(); }
    // A set for the next case of a table, with the bus's record emptied.
    Set* nextCase() {
        bus.clearFrames();
        seen = 0;
        return sets->make();
    }

    wnxStatus read(Set* s, int32_t protocol, uint32_t type, uint32_t name, uint32_t address,
                   uint32_t length, Answer* into, uint32_t timeout = 200, uint16_t tries = 1) {
        return sets->add(
            s, device, protocol, kRequestRead,
            [&](INSTR_STRUCT& r) {
                r.descriptor.read = WNX_READ_PARAMS{length, type, name, address, {}};
                r.buffer = into->buffer;
                r.length = &into->length;
            },
            &into->tag, timeout, tries);
    }
    wnxStatus write(Set* s, int32_t protocol, uint32_t type, uint32_t name, uint32_t address,
                    uint32_t method, const Bytes& data, INSTR_STRUCT** tag = nullptr,
                    uint32_t timeout = 200, uint16_t tries = 1) {
        const Bytes& kept = written.emplace_back(data);
        return sets->add(
            s, device, protocol, kRequestWrite,
            [&](INSTR_STRUCT& r) {
                r.descriptor.write =
                    WNX_WRITE_PARAMS{uint32_t(kept.size()), type, name, address, method, {}};
                r.data = kept.data();
            },
            tag, timeout, tries);
    }
    wnxStatus command(Set* s, int32_t protocol, int32_t number, INSTR_STRUCT** tag = nullptr,
                      uint32_t timeout = 200, uint16_t tries = 1) {
        return sets->add(
            s, device, protocol, kRequestCommand,
            [&](INSTR_STRUCT& r) { r.descriptor.command.number = number; }, tag, timeout, tries);
    }

    // Runs passes and answers what the library sent, before time moves on; time moves from one
    // timer expiry to the next. True when `done` came within `limitMs`.
    template <class Done>
    bool drive(Done done, uint64_t limitMs = 30000) {
        const uint64_t end = clock.now() + limitMs;
        for (;;) {
            passes->pass();
            if (respond()) continue;
            if (done()) return true;
            if (clock.now() >= end) return false;
            uint32_t ms = 0;
            const bool due = tmrNextExpiry(&ms);
            clock.advance(
                std::min<uint64_t>(due ? std::max<uint32_t>(ms, 1) : 1, end - clock.now()));
        }
    }
    // Processes the set and drives it until its requests are done.
    void run(Set* s, std::initializer_list<INSTR_STRUCT*> requests, uint32_t options = 0,
             uint64_t limitMs = 30000) {
        sets->process(s, options);
        EXPECT_TRUE(drive(
            [&] {
                for (INSTR_STRUCT* r : requests)
                    if (reqGetStatus(r) == wnx::kPending) return false;
                return true;
            },
            limitMs));
    }
    bool respond() {
        const std::vector<Bytes> all = messages();
        bool any = false;
        for (; seen < all.size(); ++seen) {
            if (!ecu) continue;
            for (const Bytes& a : ecu(all[seen])) {
                inject({6, a[0], 0, 0, 0, 0, 0}, Bytes(a.begin() + 1, a.end()));
                any = true;
            }
        }
        return any;
    }
    std::vector<Bytes> sentSince(size_t from) {
        const std::vector<Bytes> all = messages();
        return std::vector<Bytes>(all.begin() + std::min(from, all.size()), all.end());
    }

    WNX_DEVICE device = 0;
    std::list<Answer> answers;
    std::list<Bytes> written;
    std::optional<FamilySets> sets{std::in_place};
    // Answers one message the library sent (each answer MID first); none by default.
    std::function<std::vector<Bytes>(const Bytes&)> ecu;
    size_t seen = 0;
};

}  // namespace datalink::tests
