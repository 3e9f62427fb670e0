/*
 * Checks the J1708 and USB link stacks: message lengths, receive kinds, the USB connect and
 * disconnect messages, and whole requests answered through mailboxes. The first tests run on the
 * shared fixture's bus in memory and look at the frames that crossed it. The last one puts the
 * link simulator in place of that bus and lets a script give the answers, while the test thread
 * runs the passes.
 */
#include "datalink/wnx_status.h"
#include "link_stack_fixture.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"

namespace datalink::tests {
namespace {

class LinkStackSerial : public LinkStackTest {
  protected:
    // The default dlaType 3 leads to the bus in memory; the simulated tests pass
    // WNX_LINK_SIMULATOR instead. Only the address fields of the chosen protocol are filled in,
    // and the rest stay zero.
    static wnxDeviceOptions options(int32_t linkProtocol, int32_t dlaType = 3) {
        wnxDeviceOptions o{};
        o.dlaType = dlaType;
        o.linkProtocol = linkProtocol;
        if (linkProtocol == WNX_USB_11)
            o.usbLocalAddress = 0x21;
        else
            o.j1708 = {0xAC, 0x80, 6, 0};
        return o;
    }
    // Takes the options by value because connect wants a modifiable reference. A failed connect is
    // recorded but does not stop the test.
    LAT_HANDLE open(int32_t linkProtocol, wnxDeviceOptions o) {
        LAT_HANDLE link = 0;
        EXPECT_EQ(connect(1, o, &link, linkProtocol), 0);
        return link;
    }
    LAT_HANDLE open(int32_t linkProtocol) { return open(linkProtocol, options(linkProtocol)); }
};

TEST_F(LinkStackSerial, MessageLengthsFollowTheLinkAndTheAdapter) {
    struct Case {
        int32_t linkProtocol;
        uint16_t adapterSegments;
        uint16_t taken, refused;
    };
    const Case cases[] = {{WNX_J1708, 0, 19, 20}, {WNX_J1708, 1, 1022, 1023},
                          {WNX_USB_11, 0, 1024, 1025}};
    for (const Case& c : cases) {
        // Protocol times ten plus the segments value tells the two J1708 cases apart when one
        // fails.
        SCOPED_TRACE(c.linkProtocol * 10 + c.adapterSegments);
        // Set before the link is opened on the adapter. Each case is tried at its limit and one
        // byte above: on J1708 the limit rises from 19 to 1022 when the adapter reports segments.
        row.setCapabilities(c.linkProtocol, testing::LoopCapabilities{0, c.adapterSegments});
        LAT_HANDLE link = open(c.linkProtocol);
        const Bytes frame(7, 0);
        EXPECT_EQ(ops(link).checkMessage(stackOf(link), frame.data(), nullptr, c.taken), 1);
        EXPECT_EQ(ops(link).checkMessage(stackOf(link), frame.data(), nullptr, c.refused), 0);
        disconnect(link);
    }
}

TEST_F(LinkStackSerial, ReceiveClientsKeepToTheirKindsAndLengths) {
    LAT_HANDLE j1708 = open(WNX_J1708);
    LAT_HANDLE usb = open(WNX_USB_11);
    std::vector<Delivery> got;
    openReceiver(j1708, &got, kFilterConnectionManagement, {}, {}, 8,
                 wnx::kInvalidReceiveFilter);
    openReceiver(j1708, &got, kFilterDataTransport, {}, {}, 8, wnx::kInvalidReceiveFilter);
    openReceiver(usb, &got, kFilterConnectionManagement, {}, {}, 8, wnx::kInvalidReceiveFilter);
    openReceiver(usb, &got, kFilterOpen, {}, {}, 1025, wnx::kInvalidLength);
    openReceiver(usb, &got, kFilterOpen, {}, {}, 1024);
    bus.clearFrames();
    got.clear();

    std::vector<Delivery> mids;
    openReceiver(j1708, &mids, kFilterProprietary, {}, {}, 8);
    // Of these four MIDs the proprietary kind lets 6 and 7 through. No pass runs before the check,
    // so the delivery happens within inject.
    for (uint8_t mid : {5, 6, 7, 8}) inject({6, mid, 0, 0, 0, 0, 0}, {mid});
    ASSERT_EQ(mids.size(), 2u);
    EXPECT_EQ(mids[0].frameAddress[1], 6);
    EXPECT_EQ(mids[1].frameAddress[1], 7);
}

TEST_F(LinkStackSerial, AUsbPortConnectsAndDisconnectsWithControlMessages) {
    LAT_HANDLE link = open(WNX_USB_11);
    uint8_t local = 0;
    EXPECT_EQ(latGetAddress(link, &local, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(local, 0x21);
    disconnect(link);
    const auto frames = sent();
    ASSERT_EQ(frames.size(), 2u);
    // Byte 1 tells the messages apart, 2 for connect and 4 for disconnect, and the data is the
    // local address from the options.
    EXPECT_EQ(addressOf(frames[0]), (Bytes{0, 2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(frames[0].data, Bytes{0x21});
    EXPECT_EQ(addressOf(frames[1]), (Bytes{0, 4, 0, 0, 0, 0, 0}));
    EXPECT_EQ(frames[1].data, Bytes{0x21});
}

TEST_F(LinkStackSerial, AUsbAdapterThatNeverConfirmsRefusesThePort) {
    // With completions held back the connect message stays unconfirmed, and the attempt ends after
    // 255 to 260 ms of simulated time. The fixture lists a link only on success, so teardown has
    // nothing to disconnect.
    row.deferCompletions = true;
    wnxDeviceOptions o = options(WNX_USB_11);
    const uint64_t before = clock.now();
    EXPECT_EQ(connect(1, o, nullptr, WNX_USB_11), wnx::kInvalidProtocolAddress);
    const uint64_t took = clock.now() - before;
    EXPECT_GE(took, 255u);
    EXPECT_LE(took, 260u);
    EXPECT_EQ(sent().size(), 1u);  // the connect message; no disconnect follows
    EXPECT_EQ(row.pendingCount(), 0u);
}

// Requests and answers through the mailboxes, the link stacks and the link simulator.
class LinkStackSimulated : public LinkStackSerial {
  protected:
    LAT_HANDLE openSimulated(int32_t linkProtocol, const std::string& script) {
        // The options carry only a pointer to the name, so the string lives in the fixture and
        // outlasts this call. A second call rewrites the same file.
        path = (folder.path() / "simhal.txt").string();
        testsupport::writeFile(folder.path() / "simhal.txt", script);
        wnxDeviceOptions o = options(linkProtocol, WNX_LINK_SIMULATOR);
        o.name = path.c_str();
        return open(linkProtocol, o);
    }
    static int32_t ignore(uint32_t, wnxStatus, void*) { return 0; }

    Bytes roundTrip(LAT_HANDLE link, const Bytes& frame, const Bytes& request) {
        wnxTmbHandle tmb = 0;
        wnxRmbHandle rmb = 0;
        EXPECT_EQ(tmbCreate(&tmb, link, ignore, nullptr, 4, 255, 0, 0), 0);
        EXPECT_EQ(rmbCreate(&rmb, link, ignore, nullptr, 8, 1, 255, nullptr), 0);
        const uint8_t open[10] = {};
        // The receive mailbox is opened to all frames before the request is inserted, so that it
        // is ready when the answer comes.
        EXPECT_EQ(rmbSetFilter(rmb, kFilterOpen, open, open), 0);
        EXPECT_EQ(rmbSetMode(rmb, WNX_RMB_KEEP_OLDEST), 0);
        EXPECT_EQ(tmbInsertMessage(tmb, frame.data(), request.data(), uint16_t(request.size())),
                  0);
        uint8_t address[7] = {}, data[255] = {};
        uint16_t length = 0;
        uint32_t stamp = 0;
        // Tries one read after each pass and stops at the first success, with the answer already
        // in `data`. If none comes within 3000 ms the result is empty, and the caller's comparison
        // fails as well.
        const bool answered = runUntil(
            [&] { return rmbGetMessage(rmb, address, data, &length, &stamp) == 0; }, 3000);
        EXPECT_TRUE(answered);
        EXPECT_EQ(tmbDestroy(tmb), 0);
        EXPECT_EQ(rmbDestroy(rmb), 0);
        return answered ? Bytes(data, data + length) : Bytes();
    }

    testsupport::TempFolder folder;
    std::string path;
};

TEST_F(LinkStackSimulated, J1708AndUsbRequestsAreAnsweredThroughTheMailboxes) {
    // The J1708 pattern starts with the MID, so 80 is found in the frame address and `_` takes the
    // data byte 11. The USB script below has no address entry: 7A is compared with the data
    // directly.
    LAT_HANDLE j1708 = openSimulated(WNX_J1708, "D1708\nI 80 _\nO 80 01 02\n");
    EXPECT_EQ(roundTrip(j1708, {3, 0x80, 0, 0, 0, 0, 0}, {0x11}), (Bytes{0x01, 0x02}));
    disconnect(j1708);
    LAT_HANDLE usb = openSimulated(WNX_USB_11, "DUSB_11\nI 7A\nO 03 04\n");
    EXPECT_EQ(roundTrip(usb, {0, 1, 0, 0, 0, 0, 0}, {0x7A}), (Bytes{0x03, 0x04}));
}

}  // namespace
}  // namespace datalink::tests
