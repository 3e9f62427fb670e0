// CCommunicator: the two requests the gas-engine controller answers by broadcast instead of a
// reply (its checksum and its reset), and the receive-mailbox callback that catches them.
#include <cstdio>
#include <string>

#include "base/clock.h"
#include "communicator.h"
#include "communicator_progress.h"
#include "data_link_descriptors.h"
#include "device/link_api.h"
#include "device/wnx_api.h"
#include "win/debug_output.h"

namespace download {
namespace {

constexpr uint8_t kControllerAddress = 175;
constexpr uint8_t kControllerMessageTag = 0x40;
// Sizes both the mailbox's messages and the callback's buffer, so the two stay equal.
constexpr uint16_t kBroadcastMaximumSize = 25;
// The status AwaitBroadcast expects from its write; it begins the wait for the broadcast and is
// also what a timed-out wait returns.
constexpr wnxStatus kBroadcastNotAnswered = 23;
constexpr uint32_t kBroadcastChecksumRequest = 1;
constexpr uint32_t kBroadcastResetRequest = 6;
// Compared in whole seconds and polled every 500 ms, so the real limit varies. A wait begun at
// 10.9 s ends at the first poll from 15.0 s on, at about 15.4 s.
constexpr int64_t kBroadcastWaitSeconds = 5;

void broadcastDebug(const std::string& text) {
    win::outputDebugString(text + "\n");
}

// Looks at one received message; a message from the controller may end the wait.
void takeControllerMessage(const uint8_t* frame, const uint8_t* data, uint16_t length) {
    // The length is tested before the first data byte is read, so an empty message is dropped.
    if (frame[1] != kControllerAddress || length < 1 || data[0] != kControllerMessageTag) return;
    CommunicatorProgress& progress = communicatorProgress();
    // The checksum answer starts 40 C5 03 00, with the checksum in the next two bytes: 40 C5 03 00
    // 12 34 gives 12-34. Those bytes are read only when at least six arrived.
    if (length >= 4 && data[1] == 0xC5 && data[2] == 3 && data[3] == 0) {
        broadcastDebug("EOF Done");
        if (length > 5) {
            progress.checksum[0] = data[4];
            progress.checksum[1] = data[5];
            char text[48];
            std::snprintf(text, sizeof text, "Getting checksum = %02X-%02X", data[4], data[5]);
            broadcastDebug(text);
        }
        // Set after the checksum is stored: the waiting thread reads the checksum once it sees
        // this flag, so the order must stay.
        progress.endOfFile = true;
    } else if (length >= 3 && data[1] == 3 && data[2] == 0) {
        broadcastDebug("Reset Done");
        progress.resetDone = true;
    }
}

// Called on a thread of the data-link library.
int32_t communicatorMailboxCallback(uint32_t mailbox, wnxStatus status, void* /*userData*/) {
    if (status != 0) return 0;
    brastle::LinkApi& api = brastle::currentLinkApi();
    // The mailbox handle is the low 16 bits of the value passed in.
    const auto handle = static_cast<wnxRmbHandle>(mailbox & 0xFFFF);
    CommunicatorProgress& progress = communicatorProgress();
    uint16_t count = 0;
    if (api.rmbGetMessageCount(handle, &count) != 0) {
        api.rmbEmpty(handle);
        return 0;
    }
    // Stops as soon as either answer has been seen; messages behind it are left unread.
    for (; count > 0 && !progress.endOfFile && !progress.resetDone; --count) {
        uint8_t frame[7] = {};
        uint8_t data[kBroadcastMaximumSize] = {};
        // Goes in as the buffer's capacity and comes back as the message's size, so it is set anew
        // for each message.
        uint16_t length = sizeof data;
        uint32_t timeStamp = 0;
        if (api.rmbGetMessage(handle, frame, data, &length, &timeStamp) != 0 ||
            length > sizeof data) {
            api.rmbEmpty(handle);
            break;
        }
        takeControllerMessage(frame, data, length);
    }
    return 0;
}

}  // namespace

// One state for the whole process, shared by the callback and the waiting method, since the
// callback is registered without user data. Only one broadcast request may therefore wait at a
// time.
CommunicatorProgress& communicatorProgress() {
    static CommunicatorProgress progress;
    return progress;
}

// Sends a request and waits for the callback to flag the answer; `reset` selects which flag
// counts. The flags are cleared before the mailbox exists, so an old answer cannot end the new
// wait. Returns 0 or the status of the step that failed.
wnxStatus CCommunicator::AwaitBroadcast(WNX_DEVICE device, uint32_t request, bool reset) {
    brastle::WnxApi& wnx = brastle::currentWnxApi();
    brastle::LinkApi& link = brastle::currentLinkApi();
    CommunicatorProgress& progress = communicatorProgress();
    progress.endOfFile = false;
    progress.resetDone = false;

    wnxDeviceInfoRecord info{};
    wnxStatus status = wnx.getDeviceInfo(device, &info);
    if (status != 0) return status;
    wnxRmbHandle mailbox = 0;
    status = link.rmbCreate(&mailbox, info.linkHandle, communicatorMailboxCallback, nullptr, 25, 1,
                            kBroadcastMaximumSize, nullptr);
    if (status != 0) return status;
    link.rmbSetFilter(mailbox, 0, nullptr, nullptr);
    // The mailbox is switched on before the request is written, so that a quick answer is not
    // missed.
    status = link.rmbSetMode(mailbox, 2);
    if (status == 0) {
        if (reset) broadcastDebug("Inside resetControl,sucess rmbSetMode");
        const WNX_DATA_LINK address{device, 9, 100, 1};
        const auto descriptor = controllerDescriptor<WNX_WRITE_PARAMS>({2, 0, 0, request});
        const uint16_t zero = 0;
        // Writes no data bytes; the request number in the descriptor tells the checksum request
        // from the reset. Any status other than kBroadcastNotAnswered is returned without waiting.
        status = wnx.write(&address, &descriptor, &zero, 0, nullptr);
        if (status == kBroadcastNotAnswered) {
            // The controller answers on the link, not to the request.
            if (reset) broadcastDebug("Inside resetControl,WNX_DEVICE_NOT_RESPONDING");
            const std::atomic<bool>& flag = reset ? progress.resetDone : progress.endOfFile;
            const int64_t start = base::clock().utcEpochMs() / 1000;
            while (!flag) {
                if (base::clock().utcEpochMs() / 1000 >= start + kBroadcastWaitSeconds) break;
                base::clock().sleepMs(500);
            }
            // Tests the flag again because the loop also ends on time-out, in which case the
            // status stays kBroadcastNotAnswered.
            if (flag) {
                status = 0;
                if (reset) broadcastDebug("Inside resetControl,WNX_SUCCESS");
            }
        }
    }
    // Reached on every path once the mailbox exists, including a failed mode change or write. The
    // callback runs on a library thread, so the mailbox is switched off and given 500 ms before it
    // is destroyed.
    link.rmbSetMode(mailbox, 0);
    base::clock().sleepMs(500);
    link.rmbDestroy(mailbox);
    return status;
}

// On success the caller owns a new three-byte array holding the two checksum bytes and a zero; on
// failure `*checksum` is left as it was.
wnxStatus CCommunicator::ReadGcmChecksum(WNX_DEVICE device, std::unique_ptr<uint8_t[]>* checksum) {
    const wnxStatus status = AwaitBroadcast(device, kBroadcastChecksumRequest, false);
    if (status == 0) {
        CommunicatorProgress& progress = communicatorProgress();
        *checksum = std::unique_ptr<uint8_t[]>(
            new uint8_t[3]{progress.checksum[0], progress.checksum[1], 0});
    }
    return status;
}

wnxStatus CCommunicator::resetControl(WNX_DEVICE device) {
    broadcastDebug("Inside resetControl,ENTRY");
    return AwaitBroadcast(device, kBroadcastResetRequest, true);
}

}  // namespace download
