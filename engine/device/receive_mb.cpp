/*
 * Drives one receive mailbox of the data-link library through whichever link API is current at
 * each call. createRMBLocal has to come first, because the commands, filters and message count all
 * act on the handle it stores. The status of each library call is kept as well as returned.
 */
#include "receive_mb.h"

#include <cstring>

namespace brastle {

wnxStatus ReceiveMB::createRMBLocal(LAT_HANDLE link, wnxRmbHandle* slot,
                                    wnxMailboxCallback callback, void* userData) {
    createOptions_ = wnxRmbOptions{1, 0};
    LinkApi& api = currentLinkApi();
    wnxRmbHandle made = 0;
    status_ = api.rmbCreate(&made, link, callback, userData, 256, 9, 1785, &createOptions_);
    if (status_ != 0) {
        handle_ = kNoMailbox;
    } else {
        handle_ = made;
        // A failure here is returned as the status but leaves the handle in place: created() is
        // still true and the mailbox still has to be destroyed.
        status_ = api.rmbEmpty(handle_);
    }
    if (slot) *slot = handle_;
    return status_;
}

wnxStatus ReceiveMB::put_RmbAttribute(int32_t command) {
    LinkApi& api = currentLinkApi();
    switch (command) {
        case kDestroy: return status_ = api.rmbDestroy(handle_);
        case kEmpty: return status_ = api.rmbEmpty(handle_);
        case kModeOff: return status_ = api.rmbSetMode(handle_, WNX_RMB_OFF);
        case kModeOneShot: return status_ = api.rmbSetMode(handle_, WNX_RMB_ONCE);
        case kModeContinuousNew: return status_ = api.rmbSetMode(handle_, WNX_RMB_KEEP_NEWEST);
        case kModeContinuousOld: return status_ = api.rmbSetMode(handle_, WNX_RMB_KEEP_OLDEST);
        // An unknown command reaches no library call and leaves the kept status as it was.
        default: return 0;
    }
}

// The six bytes after the four given stay zero.
wnxStatus ReceiveMB::setFilter(int32_t kind, uint32_t first, uint32_t second) {
    std::memset(filterValue_, 0, sizeof filterValue_);
    std::memset(filterMask_, 0, sizeof filterMask_);
    // The bytes go in host order: on a little-endian machine 0x00EFF900 is stored as 00 F9 EF 00.
    std::memcpy(filterValue_, &first, 4);
    std::memcpy(filterMask_, &second, 4);
    return status_ = currentLinkApi().rmbSetFilter(handle_, kind, kind == 0 ? nullptr : filterValue_,
                                                   kind == 4 ? filterMask_ : nullptr);
}

wnxStatus ReceiveMB::put_OpenFilter() { return setFilter(0, 0, 0); }
wnxStatus ReceiveMB::put_ProprietaryFilter(uint32_t value) { return setFilter(1, value, 0); }
wnxStatus ReceiveMB::put_ConnectMgmtFilter(uint32_t value) { return setFilter(2, value, 0); }
wnxStatus ReceiveMB::put_DataTransportFilter(uint32_t value) { return setFilter(3, value, 0); }
wnxStatus ReceiveMB::put_MaskMatchFilter(uint32_t mask, uint32_t value) {
    // The mask goes first, so for kind 4 filterValue_ holds the mask and filterMask_ the value.
    return setFilter(4, mask, value);
}

wnxStatus ReceiveMB::get_MessageCount(uint16_t* count) {
    return status_ = currentLinkApi().rmbGetMessageCount(handle_, count);
}

}  // namespace brastle
