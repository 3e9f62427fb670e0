// ReceiveMB: the secured session's own receive mailbox on its link, with the callback its data
// link chooses. Time stamps are always on and messages shorter than 9 bytes are not queued.
// Each operation keeps the library's status as the helper's status and returns it.
#pragma once

#include <cstdint>

#include "device/link_api.h"

namespace brastle {

class ReceiveMB {
  public:
    // The commands of put_RmbAttribute.
    enum Command : int32_t {
        kDestroy = 1,
        kEmpty = 2,
        kModeOff = 3,
        kModeOneShot = 4,
        kModeContinuousNew = 5,
        kModeContinuousOld = 6,
    };

    wnxStatus createRMBLocal(LAT_HANDLE link, wnxRmbHandle* slot, wnxMailboxCallback callback,
                             void* userData);
    wnxStatus put_RmbAttribute(int32_t command);
    wnxStatus put_OpenFilter();
    wnxStatus put_ProprietaryFilter(uint32_t value);
    wnxStatus put_ConnectMgmtFilter(uint32_t value);
    wnxStatus put_DataTransportFilter(uint32_t value);
    wnxStatus put_MaskMatchFilter(uint32_t mask, uint32_t value);
    wnxStatus get_MessageCount(uint16_t* count);
    wnxStatus status() const { return status_; }
    wnxRmbHandle handle() const { return handle_; }
    // Whether createRMBLocal made a mailbox.
    bool created() const { return handle_ != kNoMailbox; }

  private:
    wnxStatus setFilter(int32_t kind, uint32_t first, uint32_t second);

    wnxStatus status_ = 0;
    uint8_t filterValue_[10] = {};
    uint8_t filterMask_[10] = {};
    wnxRmbOptions createOptions_{};
    static constexpr wnxRmbHandle kNoMailbox = 0xFFFF;
    wnxRmbHandle handle_ = kNoMailbox;
};

}  // namespace brastle
