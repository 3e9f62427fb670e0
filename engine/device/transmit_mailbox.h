// CTransmitMailbox (TransmitMailbox): one transmit mailbox of the data-link library on a link
// the device's mailbox manager attached. Transmit queues one message and waits for the
// library's transmit-complete notification: a queued message is inserted once and answers the
// notification's status, or 98 when none came within the timeout; a refused insert (full
// queue, rejected message, bad length) is tried again after waiting out the timeout, until the
// retry count is used up, and then answers 98.
//
// Transmits of one component run one at a time, so each waits only for its own message's
// notification; a notification that arrives while an insert was refused ends no wait. Waits
// read the process clock (base::clock()).
//
// The library mailbox is made once, by createTMB, and ended by Destroy or the last Release; in
// between the component's state is 0, before and after 0x80040204, which every method but the
// pointer-checking getters answers at once without error information.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "com/object.h"
#include "com/registration.h"
#include "device/brastle_classes.h"
#include "device/mailboxes.h"
#include "kernel/assign_msg_group.h"
#include "kernel/logger.h"
#include "kernel/msg_manager.h"
#include "device/link_api.h"
#include "receive_mailbox.h"
#include "win/sync.h"

namespace brastle {

// The status of a message that was not confirmed in time.
inline constexpr wnxStatus kTransmitNotConfirmed = 98;

struct TransmitMailboxHolder {
    TransmitMailboxHolder();
    ~TransmitMailboxHolder();

    wnxStatus create(LAT_HANDLE link);
    wnxStatus destroy();
    wnxStatus enable(int32_t enable);
    wnxStatus empty();
    wnxStatus messageCount(uint16_t* count);
    wnxStatus setTimeout(int32_t ms);
    wnxStatus setRetry(int16_t retry);
    // `bytes` holds at least `length` bytes (the caller checked).
    wnxStatus transmit(uint32_t headerValue, const uint8_t* bytes, uint16_t length);

    wnxStatus status = 0;
    wnxTmbHandle handle = 0;
    uint8_t header[7] = {};
    std::atomic<int32_t> timeout = 1000;
    std::atomic<int16_t> retry = 3;
    uint16_t dataLength = 0;
    int32_t enabled = 0;
    int32_t created = 0;
    std::shared_ptr<win::Event> completion;
    std::atomic<wnxStatus> completionStatus = 0;
};

class CTransmitMailbox
    : public com::Object<CTransmitMailbox, IQzTransmitMailbox, IQzAssignMsgGroup,
                         com::SupportErrorInfo<IQzTransmitMailbox>> {
  public:
    static constexpr com::ClassInfo classInfo{
        device::CLSID_TransmitMailbox, "Halvard.TransmitMailbox.1", "Halvard.TransmitMailbox",
        "Halvard TransmitMailbox Class", "Both", device::LIBID_QzLWnxBrastleLib};
    using dispatchMap = com::CombinedDispatchOf<com::Marked<0x10000, IQzTransmitMailbox>,
                                                com::Marked<0x20000, IQzAssignMsgGroup>>;

    // Makes the library mailbox on `link` (once) and empties it.
    HRESULT createTMB(LAT_HANDLE link);

    // IQzTransmitMailbox
    HRESULT Destroy() override;
    HRESULT put_Enable(int32_t enable) override;
    HRESULT get_Enable(int32_t* enable) override;
    HRESULT Empty() override;
    HRESULT Transmit(int32_t headerVal, VARIANT vData, int32_t dataLength) override;
    HRESULT get_MessageCount(int32_t* count) override;
    HRESULT get_Timeout(int32_t* milliseconds) override;
    HRESULT put_Timeout(int32_t milliseconds) override;
    HRESULT get_Retry(int16_t* retry) override;
    HRESULT put_Retry(int16_t retry) override;
    // IQzAssignMsgGroup
    HRESULT get_Group(int32_t* group) override;
    HRESULT put_Group(int32_t group) override;

  protected:
    HRESULT finalConstruct();
    void finalRelease();
    ~CTransmitMailbox() = default;

  private:
    HRESULT keepStatus();
    void trace(const char* signature);
    [[noreturn]] void rejectNullOut(const char* function, bool groupGetter);
    template <class Operation>
    HRESULT run(const char* name, const char* signature, Operation&& operation);

    com::Ptr<IQzLog> logger_;
    com::Ptr<IQzMsgFactory> factory_;
    int32_t group_ = -1;
    std::atomic<HRESULT> mailboxState_ = kNoLibraryMailbox;
    int32_t lastStatus_ = 0;
    std::mutex transmitLock_;
    std::unique_ptr<TransmitMailboxHolder> holder_;
};

}  // namespace brastle
