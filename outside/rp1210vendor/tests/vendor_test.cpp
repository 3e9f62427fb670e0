// The RP1210A vendor stand-in as the driver loads it: each built copy keeps its own record,
// calls on a client that no connect handed out (or that disconnected) fail, a read blocks until
// a message or the client's disconnect arrives, a read without room for the message fails, and
// what one client sends reaches the other clients of its protocol whose filters pass it. The CPU
// time of its calls is charged to the calling thread, so that a benchmark can leave a simulated
// peer's threads out.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>
#include <vector>

#include "rp1210vendor/vendor_control.h"
#include "testsupport/outside_library.h"

namespace {

constexpr int16_t kInvalidClient = 129;
constexpr int16_t kMessageTooLong = 141;

struct VendorLibrary : testsupport::OutsideLibrary {
    explicit VendorLibrary(const char* name) : OutsideLibrary(name) {
        bind(connect, "RP1210_ClientConnect");
        bind(disconnect, "RP1210_ClientDisconnect");
        bind(sendMessage, "RP1210_SendMessage");
        bind(readMessage, "RP1210_ReadMessage");
        bind(sendCommand, "RP1210_SendCommand");
        bind(hardwareStatus, "RP1210_GetHardwareStatus");
        bind(reset, "vendorReset");
        bind(queueMessage, "vendorQueueMessage");
        bind(setSendAnswer, "vendorSetSendAnswer");
        bind(setProtectAnswer, "vendorSetProtectAnswer");
        bind(setHardwareStatus, "vendorSetHardwareStatus");
        bind(connectCount, "vendorConnectCount");
        bind(sentCount, "vendorSentCount");
        bind(strayReads, "vendorStrayReads");
        bind(cpuNanoseconds, "vendorCpuNanoseconds");
        reset();
    }
    ~VendorLibrary() { reset(); }
    int16_t open(const char* protocol = "J1939") {
        return connect(nullptr, 1, protocol, 2000, 2000, 0);
    }
    // The message a read gives now, without its 4-byte time stamp; empty when none is queued
    // (the client is disconnected to end the read, so ask last).
    std::vector<uint8_t> takeLast(int16_t client) {
        disconnect(client);
        std::vector<uint8_t> last;
        char buffer[64];
        for (int16_t n; (n = readMessage(client, buffer, sizeof buffer, 1)) > 0;)
            last.assign(buffer + 4, buffer + n);
        return last;
    }

