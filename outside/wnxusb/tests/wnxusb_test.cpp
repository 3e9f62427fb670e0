// The USB interface library stand-in as the driver loads it: connections and what a call on a
// gone one answers, one send recorded at a time, mailboxes that follow their connection, and
// messages handed over on the library's own thread.
#include "wnxusb/wnxusb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "wnxusb/bound_control.h"

namespace {

// Adds the calls a driver makes to the control surface, so one object can both make a call and
// read what the library recorded of it.
struct UsbLibrary : wnxusb::BoundControl {
    UsbLibrary() {
        bind(connect, "usbConnect");
        bind(disconnect, "usbDisconnect");
        bind(send, "usbSend");
        bind(createMailbox, "usbCreateMailbox");
        bind(destroyMailbox, "usbDestroyMailbox");
    }
    // The record belongs to the library, not to this object, so it is cleared for whoever loads
    // that copy next. This runs before the base is destroyed, while the bound pointer can still be
    // called.
    ~UsbLibrary() { reset(); }
    decltype(&usbConnect) connect;
    decltype(&usbDisconnect) disconnect;
    decltype(&usbSend) send;
    decltype(&usbCreateMailbox) createMailbox;
    decltype(&usbDestroyMailbox) destroyMailbox;
};

// What one mailbox's receive function saw.
struct Seen {
    std::thread::id thread;
    uint32_t time = 0;
    uint8_t noTimeStamp = 0;
    uint8_t address[7] = {};
    std::vector<uint8_t> data;
    int32_t calls = 0;
    // The library writes each message here, so onMessage has to copy the bytes out before a later
    // message replaces them.
    uint8_t buffer[1024] = {};
};

// Runs on the library's thread and writes without a lock. The tests read the fields only after
// deliver has returned, when the calls are over.
void onMessage(const UsbMessage* m) {
    auto* seen = static_cast<Seen*>(m->owner);
    seen->thread = std::this_thread::get_id();
    seen->time = m->timeStamp;
    seen->noTimeStamp = m->noTimeStamp;
    std::memcpy(seen->address, m->address, 7);
    // The length is that of the bytes in the buffer, not of the message sent: six bytes for a
    // mailbox with room for four arrive with length 4.
    seen->data.assign(seen->buffer, seen->buffer + m->length);
    ++seen->calls;
}

// The request holds pointers to seen and its buffer, so seen must outlive any delivery to the
// mailbox. A bufferSize above 1024 would let the library write past the array.
UsbMailboxRequest requestFor(Seen& seen, uint16_t bufferSize = 1024) {
    UsbMailboxRequest r{};
    r.receive = onMessage;
    r.owner = &seen;
    r.bufferSize = bufferSize;
    r.buffer = seen.buffer;
    return r;
}

class WnxUsb : public ::testing::Test {
  protected:
    UsbLibrary usb;
};

TEST_F(WnxUsb, CallsOnAConnectionThatIsGoneFailAndItsMailboxesGoWithIt) {
    uint32_t first = 0, second = 0;
    ASSERT_EQ(usb.connect(3, "Bench", &first), 0);
    // A null name is accepted and is read back below as an empty string.
    ASSERT_EQ(usb.connect(4, nullptr, &second), 0);
    EXPECT_NE(first, second);
    Seen seen;
    UsbMailboxRequest request = requestFor(seen);
    ASSERT_EQ(usb.createMailbox(first, &request), 0);
    UsbMailboxRequest other = requestFor(seen);
    ASSERT_EQ(usb.createMailbox(second, &other), 0);
    EXPECT_NE(request.mailbox, other.mailbox);
    // A mailbox is destroyed only through its own connection.
    usb.destroyMailbox(second, request.mailbox);
    EXPECT_EQ(usb.mailboxCount(), 2);

    // The mailbox of the first connection goes with it, which takes the count from 2 to 1. The
    // second connection, device 4, stays open and is the one reported.
    usb.disconnect(first);
    EXPECT_EQ(usb.mailboxCount(), 1);
    uint8_t device = 0;
    char name[16];
    EXPECT_EQ(usb.connections(&device, name, sizeof name), 1);
    EXPECT_EQ(device, 4);
    EXPECT_STREQ(name, "");
    const uint8_t data[2] = {5, 6};
    const UsbSendRecord record{first, 0x31, 0x32, 0, data, 2};
    // The record still carries the number of the closed connection. The send has to fail and must
    // also leave sentCount at 0.
    EXPECT_NE(usb.send(&record), 0);
    UsbMailboxRequest late = requestFor(seen);
    EXPECT_NE(usb.createMailbox(first, &late), 0);
    EXPECT_EQ(usb.sentCount(), 0);
}

TEST_F(WnxUsb, ScriptedAnswersFailTheCallAndRecordNothing) {
    usb.setConnectAnswer(7);
    uint32_t connection = 0;
    EXPECT_EQ(usb.connect(1, "A", &connection), 7);
    // With null outputs and size 0 the call only gives the number of open connections, here 0
    // because the scripted failure opened none.
    EXPECT_EQ(usb.connections(nullptr, nullptr, 0), 0);
    usb.setConnectAnswer(0);
    ASSERT_EQ(usb.connect(1, "A", &connection), 0);

    const uint8_t data[3] = {1, 2, 3};
    const UsbSendRecord record{connection, 0x11, 0x22, 0, data, 3};
    usb.setSendAnswer(1);  // the device is gone
    EXPECT_EQ(usb.send(&record), 1);
    usb.setSendAnswer(0);
    ASSERT_EQ(usb.send(&record), 0);
    ASSERT_EQ(usb.sentCount(), 1);
    uint8_t address[2] = {};
    // One byte shorter than the data, so that the cut can be seen: 1 and 2 are copied and 3 is
    // left out.
    uint8_t copy[2] = {};
    // The copy is cut to the room given; the answer is the whole length.
    EXPECT_EQ(usb.sent(0, address, copy, 2), 3);
    EXPECT_EQ(address[0], 0x11);
    EXPECT_EQ(address[1], 0x22);
    EXPECT_EQ(copy[1], 2);
    // Of the two sends only the second succeeded and was stored at index 0, so index 1 is past the
    // end.
    EXPECT_EQ(usb.sent(1, address, copy, 2), -1);

    Seen seen;
    UsbMailboxRequest request = requestFor(seen);
    usb.setMailboxAnswer(4);
    EXPECT_EQ(usb.createMailbox(connection, &request), 4);
    EXPECT_EQ(usb.mailboxCount(), 0);
}

TEST_F(WnxUsb, MessagesReachEveryMailboxOnTheLibrarysThreadCutToTheirBuffer) {
    uint32_t connection = 0;
    ASSERT_EQ(usb.connect(1, "A", &connection), 0);
    Seen wide, narrow;
    UsbMailboxRequest a = requestFor(wide);
    // The buffer itself has 1024 bytes; only the size told to the library is 4, and the cut must
    // follow that size.
    UsbMailboxRequest b = requestFor(narrow, 4);
    ASSERT_EQ(usb.createMailbox(connection, &a), 0);
    ASSERT_EQ(usb.createMailbox(connection, &b), 0);

    const uint8_t address[7] = {1, 2, 3, 4, 5, 6, 7};
    const uint8_t data[6] = {10, 11, 12, 13, 14, 15};
    usb.deliver(address, data, 6, 0x1234, 1);
    for (Seen* s : {&wide, &narrow}) {
        EXPECT_EQ(s->calls, 1);
        // The handover must not happen on the thread that called deliver.
        EXPECT_NE(s->thread, std::this_thread::get_id());
        EXPECT_EQ(s->time, 0x1234u);
        EXPECT_EQ(s->noTimeStamp, 1);
        EXPECT_EQ(std::vector<uint8_t>(s->address, s->address + 7),
                  std::vector<uint8_t>(address, address + 7));
    }
    EXPECT_EQ(wide.data, std::vector<uint8_t>(data, data + 6));
    EXPECT_EQ(narrow.data, std::vector<uint8_t>(data, data + 4));

    // From here only the wide mailbox is left, so the next message raises its calls to 2 while the
    // narrow one stays at 1.
    usb.destroyMailbox(connection, b.mailbox);
    usb.deliver(address, data, 2, 0, 0);
    EXPECT_EQ(wide.calls, 2);
    EXPECT_EQ(narrow.calls, 1);
}

}  // namespace
