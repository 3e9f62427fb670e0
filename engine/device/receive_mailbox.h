// CReceiveMailbox (ReceiveMailbox): one receive mailbox of the data-link library on a link the
// device's mailbox manager attached. The client chooses a filter and a receive mode; every
// message the library queues is handed to the sinks of _IQzReceiveMailboxEvent as
// ReceiveMailboxMessage(header, data, time stamp), in advise order, on the library's callback
// thread (apartments are not modelled). A sink's failure does not stop the others.
//
// The library mailbox is made once, by createRMB, and ended by Destroy or the last Release; in
// between the component's state is 0, before and after 0x80040204, which every method but the
// pointer-checking getters answers at once without error information.
//
// ReceiveMailboxHolder owns the library mailbox and keeps the client's settings; it is written
// by the COM methods only. The callback reads nothing of it but the handle the library passes.
#pragma once

#include <cstdint>

#include "com/connection_point.h"
#include "com/object.h"
#include "com/registration.h"
#include "device/brastle_classes.h"
#include "device/mailboxes.h"
#include "kernel/assign_msg_group.h"
#include "kernel/logger.h"
#include "kernel/msg_manager.h"
#include "device/link_api.h"

namespace brastle {

inline constexpr HRESULT kNoLibraryMailbox = static_cast<HRESULT>(0x80040204);
// The status of a holder operation without a library mailbox.
inline constexpr wnxStatus kNoMailboxStatus = 76;

struct ReceiveMailboxHolder {
    ~ReceiveMailboxHolder();

    wnxStatus create(LAT_HANDLE link, bool timeStamps, wnxMailboxCallback callback,
                     void* userData);
    wnxStatus destroy();
    wnxStatus empty();
    wnxStatus enable(int32_t enable);
    wnxStatus setReceiveMode(int32_t mode);
    wnxStatus messageCount(uint16_t* count);
    // Filter kinds 0-3 take the value only; kind 4 the mask first, then the value.
    wnxStatus setFilter(int32_t kind, uint32_t first, uint32_t second);

    wnxStatus status = 0;
    uint8_t filterValue[10] = {};
    uint8_t filterMask[10] = {};
    wnxRmbOptions createOptions{};
    wnxRmbHandle handle = 0;
    int32_t enabled = 0;
    int32_t created = 0;
    int32_t receiveMode = BRASTLE_RMB_CONTINUOUS_NEW;
};

class CReceiveMailbox
    : public com::Object<CReceiveMailbox, IQzReceiveMailbox, IQzAssignMsgGroup,
                         com::ConnectionPoints<_IQzReceiveMailboxEvent>,
                         com::SupportErrorInfo<IQzReceiveMailbox>> {
  public:
    static constexpr com::ClassInfo classInfo{
        device::CLSID_ReceiveMailbox, "Halvard.ReceiveMailbox.1", "Halvard.ReceiveMailbox",
        "Halvard ReceiveMailbox Class", "Both", device::LIBID_QzLWnxBrastleLib};
    using dispatchMap = com::CombinedDispatchOf<com::Marked<0x10000, IQzReceiveMailbox>,
                                                com::Marked<0x20000, IQzAssignMsgGroup>>;

    // Makes the library mailbox on `link` (once) and empties it.
    HRESULT createRMB(LAT_HANDLE link, int32_t timeStamps);

    // IQzReceiveMailbox
    HRESULT Destroy() override;
    HRESULT Empty() override;
    HRESULT put_Enable(int32_t enable) override;
    HRESULT get_Enable(int32_t* enable) override;
    HRESULT SetReceiveMode(tagReceiveModeEnum mode) override;
    HRESULT get_MessageCount(int32_t* count) override;
    HRESULT SetOpenFilter() override;
    HRESULT SetProprietaryFilter(uint32_t filter) override;
    HRESULT SetConnectMgmtFilter(uint32_t filter) override;
    HRESULT SetDataTransportFilter(uint32_t filter) override;
    HRESULT SetMaskMatchFilter(uint32_t mask, uint32_t filter) override;
    // IQzAssignMsgGroup
    HRESULT get_Group(int32_t* group) override;
    HRESULT put_Group(int32_t group) override;

  protected:
    HRESULT finalConstruct();
    void finalRelease();
    ~CReceiveMailbox() = default;

  private:
    static int32_t receiveCallback(uint32_t mailbox, wnxStatus status, void* userData);
    void deliverQueued(wnxRmbHandle handle);
    // Keeps the holder's status; raises its HRESULT and text unless it is 0.
    HRESULT keepStatus();
    void trace(const char* signature);
    [[noreturn]] void rejectNullOut(const char* function, bool groupGetter);
    HRESULT filter(const char* name, const char* signature, int32_t kind, uint32_t first,
                   uint32_t second);

    com::Ptr<IQzLog> logger_;
    com::Ptr<IQzMsgFactory> factory_;
    int32_t group_ = -1;
    HRESULT mailboxState_ = kNoLibraryMailbox;
    int32_t lastStatus_ = 0;
    ReceiveMailboxHolder holder_;
};

}  // namespace brastle
