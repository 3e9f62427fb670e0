/*
 * Pads messages into frames on the way down and strips them on the way up. The pad count in the
 * second byte lets the receiving side recover the exact message length, so a 3-byte message goes
 * out with pad count 4 in a 9-byte frame and comes back as 9 - 4 - 2 = 3 bytes. Both directions
 * work on their own copy and keep no state between calls.
 */
#include "vorn_network.h"

#include <algorithm>
#include <vector>
#include "device/wnx_device.h"
#include "diagnostics.h"
#include "kernel/error_report.h"

namespace brastle {

VornNetwork::VornNetwork(DataLinkService* dataLink) : NetworkService(dataLink) {
    maxDataSize_ = kMaxPayload;
}

void VornNetwork::sendGuaranteed(const uint8_t* data, int32_t length) {
    kernel::guardRoutine("VornNetwork::sendGuaranteed", [&] {
        if (length <= 0) return;
        const uint32_t n = static_cast<uint32_t>(length);
        if (!data || n > kMaxPayload) {
            kernel::raiseError(E_INVALIDARG, iidOf<IQzWnxDevice>(),
                               "VornNetwork::sendGuaranteed() message of %u bytes does not fit a "
                               "frame.",
                               n);
        }
        const uint8_t pad = n < 7 ? static_cast<uint8_t>(7 - n) : 0;
        std::vector<uint8_t> frame(std::max(n + 2, kMinFrame), 0);
        frame[0] = kFrameMark;
        frame[1] = pad;
        std::copy(data, data + n, frame.begin() + 2);
        // Checked after the arguments, so an oversized message is refused even when there is no
        // link to send it on.
        if (!dataLink_) {
            SpoorlogText("VornNetwork::sendGuaranteed() no data link.");
            return;
        }
        dataLink_->sendReliable(frame.data(), static_cast<uint32_t>(frame.size()));
    });
}

void VornNetwork::DataReceived(const uint8_t* frame, uint16_t length, uint32_t timestamp,
                               int32_t status) {
    kernel::guardRoutine("VornNetwork::DataReceived", [&] {
        // Signed arithmetic lets a pad count larger than the frame give a negative payload, which
        // is raised below before the mark is looked at.
        const int32_t payload = (frame && length >= 2) ? int32_t{length} - frame[1] - 2 : 0;
        if (payload <= 0) {
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                               "VornNetwork::DataReceived() DataReceived failed No data.");
        }
        if (frame[0] != kFrameMark || length > kMaxPayload + 2) return;
        const std::vector<uint8_t> message(frame + 2, frame + 2 + payload);
        if (listener_) {
            listener_->DataReceived(message.data(), static_cast<uint16_t>(payload), timestamp,
                                    status);
        }
    });
}

}  // namespace brastle
