// The device's mailbox manager on the library doubles: attaching the link, its addresses and
// information, and making mailboxes on it.
#include <gtest/gtest.h>

#include <algorithm>

#include "mailbox_fixture.h"

namespace brastle {
namespace {

using testing::errorText;
using testing::j1939Configuration;
using testing::raisedText;

class BrastleMailboxManager : public testing::MailboxFixture {};

// Attaching a device that is already open succeeds without doing anything, even with a different
// configuration. The count of zero covers both calls: neither Open nor latOpen reached latConnect.
TEST_F(BrastleMailboxManager, AnOpenedDeviceKeepsItsLink) {
    auto d = device();
    ASSERT_EQ(open(d, j1939Configuration("1")), S_OK) << errorText();
    EXPECT_EQ(d->latOpen(com::Bstr(j1939Configuration("2"))), S_OK);
    EXPECT_EQ(link_.count("latConnect"), 0u);
}

TEST_F(BrastleMailboxManager, TheLinkSourceAddressFollowsOptionsAndProbe) {
    struct Row {
        std::string configuration;
        int32_t probeMarker;
        const char* connect;
    } rows[] = {
        // No adapter options: a cleared record asking for the configured address.
        {j1939Configuration("1", "0A"), 0, "source=a flags=1"},
        // Options of the adapter: the record's source address is forced to 249.
        {j1939Configuration("", "0A"), 0, "source=f9"},
        // The probe connects with the null address.
        {j1939Configuration("1", "0A"), 2, "source=fe flags=1"},
    };
    for (const Row& row : rows) {
        // link_ is shared by the rows, so its record is cleared to let each row expect exactly one
        // call. The previous row's device handle is already gone by then.
        link_.clearCalls();
        auto d = device();
        // Must come before latOpen, which picks the source address by it: with marker 2 the
        // configured 0A gives way to fe.
        d->setProbeMarker(row.probeMarker);
        ASSERT_EQ(d->latOpen(com::Bstr(row.configuration)), S_OK) << errorText();
        const auto calls = link_.calls();
        ASSERT_EQ(calls.size(), 1u);
        // Addresses are recorded in hex without padding, so 0A reads source=a and the forced 249
        // reads source=f9.
        EXPECT_NE(calls[0].args.find(row.connect), std::string::npos) << calls[0].args;
        // Of these rows only the one with marker 2 publishes its link; the others keep 0xFFFFFFFF.
        // The state becomes open in all three.
        EXPECT_EQ(d->publishedLink() != 0xFFFFFFFF, row.probeMarker == 2);
        tagDeviceStateEnum state{};
        d->get_State(&state);
        EXPECT_EQ(state, BRASTLE_OPEN);
    }
}

TEST_F(BrastleMailboxManager, AttachingAndDetachingFailuresKeepTheState) {
    auto d = device();
    // Closing a device that was never attached succeeds and doesn't reach the library.
    EXPECT_EQ(d->latClose(), S_OK);
    EXPECT_EQ(link_.count("latDisconnect"), 0u);

    // The scripted status is used up by one call: the same configuration attaches further down.
    // The library's number ends up in the error text, here as (22).
    link_.script("latConnect", 22);
    EXPECT_TRUE(FAILED(d->latOpen(com::Bstr(j1939Configuration("1")))));
    EXPECT_NE(errorText().find("(22)"), std::string::npos);
    EXPECT_EQ(d->latOpen(com::Bstr("<not xml")), E_FAIL);
    EXPECT_EQ(raisedText(), "Failed to load the input XML string into a DOM!");

    // Neither failed attempt above may leave the device unusable, so this attach must succeed.
    ASSERT_EQ(d->latOpen(com::Bstr(j1939Configuration("1"))), S_OK);
    link_.script("latDisconnect", 5);
    EXPECT_EQ(d->latClose(), E_FAIL);
    EXPECT_EQ(raisedText(), "Failed to complete latDisconnect!");
    // A failed detach can be followed by another latClose, which succeeds and leaves the state
    // closed.
    EXPECT_EQ(d->latClose(), S_OK);
    tagDeviceStateEnum state{};
    d->get_State(&state);
    EXPECT_EQ(state, BRASTLE_CLOSE);
}

TEST_F(BrastleMailboxManager, AnUnattachedDeviceRefusesMailboxesAndAddresses) {
    auto d = device();
    com::Ptr<IQzReceiveMailbox> rx;
    EXPECT_EQ(d->createReceiveMailbox(0, rx.put()), E_FAIL);
    EXPECT_EQ(raisedText(), "WnxDevice is not open.");
    com::Ptr<IQzTransmitMailbox> tx;
    EXPECT_EQ(d->createTransmitMailbox(tx.put()), E_FAIL);
    com::Bstr local, remote;
    uint32_t tag = 0;
    EXPECT_EQ(d->latAddress(local.out(), remote.out(), &tag), E_FAIL);
    com::Bstr info;
    EXPECT_EQ(d->get_latInfo(info.out()), E_FAIL);
    // Four messages for the four refused calls above: two mailbox creations, latAddress and
    // get_latInfo. They share one identifier and status 58.
    const auto posted = messages_.waitFor(4);
    for (const auto& message : posted) {
        EXPECT_EQ(message.identifier, MSG_DIAG_RECMESSAGEFAIL);
        EXPECT_NE(message.text.find("WNX status = 58"), std::string::npos) << message.text;
    }
    // A null out-pointer is refused before anything is made.
    auto attachedDevice = attached();
    // This device is attached, so the refusal can only come from the null pointer. latAddress
    // answers a null pointer with E_INVALIDARG instead of E_POINTER.
    EXPECT_EQ(attachedDevice->createReceiveMailbox(0, nullptr), E_POINTER);
    EXPECT_EQ(attachedDevice->createTransmitMailbox(nullptr), E_POINTER);
    EXPECT_EQ(link_.count("rmbCreate") + link_.count("tmbCreate"), 0u);
    EXPECT_EQ(attachedDevice->latAddress(local.out(), nullptr, &tag), E_INVALIDARG);
}

TEST_F(BrastleMailboxManager, AddressesAndInformationOfTheLink) {
    // Two different addresses, so that swapped outputs would show. latAddress pads to two digits
    // (0a), while the information document doesn't (a).
    link_.localAddress = 0x0A;
    link_.remoteAddress = 0xF0;
    auto d = attached();
    com::Bstr local, remote;
    uint32_t tag = 0;
    ASSERT_EQ(d->latAddress(local.out(), remote.out(), &tag), S_OK) << errorText();
    EXPECT_EQ(local.ansi(), "0a");
    EXPECT_EQ(remote.ansi(), "f0");
    EXPECT_EQ(tag, 0x1234u);

    com::Bstr info;
    ASSERT_EQ(d->get_latInfo(info.out()), S_OK) << errorText();
    EXPECT_NE(info.ansi().find("<localAddress>a</localAddress><remoteAddress>f0</remoteAddress>"),
              std::string::npos)
        << info.ansi();

    // A library failure on an attached link posts a different identifier than the refusal of an
    // unattached device does.
    link_.script("latGetInfo", 31);
    EXPECT_TRUE(FAILED(d->get_latInfo(info.out())));
    EXPECT_EQ(messages_.identifiers(1), std::vector<int32_t>{MSG_DIAG_OPENCLOSELINKFAIL});
}

TEST_F(BrastleMailboxManager, MailboxesOutliveTheDevice) {
    com::Ptr<IQzReceiveMailbox> rx;
    // Declared outside the block so that they survive both latClose and the release of the device
    // handle at its end.
    com::Ptr<IQzTransmitMailbox> tx;
    {
        auto d = attached();
        rx = receiver(d);
        tx = transmitter(d);
        EXPECT_EQ(d->latClose(), S_OK);
    }
    EXPECT_EQ(rx->Empty(), S_OK);
    EXPECT_EQ(tx->Empty(), S_OK);
    const auto names = link_.callNames();
    // Closing the link must not destroy a receive mailbox that a client still holds; Empty above
    // has just used it.
    EXPECT_EQ(std::count(names.begin(), names.end(), "rmbDestroy"), 0);
    // Dropping the last reference is what destroys the library's mailbox, and exactly once for
    // each kind.
    rx = nullptr;
    tx = nullptr;
    EXPECT_EQ(link_.count("rmbDestroy"), 1u);
    EXPECT_EQ(link_.count("tmbDestroy"), 1u);
}

TEST_F(BrastleMailboxManager, AFailedLibraryMailboxIsReported) {
    // Attached first, so the failures come from the scripted status 67 and not from the check for
    // an open device, which raises another text.
    auto d = attached();
    link_.script("rmbCreate", 67);
    com::Ptr<IQzReceiveMailbox> rx;
    EXPECT_TRUE(FAILED(d->createReceiveMailbox(0, rx.put())));
    EXPECT_EQ(raisedText(), "Failed to create receive mailbox.");
    // The caller's pointer must stay null after a failure, so that nobody uses or releases a
    // half-made mailbox.
    EXPECT_FALSE(rx);
    link_.script("tmbCreate", 67);
    com::Ptr<IQzTransmitMailbox> tx;
    EXPECT_TRUE(FAILED(d->createTransmitMailbox(tx.put())));
    EXPECT_EQ(raisedText(), "Failed to create tranmit mailbox.");
}

}  // namespace
}  // namespace brastle
