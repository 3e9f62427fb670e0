// The USB library over the simulated driver: discovery, open by type and serial number, the
// USB write header, the driver calls behind the control commands, and blocking reads.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "usb_fixture.h"

namespace layers_test {
namespace {

namespace lu = layers::usb;
using Bytes = std::vector<uint8_t>;

// As a signed number the first handle is negative, -2147483648, so success cannot be tested with
// "> 0"; a failed open returns 0.
const int32_t kUsbHandle0 = int32_t(0x80000000u);

struct Entry {
    std::string virtualName, serial, description;
    uint16_t productId;
    bool operator==(const Entry&) const = default;
};

// Decodes `count` records that lie kEntrySize apart. The fields read take 16 + 16 + 32 + 2 = 66
// bytes, and each reader is limited to its own record, so a field cannot run into the next one.
// The buffer must hold `count` records; a count of 0 or less gives an empty list.
std::vector<Entry> entriesOf(const uint8_t* buffer, int32_t count) {
    std::vector<Entry> out;
    for (int32_t i = 0; i < count; ++i) {
        base::ByteReader r({buffer + size_t(i) * lu::kEntrySize, lu::kEntrySize});
        Entry e;
        e.virtualName = r.fixedText(16);
        e.serial = r.fixedText(16);
        e.description = r.fixedText(32);
        e.productId = r.le16();
        out.push_back(e);
    }
    return out;
}

usbsim::SimDeviceOptions device(uint16_t pid, uint32_t serial, bool second = false) {
    usbsim::SimDeviceOptions d;
    d.productId = pid;
    d.serial = serial;
    d.secondClass = second;
    return d;
}

using UsbDiscoveryTest = UsbTest;

// Compares two answers that may differ: getNumTravet counts the interfaces of the class in use,
// unknown models included, while getUsbKavos lists only the known ones. In the second case 0x150,
// 0x230 and 0x999 make 3 present but 2 entries, and the second-class 0x220 appears in neither.
TEST_F(UsbDiscoveryTest, ListsTheFirstClassThatHasInterfaces) {
    struct Case {
        const char* name;
        std::vector<usbsim::SimDeviceOptions> devices;
        int32_t present;
        int32_t result;
        std::vector<Entry> entries;
    };
    // Placed between two good devices, so the listing stops in the middle: the result is 0, yet
    // the entry before the failure and a count of 1 are still delivered, and the device after it
    // is missing.
    auto failing = device(0x150, 3);
    failing.instanceIdFails = true;
    const std::vector<Case> cases = {
        {"none", {}, 0, 0, {}},
        {"first class; unknown model skipped; 0x230 serial from its answer",
         {device(0x150, 123456), device(0x230, 42), device(0x999, 8), device(0x220, 7, true)},
         3,
         1,
         {{"KUSB_000123456", "000123456", "BRENLOW AG Travet Interface", 0x150},
          {"KRVCI_42", "42", "BRENLOW AG ROLT-VCI", 0x230}}},
        {"second class only",
         {device(0x220, 7, true), device(0x210, 12, true)},
         2,
         1,
         {{"KGSND_000000007", "000000007", "BRENLOW AG VaskGorsand Interface", 0x220},
          {"KTRLM_000000012", "000000012", "BRENLOW AG KAVO-Trelm Interface", 0x210}}},
        {"failing instance id ends the listing",
         {device(0x160, 1), failing, device(0x150, 4)},
         3,
         0,
         {{"KBLUE_000000001", "000000001", "BRENLOW AG Glimmet Interface", 0x160}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server has no devices, so those of the previous case cannot show up in this one.
        server_ = std::make_unique<usbsim::UsbSimServer>();
        for (const auto& d : c.devices) server_->addDevice(d);
        ASSERT_TRUE(startServer());
        auto& layer = makeLayer();
        // Starting at -1 tells an answer of 0 from an output that was never written.
        int32_t present = -1;
        layer.getNumTravet(&present);
        EXPECT_EQ(present, c.present);
        uint8_t buffer[4 * lu::kEntrySize] = {};
        int32_t count = -1;
        EXPECT_EQ(layer.getUsbKavos(buffer, &count), c.result);
        EXPECT_EQ(entriesOf(buffer, count), c.entries);
    }
}

TEST_F(UsbDiscoveryTest, NullArgumentsAndNoDriverAnswerNothing) {
    auto& layer = makeLayer();  // no server listening
    int32_t present = -1;
    layer.getNumTravet(&present);
    EXPECT_EQ(present, 0);
    // Has no result to check; the call only has to return.
    layer.getNumTravet(nullptr);
    int32_t count = 0;
    uint8_t buffer[4 * lu::kEntrySize];
    EXPECT_EQ(layer.getUsbKavos(nullptr, &count), 0);
    EXPECT_EQ(layer.getUsbKavos(buffer, nullptr), 0);
    EXPECT_EQ(layer.getUsbKavos(buffer, &count), 0);
    EXPECT_EQ(layer.openKavoHw(0, -1), 0);
}

TEST_F(UsbDiscoveryTest, OpensByTypeAndSerialNumber) {
    auto rolt = device(0x230, 4711);
    rolt.serialText = "4711";  // shorter than the nine digits of the search text
    server_->addDevice(device(0x150, 5));
    server_->addDevice(device(0x150, 77));
    server_->addDevice(rolt);
    server_->addDevice(device(0x220, 9, true));
    ASSERT_TRUE(startServer());
    struct Case {
        int32_t type, serial;
        int device;  // -1: no open
    };
    // Type 0 matches any type and serial -1 any serial number, and the first match is opened: {0,
    // -1} takes device 0. Given both, one device must match both: {0x220, 5} opens nothing,
    // although 5 is the serial number of a 0x150. {0, 9} shows that the search goes on into the
    // second class.
    const std::vector<Case> cases = {
        {0, -1, 0}, {0x150, 77, 1}, {0x230, 4711, 2},  {0x230, -1, 2},  {0x220, 9, 3},
        {0, 9, 3},  {0x150, 6, -1}, {0x230, 4712, -1}, {0x160, -1, -1}, {0x220, 5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.serial));
        std::vector<size_t> powerUps(4);
        // Counts the power-up calls a device has seen since the server started. The server serves
        // all cases, so only the difference from the numbers taken before the open belongs to the
        // current case.
        auto count = [&](size_t d) {
            size_t n = 0;
            for (const auto& io : server_->ioctls(d)) n += io.code == lu::IOCTL_POWER_UP;
            return n;
        };
        for (size_t d = 0; d < 4; ++d) powerUps[d] = count(d);
        auto& layer = makeLayer();
        EXPECT_EQ(layer.openKavoHw(c.type, c.serial), c.device < 0 ? 0 : kUsbHandle0);
        // Exactly one power-up at the device that was opened and none at the others, so the search
        // itself must not power up an interface it passes over.
        for (size_t d = 0; d < 4; ++d)
            EXPECT_EQ(count(d) - powerUps[d], int(d) == c.device ? 1u : 0u) << "device " << d;
        if (c.device >= 0) {
            EXPECT_TRUE(server_->powered(size_t(c.device)));
        }
        // Ends this case's connection before the next case takes its starting counts.
        layer_.reset();
    }
}

class UsbConnectionTest : public UsbTest {
  protected:
    // The base class creates the server, so it goes first; the device is added before the start,
    // and the open needs both. A fatal failure here keeps the test body from running. Each test
    // therefore begins with an open, powered interface and no channel started.
    void SetUp() override {
        UsbTest::SetUp();
        server_->addDevice(device(0x150, 123));
        ASSERT_TRUE(startServer());
        ASSERT_EQ(makeLayer().openKavoHw(0x150, 123), kUsbHandle0);
    }
    // `total` is the length announced in the header and may exceed the size of `part`, as the rest
    // can follow in later calls. In `flags`, 1 begins a telegram with a header, 2 sends what has
    // been collected, and 3 does both.
    int32_t write(int32_t channel, int32_t total, const Bytes& part, int32_t flags) {
        return layer_->writeData(kUsbHandle0, channel, total, part.data(), int32_t(part.size()),
                                 flags);
    }
    // The record carries the address of the local `channel`, which is valid only until this
    // function returns. Commands that need no channel get it as well.
    int32_t control(uint32_t code, int32_t channel = 0) {
        const layers::ControlCommandRecord record{code, reinterpret_cast<uintptr_t>(&channel)};
        return layer_->controlCommand(kUsbHandle0, &record);
    }
    // The headers of the telegrams written so far: {pipe, sequence, channel bit, length}.
    std::vector<std::array<uint32_t, 4>> headers() {
        std::vector<std::array<uint32_t, 4>> out;
        for (const auto& w : server_->writes(0)) {
            // Checked for every telegram a test writes: the reserved field is 0, and the length in
            // the header equals the bytes that follow it.
            EXPECT_EQ(w.reserved, 0);
            EXPECT_EQ(w.telegram.size(), w.length);
            out.push_back({uint32_t(w.pipe), w.sequence, w.channelBit, w.length});
        }
        return out;
    }
};

TEST_F(UsbConnectionTest, TelegramsCarryTheUsbHeader) {
    ASSERT_EQ(startChannels(kUsbHandle0, 4), 1);
    EXPECT_EQ(write(1, 3, {0x11, 0x22, 0x33}, 3), 1);  // header and send
    EXPECT_EQ(write(1, 2, {0x44, 0x55}, 3), 1);
    EXPECT_EQ(write(1, 4, {0x01, 0x02}, 1), 1);  // header only: kept
    // The header-only call has not reached the driver yet, so the count stays at the two complete
    // telegrams.
    EXPECT_EQ(server_->writes(0).size(), 2u);
    EXPECT_EQ(write(1, 0, {0x03, 0x04}, 2), 1);  // send: header and both parts in one write
    EXPECT_EQ(write(3, 1, {0x7E}, 3), 1);
    EXPECT_EQ(write(2, 1, {0x00}, 3), 1);
    // Each channel counts its own sequence: channel 1 goes 0, 1, 2 while channels 3 and 2 both
    // start at 0. The telegram sent in two parts uses one number and announces the total of 4. The
    // channel bit is 1 for channels 1 and 3 and 0 for channel 2.
    const std::vector<std::array<uint32_t, 4>> expected = {
        {1, 0, 1, 3}, {1, 1, 1, 2}, {1, 2, 1, 4}, {3, 0, 1, 1}, {2, 0, 0, 1}};
    EXPECT_EQ(headers(), expected);
    EXPECT_EQ(server_->writes(0)[2].telegram, (Bytes{0x01, 0x02, 0x03, 0x04}));

    // A firmware command on channel 0 is answered through the pipe and its data event, which
    // is already signalled when the write returns.
    EXPECT_EQ(write(0, 2, {0x0A, 0x00}, 3), 1);
    ASSERT_EQ(win::waitForSingleObject(events_.pairs[0].data, 0), win::WAIT_OBJECT_0);
    uint8_t answer[16] = {};
    ASSERT_EQ(layer_->readData(kUsbHandle0, 0, answer, sizeof answer), 4);
    EXPECT_EQ(Bytes(answer, answer + 4), (Bytes{0x00, 0x00, 0x02, 0x10}));

    // A transfer larger than the buffer is read in pieces, nothing lost; the data event is
    // signalled again while something is left to read.
    server_->send(0, 1, {1, 2, 3, 4, 5});
    ASSERT_EQ(win::waitForSingleObject(events_.pairs[1].data, kWaitMs), win::WAIT_OBJECT_0);
    EXPECT_EQ(layer_->readData(kUsbHandle0, 1, answer, 3), 3);
    // The wait before the first read used up the auto-reset event, so this success needs a new
    // signal, given for the two bytes still left.
    ASSERT_EQ(win::waitForSingleObject(events_.pairs[1].data, 0), win::WAIT_OBJECT_0);
    EXPECT_EQ(layer_->readData(kUsbHandle0, 1, answer + 3, 3), 2);
    EXPECT_EQ(Bytes(answer, answer + 5), (Bytes{1, 2, 3, 4, 5}));
    // Everything has been read, so no further signal may follow; otherwise a reader would wake up
    // and block in a read without data.
    EXPECT_EQ(win::waitForSingleObject(events_.pairs[1].data, 0), win::WAIT_TIMEOUT);
}

TEST_F(UsbConnectionTest, SequenceStartsOverAfterSystemModeAndReset) {
    ASSERT_EQ(startChannels(kUsbHandle0, 1), 1);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(write(0, 1, {0x0B}, 3), 1);
    EXPECT_EQ(control(layers::ENTER_SYSMODE), 1);
    EXPECT_EQ(write(0, 1, {0x0B}, 3), 1);  // first header after system mode: 0
    EXPECT_EQ(write(0, 1, {0x0B}, 3), 1);
    EXPECT_EQ(control(layers::PIPE_RESET, 0), 1);
    EXPECT_EQ(write(0, 1, {0x0B}, 3), 1);  // and after a pipe reset
    std::vector<uint32_t> sequences;
    for (const auto& h : headers()) sequences.push_back(h[1]);
    // Six writes on a single channel: 0, 1, 2, then 0, 1 after system mode, then 0 after the pipe
    // reset. Only one channel is started, so the list shows a single counter.
    EXPECT_EQ(sequences, (std::vector<uint32_t>{0, 1, 2, 0, 1, 0}));
}

TEST_F(UsbConnectionTest, ControlCommandsIssueTheDriverCalls) {
    ASSERT_EQ(startChannels(kUsbHandle0, 2), 1);
    EXPECT_EQ(control(layers::ENTER_SYSMODE), 1);
    EXPECT_EQ(control(layers::PIPE_RESET, 1), 1);
    EXPECT_EQ(control(layers::PIPE_RESET, 3), 0);   // channel not open
    EXPECT_EQ(control(layers::PIPE_RESET, -1), 0);  // no such channel
    EXPECT_EQ(control(layers::POWER_DOWN), 0);      // refused while pipes are open
    EXPECT_EQ(control(5), 0);
    // The pipes have to be closed first: the same power-down that was refused above succeeds after
    // this.
    EXPECT_EQ(layer_->stopCommunication(kUsbHandle0), 1);
    EXPECT_EQ(control(layers::POWER_DOWN), 1);
    EXPECT_FALSE(server_->powered(0));
    EXPECT_EQ(control(layers::POWER_UP), 1);
    EXPECT_TRUE(server_->powered(0));

    // The whole log is compared, so an extra call fails the test too. It begins with the power-up
    // from the open in SetUp. Entering system mode stops both channels, issues its own call and
    // starts them again. The four refused commands leave no entry: they are turned down before the
    // driver is called.
    const std::vector<usbsim::IoctlSeen> expected = {
        {"KAVO", lu::IOCTL_POWER_UP},        {"CHAN00", lu::IOCTL_START_CHANNEL},
        {"CHAN01", lu::IOCTL_START_CHANNEL}, {"CHAN00", lu::IOCTL_STOP_CHANNEL},
        {"CHAN01", lu::IOCTL_STOP_CHANNEL},  {"KAVO", lu::IOCTL_ENTER_SYSMODE},
        {"CHAN00", lu::IOCTL_START_CHANNEL}, {"CHAN01", lu::IOCTL_START_CHANNEL},
        {"CHAN01", lu::IOCTL_PIPE_RESET},    {"CHAN00", lu::IOCTL_STOP_CHANNEL},
        {"CHAN01", lu::IOCTL_STOP_CHANNEL},  {"KAVO", lu::IOCTL_POWER_DOWN},
        {"KAVO", lu::IOCTL_POWER_UP},
    };
    EXPECT_EQ(server_->ioctls(0), expected);
}

TEST_F(UsbConnectionTest, ChannelsStartAndStopOneAtATime) {
    const win::Handle data = win::createEvent(false, false);
    const win::Handle second = win::createEvent(true, false);
    // Only the low 16 bits name the channel: 0x10002 & 0xFFFF = 2. The next call, with a plain 2,
    // is refused because it means the same channel.
    EXPECT_EQ(layer_->startCommunicationEx(kUsbHandle0, 0x10002, data, second), 1);  // low 16 bits
    EXPECT_EQ(layer_->startCommunicationEx(kUsbHandle0, 2, data, second), 0);        // runs already
    EXPECT_EQ(layer_->startCommunicationEx(kUsbHandle0, 4, data, second), 0);
    EXPECT_EQ(startChannels(kUsbHandle0, 3), 0);  // channel 2 has a pipe: nothing more started
    // The -1 proves that the refused start left channel 0 closed, although it comes before the
    // busy channel 2 in the set.
    EXPECT_EQ(layer_->readData(kUsbHandle0, 0, nullptr, 0), -1);
    EXPECT_EQ(layer_->stopCommunicationEx(kUsbHandle0, 4), 0);
    EXPECT_EQ(layer_->stopCommunicationEx(kUsbHandle0, 2), 1);
    // Once channel 2 is stopped, the same call that failed above succeeds for all three channels.
    EXPECT_EQ(startChannels(kUsbHandle0, 3), 1);
    EXPECT_EQ(layer_->writeData(kUsbHandle0, 3, 1, nullptr, 0, 3), 0);  // channel 3 not started
    // These two events are not in events_, so TearDown does not close them. Channel 2 was stopped
    // and started again with the fixture's events before this point.
    win::closeHandle(data);
    win::closeHandle(second);
}

TEST_F(UsbConnectionTest, BlockedReadEndsWhenTheChannelStopsAndLossIsSignalled) {
    ASSERT_EQ(startChannels(kUsbHandle0, 1), 1);
    // std::launch::async forces a thread of its own. A deferred call would run only inside get(),
    // after the stop, and would never block.
    auto reading = std::async(std::launch::async, [&] {
        uint8_t buffer[8];
        return layer_->readData(kUsbHandle0, 0, buffer, sizeof buffer);
    });
    // Nothing has been sent on the channel, so the read must still be pending after 20 ms. The
    // stop has to come before get(), which would otherwise wait for a read that nothing ends.
    EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    EXPECT_EQ(layer_->stopCommunication(kUsbHandle0), 1);
    // The read ends: 0 when it was blocked in the driver, -1 when the stop came before it got
    // there (a loaded machine may not have run it yet).
    const int32_t n = reading.get();
    EXPECT_TRUE(n == 0 || n == -1) << n;

    ASSERT_EQ(startChannels(kUsbHandle0, 1), 1);
    // Destroying the server takes the driver away under a running channel. The second event of the
    // pair reports the loss.
    server_.reset();  // the interface goes away
    EXPECT_EQ(win::waitForSingleObject(events_.pairs[0].second, kWaitMs), win::WAIT_OBJECT_0);
    uint8_t buffer[8];
    // The channel was never stopped, so the read returns 0 for the lost interface, not the -1 of a
    // channel that is not started; the write fails with 0.
    EXPECT_EQ(layer_->readData(kUsbHandle0, 0, buffer, sizeof buffer), 0);
    EXPECT_EQ(write(0, 1, {0x01}, 3), 0);
}

}  // namespace
}  // namespace layers_test