    int16_t (*connect)(void*, int16_t, const char*, int32_t, int32_t, int16_t);
    int16_t (*disconnect)(int16_t);
    int16_t (*sendMessage)(int16_t, const char*, int16_t, int16_t, int16_t);
    int16_t (*readMessage)(int16_t, char*, int16_t, int16_t);
    int16_t (*sendCommand)(int16_t, int16_t, const char*, int16_t);
    int16_t (*hardwareStatus)(int16_t, char*, int16_t, int16_t);
    decltype(&vendorReset) reset;
    decltype(&vendorQueueMessage) queueMessage;
    decltype(&vendorSetSendAnswer) setSendAnswer;
    decltype(&vendorSetProtectAnswer) setProtectAnswer;
    decltype(&vendorSetHardwareStatus) setHardwareStatus;
    decltype(&vendorConnectCount) connectCount;
    decltype(&vendorSentCount) sentCount;
    decltype(&vendorStrayReads) strayReads;
    decltype(&vendorCpuNanoseconds) cpuNanoseconds;
};

TEST(Rp1210Vendor, EachCopyHandsOutItsOwnClientsFromZero) {
    VendorLibrary vendor("RP1210VENDOR.DLL");
    VendorLibrary trevik("Trevik32");
    EXPECT_EQ(vendor.open(), 0);
    EXPECT_EQ(vendor.open(), 1);
    EXPECT_EQ(trevik.open(), 0);
    EXPECT_EQ(vendor.connectCount(), 2);
    EXPECT_EQ(trevik.connectCount(), 1);

    uint8_t status[16];
    for (int i = 0; i < 16; ++i) status[i] = uint8_t(i + 1);
    trevik.setHardwareStatus(status);
    char out[16] = {};
    EXPECT_EQ(trevik.hardwareStatus(0, out, 4, 0), 0);  // no more than the room given
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(trevik.hardwareStatus(0, out, 40, 0), 0);  // no more than the 16 it has
    EXPECT_EQ(out[15], 16);
}

TEST(Rp1210Vendor, CallsOnAClientNotConnectedFail) {
    VendorLibrary vendor("RP1210VENDOR.DLL");
    const int16_t client = vendor.open();
    ASSERT_EQ(vendor.disconnect(client), 0);
    const char bytes[2] = {'0', 0};
    for (int16_t id : {client, int16_t(5)}) {
        EXPECT_EQ(vendor.disconnect(id), kInvalidClient) << id;
        EXPECT_EQ(vendor.sendMessage(id, bytes, 2, 0, 1), kInvalidClient) << id;
        char buffer[16];
        EXPECT_EQ(vendor.readMessage(id, buffer, 16, 1), -kInvalidClient) << id;
    }
    EXPECT_EQ(vendor.sendCommand(16, 5, bytes, 2), kInvalidClient);
    EXPECT_EQ(vendor.strayReads(), 1);  // only the identifier that no connect handed out
    EXPECT_EQ(vendor.sentCount(), 0);
}

TEST(Rp1210Vendor, ScriptedAnswersOfSendsAndAddressProtection) {
    VendorLibrary vendor("RP1210VENDOR.DLL");
    const int16_t client = vendor.open();
    const char message[4] = {1, 2, 3, 4};
    vendor.setSendAnswer(137, 2);
    EXPECT_EQ(vendor.sendMessage(client, message, 4, 0, 1), 137);
    EXPECT_EQ(vendor.sendMessage(client, message, 4, 0, 1), 137);
    EXPECT_EQ(vendor.sendMessage(client, message, 4, 0, 1), 0);
    EXPECT_EQ(vendor.sentCount(), 1);
    vendor.setProtectAnswer(153);
    EXPECT_EQ(vendor.sendCommand(19, client, message, 4), 153);
    EXPECT_EQ(vendor.sendCommand(4, client, message, 4), 0);
}

TEST(Rp1210Vendor, AReadBlocksUntilAMessageOrTheDisconnect) {
    VendorLibrary vendor("RP1210VENDOR.DLL");
    const int16_t client = vendor.open();
    int16_t first = 0, second = 0;
    char buffer[32] = {};
    std::thread reader([&] {
        first = vendor.readMessage(client, buffer, sizeof buffer, 1);
        second = vendor.readMessage(client, buffer, sizeof buffer, 1);
    });
    const uint8_t message[12] = {0, 0, 0, 1, 0xEE, 0xFE, 0, 6, 0x80, 0xFF, 1, 2};
    vendor.queueMessage(client, message, sizeof message);
    ASSERT_EQ(vendor.disconnect(client), 0);
    reader.join();
    EXPECT_EQ(first, 12);
    EXPECT_EQ(uint8_t(buffer[4]), 0xEE);
    EXPECT_EQ(second, -kInvalidClient);
}

TEST(Rp1210Vendor, AReadWithoutRoomForTheMessageFails) {
    VendorLibrary vendor("RP1210VENDOR.DLL");
    const int16_t client = vendor.open();
    const uint8_t message[12] = {};
    char buffer[16] = {};
    for (int16_t room : {int16_t(11), int16_t(-1)}) {
        vendor.queueMessage(client, message, sizeof message);
        EXPECT_EQ(vendor.readMessage(client, buffer, room, 1), -kMessageTooLong) << room;
    }
    vendor.queueMessage(client, message, sizeof message);
    EXPECT_EQ(vendor.readMessage(client, buffer, 12, 1), 12);
}

TEST(Rp1210Vendor, ASentMessageReachesTheOtherClientsWhoseFiltersPassIt) {
    VendorLibrary vendor("RP1210VENDOR.DLL");
    // PGN 0xEF00 from F9 to 00, priority 6.
    const char sent[8] = {0x00, char(0xEF), 0x00, 6, char(0xF9), 0x00, 0x11, 0x22};
    const std::vector<uint8_t> received{0x00, 0xEF, 0x00, 6, 0xF9, 0x00, 0x11, 0x22};
    struct Case {
        const char* what;
        const char* protocol;
        int16_t command;  // -1 none
        std::vector<uint8_t> filter;
        bool receives;
    } const cases[] = {
        {"pass all", "J1939", 3, {}, true},
        {"PGN, source and destination", "J1939", 4, {0x0D, 0x00, 0xEF, 0x00, 0, 0xF9, 0x00}, true},
        {"PGN and priority", "J1939", 4, {0x03, 0x00, 0xEF, 0x00, 6, 0, 0}, true},
        {"another PGN", "J1939", 4, {0x01, 0x00, 0xEC, 0x00, 0, 0, 0}, false},
        {"another source", "J1939", 4, {0x05, 0x00, 0xEF, 0x00, 0, 0x17, 0}, false},
        {"another destination", "J1939", 4, {0x09, 0x00, 0xEF, 0x00, 0, 0, 0x17}, false},
        {"no filter", "J1939", -1, {}, false},
        {"another protocol", "J1708", 3, {}, false},
    };
    std::vector<int16_t> clients;
    for (const Case& c : cases) {
        clients.push_back(vendor.open(c.protocol));
        if (c.command >= 0)
            vendor.sendCommand(c.command, clients.back(),
                               reinterpret_cast<const char*>(c.filter.data()),
                               int16_t(c.filter.size()));
    }
    const int16_t sender = vendor.open();
    vendor.sendCommand(3, sender, nullptr, 0);
    ASSERT_EQ(vendor.sendMessage(sender, sent, sizeof sent, 0, 1), 0);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(vendor.takeLast(clients[i]),
                  cases[i].receives ? received : std::vector<uint8_t>{})
            << cases[i].what;
    EXPECT_EQ(vendor.takeLast(sender), std::vector<uint8_t>{}) << "the sender";
}

TEST(Rp1210Vendor, AJ1708MessageArrivesWithoutItsPriority) {
    VendorLibrary vendor("RP1210VENDOR.DLL");
    const int16_t listener = vendor.open("J1708");
    vendor.sendCommand(3, listener, nullptr, 0);
    const int16_t sender = vendor.open("J1708");
    const char sent[4] = {8, 5, char(0xE2), 0x01};
    ASSERT_EQ(vendor.sendMessage(sender, sent, sizeof sent, 0, 1), 0);
    EXPECT_EQ(vendor.takeLast(listener), (std::vector<uint8_t>{5, 0xE2, 0x01}));
}

// The calls of a thread named with the excluded prefix stay out of the figure; every call counts
// without a prefix. Many sends, so that their CPU time shows at any clock resolution.
TEST(Rp1210Vendor, ItsCallsCpuTimeIsChargedToTheCallingThread) {
    VendorLibrary vendor("RP1210VENDOR.DLL");
    const int16_t sender = vendor.open();
    const char sent[8] = {0, char(0xEF), 0, 6, 1, 0, 1, 2};
    const int64_t allBefore = vendor.cpuNanoseconds(nullptr);
    const int64_t othersBefore = vendor.cpuNanoseconds("vendorpeer");
    std::thread peer([&] {
        pthread_setname_np(pthread_self(), "vendorpeer-1");
        for (int i = 0; i < 2000; ++i) vendor.sendMessage(sender, sent, sizeof sent, 0, 1);
    });
    peer.join();
    EXPECT_EQ(vendor.cpuNanoseconds("vendorpeer"), othersBefore);
    EXPECT_GT(vendor.cpuNanoseconds(nullptr), allBefore);
    EXPECT_GT(vendor.cpuNanoseconds(""), allBefore);
}

}  // namespace
