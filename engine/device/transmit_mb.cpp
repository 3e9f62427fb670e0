// TransmitMB2 and the transmit mailbox component's completion callback.
#include "transmit_mb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "diagnostics.h"
#include "kernel/error_report.h"
#include "transmit_mailbox.h"

namespace brastle {
namespace {

// snprintf cuts the line to the buffer and terminates it. The longest step name used here,
// "notification", needs little more than 60 characters with its status.
void traceStep(const char* step, wnxStatus status) {
    char line[96];
    std::snprintf(line, sizeof line, "TransmitMB2::txCbFunc %s failed, status=%d\n", step, status);
    SpoorlogText(line);
}

}  // namespace

wnxStatus TransmitMB2::CreateTBMLocal(LAT_HANDLE link, wnxTmbHandle* slot,
                                      wnxMailboxCallback callback, void* userData) {
    wnxTmbHandle made = 0;
    status_ = currentLinkApi().tmbCreate(&made, link, callback, userData, kTransmitQueueLength,
                                         kTransmitMaximumMessage, kTransmitQueueLength, 1);
    // A failed create leaves 0, which created() reads as no mailbox, whatever the library wrote to
    // the local variable. The caller's slot, if given, gets the same value.
    handle_ = status_ == 0 ? made : 0;
    if (slot) *slot = handle_;
    return status_;
}

wnxStatus TransmitMB2::put_TmbAttribute(int32_t command) {
    LinkApi& api = currentLinkApi();
    switch (command) {
        case kDestroy: return status_ = api.tmbDestroy(handle_);
        case kEnable: return status_ = api.tmbEnable(handle_);
        case kDisable: return status_ = api.tmbDisable(handle_);
        case kEmpty: return status_ = api.tmbEmpty(handle_);
        case kSuspendCallBack: return status_ = api.tmbSuspendCallBack(handle_);
        case kResumeCallBack: return status_ = api.tmbResumeCallBack(handle_);
        // Sends what put_Header, put_DataLength and put_Data left behind, so those come first. A
        // stored length of 2000 is cut to 1800 here, which keeps the read inside data_.
        case kInsertMessage: {
            // Never more than the bytes held.
            const auto length = static_cast<uint16_t>(
                std::clamp<int32_t>(dataLength_, 0, static_cast<int32_t>(kDataCapacity)));
            return status_ = api.tmbInsertMessage(handle_, header_, data_, length);
        }
        // An unknown command reaches no library function and leaves status_ as it was.
        default: return 0;
    }
}

void TransmitMB2::put_Header(uint32_t header) {
    // Copies bytes in host order, and get_Header reads them back the same way, so the value
    // survives the round trip.
    std::memcpy(header_, &header, 4);
    std::memset(header_ + 4, 0, 3);
}

uint32_t TransmitMB2::get_Header() const {
    uint32_t header = 0;
    std::memcpy(&header, header_, 4);
    return header;
}

wnxStatus TransmitMB2::put_Timeout(uint32_t ms) {
    status_ = currentLinkApi().tmbSetTimeout(handle_, ms);
    // The caller learns of a refusal through status(), as the return value does not show it.
    if (status_ == 0) timeout_ = ms;
    return 0;
}

wnxStatus TransmitMB2::put_Retry(uint16_t retries) {
    status_ = currentLinkApi().tmbSetRetry(handle_, retries);
    if (status_ == 0) retry_ = retries;
    return 0;
}

HRESULT TransmitMB2::put_DataLength(int32_t length) {
    if (length <= 0) {
        kernel::raiseError(E_INVALIDARG, IID_NULL, "DataLength should be greater than zero.");
    }
    // Lengths above 1800 are accepted here and capped where they are used, in put_Data and
    // kInsertMessage.
    dataLength_ = length;
    return S_OK;
}

HRESULT TransmitMB2::put_Data(const uint8_t* bytes, uint32_t size) {
    // put_DataLength has to come first: with the initial length of 0 nothing is copied. With
    // length 10 and size 6, six bytes are copied and the rest of data_ keeps its contents.
    const uint32_t count = std::min({static_cast<uint32_t>(std::max(dataLength_, 0)),
                                     kDataCapacity, size});
    if (count && bytes) std::memcpy(data_, bytes, count);
    return S_OK;
}

wnxStatus TransmitMB2::get_MessageCount(uint16_t* count) {
    return status_ = currentLinkApi().tmbGetMessageCount(handle_, count);
}

int32_t TransmitMB2::txCbFunc(uint32_t mailbox, wnxStatus status, void* userData) {
    auto* holder = static_cast<TransmitMailboxHolder*>(userData);
    if (!holder) return 0;
    try {
        // Stored before the event is set, so a woken transmit reads this message's status.
        holder->completionStatus = status;
        if (status != 0) {
            // These four statuses also get a trace line; every other failure goes through the same
            // steps below without one.
            if (status == 94 || status == 96 || status == 97 || status == 117) {
                traceStep("notification", status);
            }
            LinkApi& api = currentLinkApi();
            // Uses the handle the library passed in, so the callback does not depend on the holder
            // having stored its own yet.
            const auto handle = static_cast<wnxTmbHandle>(mailbox);
            // Each step runs only if the one before it succeeded: the mailbox is disabled before
            // it is emptied, then enabled and emptied once more.
            wnxStatus step = api.tmbDisable(handle);
            if (step != 0) {
                traceStep("tmbDisable", step);
            } else if ((step = api.tmbEmpty(handle)) != 0) {
                traceStep("tmbEmpty", step);
            } else {
                api.tmbEnable(handle);
                if ((step = api.tmbEmpty(handle)) != 0) traceStep("tmbEmpty", step);
            }
        }
    } catch (...) {
        // An exception must not travel into the library that called this function.
        SpoorlogText("TransmitMB2::txCbFunc caught an exception\n");
    }
    // Outside the try block, so the waiting transmit wakes even after an exception. Coming last,
    // it also keeps that transmit from returning while the steps above are still running.
    holder->completion->set();
    return 0;
}

}  // namespace brastle
