// The gas-engine controller's checksum and reset, answered by broadcast: the receive mailbox
// the communicator sets up, the callback on the library's thread, and the five-second wait on
// the process clock.
#include <gtest/gtest.h>

#include <mutex>

#include "communicator_fixture.h"
#include "win/debug_output.h"

namespace download::test {
namespace {

constexpr uint32_t kFromController = 175u << 8;  // J1708 frame address: priority, MID

class DownloadCommunicatorBroadcast : public CommunicatorFixture {
  protected:
    DownloadCommunicatorBroadcast() {
        checkSettings(2);
        openDevice();
        device = communicator->DeviceAddress().device;
    }

    // Runs `request` with the write answered `writeStatus`; `messages` arrive once the write
    // has gone out and the communicator waits. Gives the request's status and the clock time it
    // took.
    std::pair<wnxStatus, uint64_t> run(
        const std::function<wnxStatus()>& request, wnxStatus writeStatus,
        const std::vector<brastle::testing::RecordingLinkApi::Message>& messages) {
        wnx.script("wnxWrite", writeStatus);
        wnxStatus status = -1;
        bool delivered = false;
        const uint64_t took = onClock(
            [&] { status = request(); },
            [&] {
                // Once the request has gone out and the communicator waits.
                if (delivered || wnx.count("wnxWrite") == 0 || !testsupport::otherThreadsBlocked())
                    return;
                for (const auto& message : messages)
                    link.deliver(link.lastReceiveMailbox(), message);
                delivered = true;
            });
        return {status, took};
    }

    WNX_DEVICE device = 0;
};

TEST_F(DownloadCommunicatorBroadcast, TheChecksumComesFromTheControllersEndOfFileMessage) {
    std::unique_ptr<uint8_t[]> checksum;
    const auto [status, took] =
        run([&] { return communicator->ReadGcmChecksum(device, &checksum); }, 23,
            {{kFromController, {0x40, 0xC5, 0x03, 0x00, 0x12, 0x34}}});
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(checksum);
    EXPECT_EQ((std::vector<uint8_t>(checksum.get(), checksum.get() + 3)),
              (std::vector<uint8_t>{0x12, 0x34, 0x00}));
    EXPECT_LT(took, 5000u);

    // The request: the given device, instruction protocol 9, 100 ms, one retry; code 2, C = 1.
    const auto writes = argsOf("wnxWrite");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_NE(writes[0].find("device=" + std::to_string(device) +
                             " protocol=9 timeout=100 tries=1 length=2 type=0 name=0 address=2"
                             " method=256"),
              std::string::npos)
        << writes[0];
    EXPECT_EQ(wnx.calls().back().data, (std::vector<uint8_t>{0, 0}));
}

TEST_F(DownloadCommunicatorBroadcast, TheMailboxIsMadeForTheBroadcastsAndDestroyedEveryTime) {
    struct Row {
        const char* what;
        wnxStatus writeStatus;
        std::vector<brastle::testing::RecordingLinkApi::Message> messages;
        wnxStatus result;
        uint64_t took;  // clock time, the 500 ms after reception is switched off included; a
                        // wait ends 4.5 to 5 s after it began, as the calendar's seconds turn
    };
    const Row rows[] = {
        {"reset reported", 23, {{kFromController, {0x40, 0x03, 0x00}}}, 0, 0},
        {"silence", 23, {}, 23, 5500},
        {"another sender", 23, {{174u << 8, {0x40, 0x03, 0x00}}}, 23, 5500},
        {"another message of the controller",
         23,
         {{kFromController, {0x41, 0x03, 0x00}}},
         23,
         5500},
        {"the request answered", 0, {}, 0, 500},
        {"the request failed", 24, {}, 24, 500},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        link.clearCalls();
        const auto [status, took] =
            run([&] { return communicator->resetControl(device); }, row.writeStatus, row.messages);
        EXPECT_EQ(status, row.result);
        if (row.took == 5500) {
            EXPECT_GE(took, 5000u);
            EXPECT_LE(took, 5500u);
        } else if (row.took != 0) {
            EXPECT_EQ(took, row.took);
        } else {
            EXPECT_LT(took, 4500u);
        }
        // The mailbox's own calls, without the callback's reads.
        std::vector<brastle::testing::RecordingLinkApi::Call> calls;
        for (const auto& call : link.calls())
            if (call.name.rfind("rmbGet", 0) != 0) calls.push_back(call);
        ASSERT_EQ(calls.size(), 5u);
        const std::pair<const char*, const char*> expected[] = {
            {"rmbCreate", "count=25 min=1 max=25"},
            {"rmbSetFilter", "kind=0"},
            {"rmbSetMode", "mode=2"},
            {"rmbSetMode", "mode=0"},
            {"rmbDestroy", ""}};
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].name, expected[i].first);
            EXPECT_NE(calls[i].args.find(expected[i].second), std::string::npos) << calls[i].args;
        }
    }
}

TEST_F(DownloadCommunicatorBroadcast, TheResetReportsItsStepsToTheDebugger) {
    std::mutex mutex;
    std::vector<std::string> texts;
    win::ScopedDebugSink sink([&](std::string_view text) {
        std::lock_guard lock(mutex);
        texts.emplace_back(text);
    });
    run([&] { return communicator->resetControl(device); }, 23,
        {{kFromController, {0x40, 0x03, 0x00}}});
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Inside resetControl,ENTRY\n", "Inside resetControl,sucess rmbSetMode\n",
                         "Inside resetControl,WNX_DEVICE_NOT_RESPONDING\n", "Reset Done\n",
                         "Inside resetControl,WNX_SUCCESS\n"}));
}

TEST_F(DownloadCommunicatorBroadcast, AMessageThatCannotBeReadEmptiesTheMailbox) {
    link.script("rmbGetMessage", 9);
    std::unique_ptr<uint8_t[]> checksum;
    const auto [status, took] =
        run([&] { return communicator->ReadGcmChecksum(device, &checksum); }, 23,
            {{kFromController, {0x40, 0xC5, 0x03, 0x00, 0x12, 0x34}}});
    EXPECT_EQ(status, 23);
    EXPECT_FALSE(checksum);
    EXPECT_EQ(link.count("rmbEmpty"), 1u);
}

}  // namespace
}  // namespace download::test
