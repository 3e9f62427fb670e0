// CReceiveMailbox and its library mailbox holder.
#include "receive_mailbox.h"

#include <cstring>

#include "byte_array_variant.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "diagnostics.h"
#include "mailbox_support.h"
#include "kernel/error_report.h"
#include "wnx_status_table.h"

namespace brastle {
namespace {

constexpr uint16_t kQueueLength = 256;
constexpr uint16_t kMaximumMessage = 1785;
// Larger than the biggest message the mailbox queues, so a message always fits.
constexpr size_t kReceiveBuffer = 1800;

}  // namespace

// Does nothing once finalRelease or a successful destroy has cleared the flag, so the handle is
// not destroyed twice.
ReceiveMailboxHolder::~ReceiveMailboxHolder() {
    if (created) currentLinkApi().rmbDestroy(handle);
}

wnxStatus ReceiveMailboxHolder::create(LAT_HANDLE link, bool timeStamps,
                                       wnxMailboxCallback callback, void* userData) {
    // A second create makes no new mailbox and gives back the last stored status.
    if (created) return status;
    createOptions = wnxRmbOptions{timeStamps ? 1u : 0u, 0u};
    LinkApi& api = currentLinkApi();
    wnxRmbHandle made = 0;
    status = api.rmbCreate(&made, link, callback, userData, kQueueLength, 0, kMaximumMessage,
                           &createOptions);
    if (status != 0) {
        handle = 0xFFFF;
        return status;
    }
    handle = made;
    // Set before the mailbox is emptied: if emptying fails, the mailbox still exists and must be
    // destroyed later.
    created = 1;
    status = api.rmbEmpty(handle);
    return status;
}

wnxStatus ReceiveMailboxHolder::destroy() {
    if (!created) return status = kNoMailboxStatus;
    status = currentLinkApi().rmbDestroy(handle);
    // The flag survives a failed destroy, so the handle is kept and finalRelease tries again.
    if (status == 0) created = 0;
    return status;
}

wnxStatus ReceiveMailboxHolder::empty() {
    if (!created) return status = kNoMailboxStatus;
    return status = currentLinkApi().rmbEmpty(handle);
}

wnxStatus ReceiveMailboxHolder::enable(int32_t enable) {
    if (!created) return status = kNoMailboxStatus;
    status = currentLinkApi().rmbSetMode(handle, enable != 0 ? receiveMode : WNX_RMB_OFF);
    // Keeps the caller's own number whatever the library answered; put 5 and get_Enable gives 5.
    enabled = enable;
    return status;
}

wnxStatus ReceiveMailboxHolder::setReceiveMode(int32_t mode) {
    if (!created) return status = kNoMailboxStatus;
    // A mode outside the range is not stored; the mode already held is sent to the library again.
    if (mode >= BRASTLE_RMB_ONE_SHOT && mode <= BRASTLE_RMB_CONTINUOUS_OLD) receiveMode = mode;
    return status = currentLinkApi().rmbSetMode(handle, receiveMode);
}

wnxStatus ReceiveMailboxHolder::messageCount(uint16_t* count) {
    if (!created) return status = kNoMailboxStatus;
    return status = currentLinkApi().rmbGetMessageCount(handle, count);
}

wnxStatus ReceiveMailboxHolder::setFilter(int32_t kind, uint32_t first, uint32_t second) {
    if (!created) return status = kNoMailboxStatus;
    // Clearing first leaves the bytes after the first four at zero. The values are copied in host
    // byte order, so on a little-endian machine 0x00EA0000 becomes 00 00 EA 00.
    std::memset(filterValue, 0, sizeof filterValue);
    std::memset(filterMask, 0, sizeof filterMask);
    std::memcpy(filterValue, &first, 4);
    std::memcpy(filterMask, &second, 4);
    // Kind 0 passes no buffer, kinds 1 to 3 pass the first, and kind 4 passes both. For kind 4 the
    // field names are swapped against their content: filterValue holds the mask and filterMask the
    // value, because SetMaskMatchFilter hands over the mask first.
    const uint8_t* firstBuffer = kind == 0 ? nullptr : filterValue;
    const uint8_t* secondBuffer = kind == 4 ? filterMask : nullptr;
    return status = currentLinkApi().rmbSetFilter(handle, kind, firstBuffer, secondBuffer);
}

HRESULT CReceiveMailbox::finalConstruct() {
    // Until createRMB has run, this state makes the mailbox methods return early without touching
    // the holder.
    mailboxState_ = kNoLibraryMailbox;
    const HRESULT hr = createMailboxServices(logger_, factory_);
    if (FAILED(hr)) return hr;
    trace("CReceiveMailbox::FinalConstruct()");
    return S_OK;
}

void CReceiveMailbox::finalRelease() {
    trace("CReceiveMailbox::FinalRelease()");
    // The mailbox carries a raw pointer to this object as callback data, so it has to go before
    // the object does. Clearing the flag afterwards keeps the holder's destructor from destroying
    // it again.
    if (holder_.created) currentLinkApi().rmbDestroy(holder_.handle);
    holder_.created = 0;
}

void CReceiveMailbox::trace(const char* signature) {
    if (logger_) {
        logger_->LogTraceMessage(com::Bstr(signature), com::Bstr("ReceiveMailbox.cpp"), 0, 0);
    }
}

HRESULT CReceiveMailbox::keepStatus() {
    // The holder's methods leave their outcome in its status field, which is why callers ignore
    // the return values and come here straight after the call.
    lastStatus_ = holder_.status;
    return resultOfStatus(lastStatus_, iidOf<IQzReceiveMailbox>());
}

// Getters write through the pointer right after this call, so it must not return to them when the
// pointer is null.
void CReceiveMailbox::rejectNullOut(const char* function, bool groupGetter) {
    brastle::rejectNullOut(factory_.get(), logger_.get(), 9, group_, function, "ReceiveMailbox.cpp",
                           iidOf<IQzReceiveMailbox>(), groupGetter);
}

HRESULT CReceiveMailbox::createRMB(LAT_HANDLE link, int32_t timeStamps) {
    return kernel::guardMethod("CReceiveMailbox::createRMB", classInfo.clsid, [&] {
        trace("HRESULT CReceiveMailbox::createRMB(unsigned long latHandle, long bEnableTimeStamp)");
        // No reference is taken for the pointer handed to the library; the object must outlive the
        // mailbox.
        holder_.create(link, timeStamps != 0, &CReceiveMailbox::receiveCallback, this);
        const HRESULT result = keepStatus();
        // Set even when creation failed. Later calls then pass the state check, and the holder,
        // with no mailbox created, answers them with kNoMailboxStatus instead.
        mailboxState_ = S_OK;
        return result;
    });
}

HRESULT CReceiveMailbox::Destroy() {
    trace("STDMETHODIMP CReceiveMailbox::Destroy()");
    if (mailboxState_ == kNoLibraryMailbox) return kNoLibraryMailbox;
    return kernel::guardMethod("CReceiveMailbox::Destroy", classInfo.clsid, [&] {
        holder_.destroy();
        const HRESULT result = keepStatus();
        // Set whatever the library answered, so later calls are refused even if the library
        // mailbox could not be destroyed.
        mailboxState_ = kNoLibraryMailbox;
        return result;
    });
}

HRESULT CReceiveMailbox::Empty() {
    trace("STDMETHODIMP CReceiveMailbox::Empty()");
    if (mailboxState_ == kNoLibraryMailbox) return kNoLibraryMailbox;
    return kernel::guardMethod("CReceiveMailbox::Empty", classInfo.clsid, [&] {
        holder_.empty();
        return keepStatus();
    });
}

HRESULT CReceiveMailbox::put_Enable(int32_t enable) {
    trace("STDMETHODIMP CReceiveMailbox::put_Enable(long newVal)");
    if (mailboxState_ == kNoLibraryMailbox) return kNoLibraryMailbox;
    return kernel::guardMethod("CReceiveMailbox::put_Enable", classInfo.clsid, [&] {
        holder_.enable(enable);
        return keepStatus();
    });
}

HRESULT CReceiveMailbox::get_Enable(int32_t* enable) {
    return kernel::guardMethod("CReceiveMailbox::get_Enable", classInfo.clsid, [&] {
        trace("STDMETHODIMP CReceiveMailbox::get_Enable(long * pVal)");
        // The pointer is checked before the state, so a null pointer is reported as such even when
        // there is no mailbox.
        if (!enable) rejectNullOut("CReceiveMailbox::get_Enable()", false);
        if (mailboxState_ == kNoLibraryMailbox) return kNoLibraryMailbox;
        *enable = holder_.enabled;
        return S_OK;
    });
}

HRESULT CReceiveMailbox::SetReceiveMode(tagReceiveModeEnum mode) {
    trace("STDMETHODIMP CReceiveMailbox::SetReceiveMode(ReceiveModeEnum rcvMode)");
    if (mailboxState_ == kNoLibraryMailbox) return kNoLibraryMailbox;
    return kernel::guardMethod("CReceiveMailbox::SetReceiveMode", classInfo.clsid, [&] {
        holder_.setReceiveMode(mode);
        return keepStatus();
    });
}

HRESULT CReceiveMailbox::get_MessageCount(int32_t* count) {
    return kernel::guardMethod("CReceiveMailbox::get_MessageCount", classInfo.clsid, [&] {
        trace("STDMETHODIMP CReceiveMailbox::get_MessageCount(long * pVal)");
        if (!count) rejectNullOut("CReceiveMailbox::get_MessageCount()", false);
        if (mailboxState_ == kNoLibraryMailbox) return kNoLibraryMailbox;
        // Starts at 0 because the holder leaves it untouched when it has no mailbox; the caller
        // then gets a count of 0 beside the status result.
        uint16_t queued = 0;
        holder_.messageCount(&queued);
        const HRESULT result = keepStatus();
        *count = queued;
        return result;
    });
}

// Common path of the five filter methods, which differ only in the kind and the values passed.
// Unused values are given as 0, and the holder passes no buffer for them.
HRESULT CReceiveMailbox::filter(const char* name, const char* signature, int32_t kind,
                                uint32_t first, uint32_t second) {
    trace(signature);
    if (mailboxState_ == kNoLibraryMailbox) return kNoLibraryMailbox;
    return kernel::guardMethod(name, classInfo.clsid, [&] {
        holder_.setFilter(kind, first, second);
        return keepStatus();
    });
}

HRESULT CReceiveMailbox::SetOpenFilter() {
    return filter("CReceiveMailbox::SetOpenFilter", "STDMETHODIMP CReceiveMailbox::SetOpenFilter()",
                  0, 0, 0);
}

HRESULT CReceiveMailbox::SetProprietaryFilter(uint32_t value) {
    return filter("CReceiveMailbox::SetProprietaryFilter",
                  "STDMETHODIMP CReceiveMailbox::SetProprietaryFilter(unsigned long rmbFilter)", 1,
                  value, 0);
}

HRESULT CReceiveMailbox::SetConnectMgmtFilter(uint32_t value) {
    return filter("CReceiveMailbox::SetConnectMgmtFilter",
                  "STDMETHODIMP CReceiveMailbox::SetConnectMgmtFilter(unsigned long rmbFilter)", 2,
                  value, 0);
}

HRESULT CReceiveMailbox::SetDataTransportFilter(uint32_t value) {
    return filter("CReceiveMailbox::SetDataTransportFilter",
                  "STDMETHODIMP CReceiveMailbox::SetDataTransportFilter(unsigned long rmbFilter)",
                  3, value, 0);
}

// The library takes the mask as its first filter buffer and the value as its second.
HRESULT CReceiveMailbox::SetMaskMatchFilter(uint32_t mask, uint32_t value) {
    return filter("CReceiveMailbox::SetMaskMatchFilter",
                  "STDMETHODIMP CReceiveMailbox::SetMaskMatchFilter(unsigned long rmbMask, "
                  "unsigned long rmbFilter)",
                  4, mask, value);
}

HRESULT CReceiveMailbox::get_Group(int32_t* group) {
    return kernel::guardMethod("CReceiveMailbox::get_Group", classInfo.clsid, [&] {
        if (!group) rejectNullOut("CReceiveMailbox::get_Group()", true);
        *group = group_;
        return S_OK;
    });
}

// Works without a library mailbox and accepts any number. The stored group also goes into the
// report for a null output pointer.
HRESULT CReceiveMailbox::put_Group(int32_t group) {
    group_ = group;
    return S_OK;
}

// The user data is the object that createRMB registered. The status argument is ignored, as
// deliverQueued asks the library itself.
int32_t CReceiveMailbox::receiveCallback(uint32_t mailbox, wnxStatus, void* userData) {
    static_cast<CReceiveMailbox*>(userData)->deliverQueued(static_cast<wnxRmbHandle>(mailbox));
    return 0;
}

// Hands out the messages queued when the call began, oldest first; a failing library call ends
// the round and empties the mailbox.
void CReceiveMailbox::deliverQueued(wnxRmbHandle handle) {
    LinkApi& api = currentLinkApi();
    uint16_t count = 0;
    wnxStatus status = api.rmbGetMessageCount(handle, &count);
    if (status == 0 && count == 0) return;
    uint8_t frame[7];
    uint8_t data[kReceiveBuffer];
    while (status == 0 && count != 0) {
        uint16_t length = 0;
        uint32_t timeStamp = 0;
        // Cleared for each message, so no header bytes carry over from the one before. The data
        // buffer is not cleared, since only the bytes within the reported length are used.
        std::memset(frame, 0, sizeof frame);
        status = api.rmbGetMessage(handle, frame, data, &length, &timeStamp);
        if (status == 0) {
            com::Variant header;
            com::Variant payload;
            // Sinks receive only the first four of the seven header bytes.
            BytesToVariant(frame, 4, header.out());
            // The reported length is capped at the buffer size: 2000 would be read as 1800.
            BytesToVariant(data, length < kReceiveBuffer ? length : kReceiveBuffer,
                           payload.out());
            fire<_IQzReceiveMailboxEvent>(device::DISPID_ReceiveMailboxMessage, header, payload,
                                          timeStamp);
        }
        --count;
    }
    if (status != 0) api.rmbEmpty(handle);
}

}  // namespace brastle
