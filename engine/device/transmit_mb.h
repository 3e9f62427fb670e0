// TransmitMB2: the secured session's own transmit mailbox on its link, with the callback its
// data link chooses; a plain helper holding one message of at most 1800 bytes. Each command
// keeps the library's status and returns it. Also home of txCbFunc, the transmit-complete
// callback of the TransmitMailbox component.
#pragma once

#include <cstdint>
#include <vector>

#include "com/hresult.h"
#include "device/link_api.h"

namespace brastle {

// The library transmit mailboxes of the component and of the secured session alike: 32 queued
// messages of at most 1785 bytes.
inline constexpr uint16_t kTransmitQueueLength = 32;
inline constexpr uint16_t kTransmitMaximumMessage = 1785;

struct TransmitMailboxHolder;

class TransmitMB2 {
  public:
    // The commands of put_TmbAttribute.
    enum Command : int32_t {
        kDestroy = 1,
        kEnable = 2,
        kDisable = 3,
        kEmpty = 4,
        kSuspendCallBack = 5,
        kResumeCallBack = 6,
        kInsertMessage = 7,
    };
    static constexpr uint32_t kDataCapacity = 1800;

    wnxStatus CreateTBMLocal(LAT_HANDLE link, wnxTmbHandle* slot, wnxMailboxCallback callback,
                             void* userData);
    wnxStatus put_TmbAttribute(int32_t command);
    void put_Header(uint32_t header);
    uint32_t get_Header() const;
    // The library's answer decides whether the value is kept; the result is always 0.
    wnxStatus put_Timeout(uint32_t ms);
    wnxStatus put_Retry(uint16_t retries);
    uint32_t get_Timeout() const { return timeout_; }
    uint16_t get_Retry() const { return retry_; }
    // 0 or less raises E_INVALIDARG "DataLength should be greater than zero.".
    HRESULT put_DataLength(int32_t length);
    int32_t get_DataLength() const { return dataLength_; }
    // Copies the first min(data length, 1800, size) bytes.
    HRESULT put_Data(const uint8_t* bytes, uint32_t size);
    wnxStatus get_MessageCount(uint16_t* count);
    wnxStatus status() const { return status_; }
    wnxTmbHandle handle() const { return handle_; }
    // Whether CreateTBMLocal made a mailbox (the library's handles are never 0).
    bool created() const { return handle_ != 0; }

    // The component's transmit-complete callback (user data: its holder): keeps the status,
    // after a failure empties the mailbox and leaves it enabled, and signals the holder's
    // completion event in every case.
    static int32_t txCbFunc(uint32_t mailbox, wnxStatus status, void* userData);

  private:
    wnxStatus status_ = 0;
    wnxTmbHandle handle_ = 0;
    uint8_t header_[7] = {};
    uint32_t timeout_ = 0;
    uint16_t retry_ = 0;
    int32_t dataLength_ = 0;
    uint8_t data_[kDataCapacity] = {};
};

}  // namespace brastle
