// What the link-stack tests share: the library on the clock driver, adapters on a bus in
// memory in place of row 3, the test thread running the service passes, and the link stacks'
// own operations reached through an attachment, with recording callbacks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/link_table.h"
#include "api/mailboxes.h"
#include "core_fixture.h"
#include "datalink/testing/loopbus_row.h"
#include "datalink/testing/scoped_random.h"
#include "datalink/wnx_link.h"
#include "kernel/event.h"
#include "kernel/handle_table.h"
#include "kernel/timer.h"
#include "link/link_stack.h"

namespace datalink::tests {

using Bytes = std::vector<uint8_t>;

// A J1939 frame address: source, PDU specific, PDU format, priority (data page 0).
inline Bytes j1939(uint8_t source, uint8_t pduSpecific, uint8_t pduFormat, uint8_t priority = 6) {
    return {source, pduSpecific, pduFormat, uint8_t(priority << 2), 0, 0, 0};
}

struct Delivery {
    int32_t status;
    uint32_t timeStamp;
    Bytes frameAddress;
    Bytes data;
};

struct ClaimReport {
    int32_t code;
    uint8_t address;
    uint64_t at;
};

class LinkStackTest : public ::testing::Test {
  protected:
    explicit LinkStackTest(testing::Build build = testing::Build::Brastle) : library(build) {}

    void SetUp() override {
        ASSERT_TRUE(library.started());
        passes.emplace();
    }
    void TearDown() override {
        // Mailboxes go before their links, as the mailbox layer makes them.
        for (auto& [link, receiver] : receivers) ops(link).closeReceiver(receiver);
        for (auto& [link, transmitter] : transmitters) ops(link).closeTransmitter(transmitter);
        receivers.clear();
        transmitters.clear();
        for (auto it = links.rbegin(); it != links.rend(); ++it) latDisconnect(*it);
        links.clear();
        passes.reset();
    }

    static wnxDeviceOptions j1939Options(uint8_t source, uint8_t remote = 0, uint32_t flags = 0) {
        wnxDeviceOptions o{};
        o.dlaType = 3;
        o.linkProtocol = WNX_J1939_11;
        o.j1939Flags = flags;
        o.localAddress = source;
        o.remoteAddress = remote;
        return o;
    }

    // A link attachment on the adapter of `port` (one bus node per port).
    wnxStatus connect(int32_t port, wnxDeviceOptions& options, LAT_HANDLE* out = nullptr,
                      int32_t linkProtocol = WNX_J1939_11) {
        LAT_HANDLE link = 0;
        const wnxStatus r =
            latConnect(&link, port, 0, options.dlaType, 0, linkProtocol, 250, 0, &options, nullptr);
        if (r == 0) links.push_back(link);
        if (out) *out = link;
        return r;
    }

    void disconnect(LAT_HANDLE link) {
        EXPECT_EQ(latDisconnect(link), 0);
        links.erase(std::remove(links.begin(), links.end(), link), links.end());
    }

    Attachment* attachment(LAT_HANDLE link) { return latResolve(link); }
    const LinkStackOps& ops(LAT_HANDLE link) { return latStackOps(latResolve(link)); }
    void* stackOf(LAT_HANDLE link) { return latResolve(link)->entry->stack; }

    // Receive clients that record what they get.
    static void recordFrame(void* userData, int32_t status, uint32_t timeStamp,
                            const uint8_t* frameAddress, const uint8_t* data, uint16_t length) {
        static_cast<std::vector<Delivery>*>(userData)->push_back(
            {status, timeStamp, Bytes(frameAddress, frameAddress + kFrameAddressSize),
             data ? Bytes(data, data + length) : Bytes()});
    }
    // Only what a mailbox of minimum length 9 keeps: long messages and failures.
    static void recordLong(void* userData, int32_t status, uint32_t timeStamp,
                           const uint8_t* frameAddress, const uint8_t* data, uint16_t length) {
        if (status == 0 && length < 9) return;
        recordFrame(userData, status, timeStamp, frameAddress, data, length);
    }
    void* openReceiver(LAT_HANDLE link, std::vector<Delivery>* into, int32_t kind,
                       const Bytes& first, const Bytes& second, uint16_t maxLength = 8,
                       wnxStatus expect = 0) {
        LinkFilterRecord a{}, b{};
        std::copy_n(first.begin(), std::min<size_t>(first.size(), kFilterRecordSize), a.bytes);
        std::copy_n(second.begin(), std::min<size_t>(second.size(), kFilterRecordSize), b.bytes);
        void* receiver = nullptr;
        EXPECT_EQ(ops(link).openReceiver(attachment(link)->port, into,
                                         maxLength > 8 ? recordLong : recordFrame, kind, &a, &b,
                                         0, maxLength, nullptr, &receiver),
                  expect);
        if (receiver) {
            ops(link).startReceive(receiver);
            receivers.emplace_back(link, receiver);
        }
        return receiver;
    }

    // Transmit clients that record their completions.
    struct Completions {
        std::vector<int32_t> statuses;
        std::vector<uint64_t> at;
        testing::ClockDriver* clock;
    };
    static void recordCompletion(void* userData, int32_t status) {
        auto* c = static_cast<Completions*>(userData);
        c->statuses.push_back(status);
        c->at.push_back(c->clock->now());
    }
    void* openTransmitter(LAT_HANDLE link, Completions* into, int32_t queue = 0) {
        into->clock = &clock;
        void* transmitter = nullptr;
        EXPECT_EQ(ops(link).openTransmitter(attachment(link)->port, into, recordCompletion, queue,
                                            &transmitter),
                  0);
        if (transmitter) transmitters.emplace_back(link, transmitter);
        return transmitter;
    }

    // Runs passes, moving the clock from one timer expiry to the next, until `done` holds or
    // `limitMs` have passed; false when it did not come.
    template <class Done>
    bool runUntil(Done done, uint64_t limitMs = 10000) {
        const uint64_t end = clock.now() + limitMs;
        for (;;) {
            passes->pass();
            if (done()) return true;
            if (clock.now() >= end) return false;
            uint32_t ms = 0;
            const bool due = tmrNextExpiry(&ms);
            clock.advance(std::min<uint64_t>(due ? std::max<uint32_t>(ms, 1) : 1,
                                              end - clock.now()));
        }
    }
    void runFor(uint64_t ms) {
        runUntil([] { return false; }, ms);
    }

    // Runs `body` inside a pass, as the callback of an event of the test's own.
    template <class Body>
    void insidePass(Body body) {
        const uint16_t event =
            evtCreate([](void* b, uint16_t) { (*static_cast<Body*>(b))(); }, &body, kLevelProcess);
        ASSERT_NE(event, 0);
        evtSignal(event);
        passes->pass();
        evtDelete(event);
    }
    // The receive and the transmit mailboxes that exist.
    static std::pair<std::vector<uint16_t>, std::vector<uint16_t>> mailboxHandles() {
        return {hdlLiveHandles(receiveMailboxTable()), hdlLiveHandles(transmitMailboxTable())};
    }
    // Owners that remake their mailboxes inside a pass, as a process's service does after a
    // failure: the old mailboxes go at once although a dispatch runs. A link stack's close may
    // wait a little for a frame under way, never the destruction's whole round of tries.
    template <class... Owners>
    void expectRemadeInsidePass(Owners&... owners) {
        const auto before = mailboxHandles();
        const uint64_t at = clock.now();
        std::vector<wnxStatus> remade;
        insidePass([&] { (remade.push_back(owners.recreate()), ...); });
        EXPECT_EQ(remade, std::vector<wnxStatus>(sizeof...(owners), 0));
        EXPECT_LT(clock.now() - at, uint64_t(kMailboxDestroyTries) * kMailboxRetryMs);
        EXPECT_EQ(mailboxHandles().first.size(), before.first.size());
        EXPECT_EQ(mailboxHandles().second.size(), before.second.size());
    }

    void inject(const Bytes& frameAddress, const Bytes& data) {
        bus.inject(frameAddress.data(), data.data(), uint16_t(data.size()));
    }
    // Frames that crossed the bus from the library's adapters (not injected ones).
    std::vector<loopbus::Frame> sent() {
        std::vector<loopbus::Frame> out;
        for (const loopbus::Frame& f : bus.frames())
            if (f.node != 0) out.push_back(f);
        return out;
    }
    static Bytes addressOf(const loopbus::Frame& f) {
        return Bytes(f.address, f.address + kFrameAddressSize);
    }

    testing::ClockDriver clock;
    testing::LibraryScope library;
    testing::ScopedRandom random{7};
    loopbus::Bus bus;
    testing::LoopbusRow row{bus};
    std::optional<ServicePasses> passes;
    std::vector<LAT_HANDLE> links;
    std::vector<std::pair<LAT_HANDLE, void*>> receivers;
    std::vector<std::pair<LAT_HANDLE, void*>> transmitters;
};

}  // namespace datalink::tests
