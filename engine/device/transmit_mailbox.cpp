// CTransmitMailbox and its library mailbox holder.
#include "transmit_mailbox.h"

#include <cstring>

#include "base/clock.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/safearray.h"
#include "diagnostics.h"
#include "mailbox_support.h"
#include "kernel/error_report.h"
#include "transmit_mb.h"
#include "wnx_status_table.h"

namespace brastle {
namespace {

// Waits for the holder's completion event; true when it was set in time.
bool waitForCompletion(win::Event& event, uint32_t timeoutMs) {
    // The list holds one object, so WAIT_OBJECT_0 can only mean this event; every other answer, a
    // timeout included, comes back as false.
    win::Waitable* objects[] = {&event};
    return win::waitForObjects(objects, false, timeoutMs) == win::WAIT_OBJECT_0;
}

}  // namespace

TransmitMailboxHolder::TransmitMailboxHolder() : completion(win::Event::create(false, false)) {}

TransmitMailboxHolder::~TransmitMailboxHolder() {
    // The library holds this object's address as callback user data, so a mailbox that still
    // exists has to end before the holder's memory goes. After a successful destroy() created is 0
    // and nothing is destroyed twice.
    if (created) currentLinkApi().tmbDestroy(handle);
}

wnxStatus TransmitMailboxHolder::create(LAT_HANDLE link) {
    // A second call makes nothing and repeats the last status, so a handle in use is not
    // overwritten and lost.
    if (created) return status;
    LinkApi& api = currentLinkApi();
    wnxTmbHandle made = 0;
    // txCbFunc casts the user data back to a TransmitMailboxHolder, so the holder must stay at
    // this address for as long as the mailbox exists.
    status = api.tmbCreate(&made, link, &TransmitMB2::txCbFunc, this, kTransmitQueueLength,
                           kTransmitMaximumMessage, kTransmitQueueLength, 1);
    if (status != 0) {
        handle = 0;
        return status;
    }
    handle = made;
    // Set before the mailbox is emptied: if tmbEmpty fails, its status is the answer, yet the
    // mailbox exists and destroy() or the destructor still has to end it.
    created = 1;
    return status = api.tmbEmpty(handle);
}

wnxStatus TransmitMailboxHolder::destroy() {
    if (!created) return status = kNoMailboxStatus;
    status = currentLinkApi().tmbDestroy(handle);
    // Cleared only when the library agreed; after a refusal the handle stays in use and destroy()
    // can be called again.
    if (status == 0) created = 0;
    return status;
}

wnxStatus TransmitMailboxHolder::enable(int32_t enable) {
    if (!created) return status = kNoMailboxStatus;
    LinkApi& api = currentLinkApi();
    status = enable != 0 ? api.tmbEnable(handle) : api.tmbDisable(handle);
    // Records the request as given, not the library's answer: enable(5) asks for an enabled
    // mailbox and get_Enable then returns 5.
    enabled = enable;
    return status;
}

wnxStatus TransmitMailboxHolder::empty() {
    if (!created) return status = kNoMailboxStatus;
    return status = currentLinkApi().tmbEmpty(handle);
}

wnxStatus TransmitMailboxHolder::messageCount(uint16_t* count) {
    if (!created) return status = kNoMailboxStatus;
    return status = currentLinkApi().tmbGetMessageCount(handle, count);
}

wnxStatus TransmitMailboxHolder::setTimeout(int32_t ms) {
    if (!created) return status = kNoMailboxStatus;
    status = currentLinkApi().tmbSetTimeout(handle, static_cast<uint32_t>(ms));
    // Only an accepted value is stored, so after a refusal transmit and get_Timeout go on with the
    // earlier one, 1000 ms at the start.
    if (status == 0) timeout = ms;
    return status;
}

wnxStatus TransmitMailboxHolder::setRetry(int16_t count) {
    if (!created) return status = kNoMailboxStatus;
    status = currentLinkApi().tmbSetRetry(handle, static_cast<uint16_t>(count));
    // A refused count likewise leaves the earlier one, 3 at the start, in force.
    if (status == 0) retry = count;
    return status;
}

// With a retry count of 0 or less nothing is sent and the previous status stands.
wnxStatus TransmitMailboxHolder::transmit(uint32_t headerValue, const uint8_t* bytes,
                                          uint16_t length) {
    if (!created) return status = kNoMailboxStatus;
    // The value fills the first four of the seven header bytes in host byte order, so on a
    // little-endian machine 0x11223344 is stored as 44 33 22 11; the last three are zeroed.
    std::memcpy(header, &headerValue, 4);
    std::memset(header + 4, 0, 3);
    dataLength = length;
    LinkApi& api = currentLinkApi();
    // Computed before the loop, so a timeout changed during the retries does not alter them. A
    // negative timeout counts as 0, since the cast alone would turn -1 into 4294967295.
    const auto waitMs = static_cast<uint32_t>(timeout.load() < 0 ? 0 : timeout.load());
    try {
        // The count limits refused inserts only. With 3 retries and 1000 ms, three refusals sleep
        // 3000 ms in all, the last one included, and answer 98; a message accepted on the second
        // try costs one sleep plus its own wait.
        for (int32_t left = retry; left > 0; --left) {
            // Clears a signal left by an earlier message whose notification came too late. It has
            // to precede the insert: the notification may arrive before tmbInsertMessage returns,
            // and a later reset would erase it.
            completion->reset();
            const wnxStatus inserted = api.tmbInsertMessage(handle, header, bytes, length);
            if (inserted != 0) {
                // A refused message has no notification of its own to wait for: wait out the
                // timeout and try again.
                base::clock().sleepMs(waitMs);
                status = kTransmitNotConfirmed;
                continue;
            }
            // completionStatus is read only after the event, because txCbFunc stores it before
            // signalling. A timeout is not retried: the message is already queued, and a second
            // insert could send it twice.
            status = waitForCompletion(*completion, waitMs) ? completionStatus.load()
                                                            : kTransmitNotConfirmed;
            break;
        }
    } catch (...) {
        status = kTransmitNotConfirmed;
    }
    return status;
}

HRESULT CTransmitMailbox::finalConstruct() {
    holder_ = std::make_unique<TransmitMailboxHolder>();
    // Without the event transmit would have nothing to wait on and txCbFunc nothing to signal, so
    // construction fails here.
    if (!holder_->completion) return kNoLibraryMailbox;
    mailboxState_ = kNoLibraryMailbox;
    const HRESULT hr = createMailboxServices(logger_, factory_);
    if (FAILED(hr)) return hr;
    trace("CTransmitMailbox::FinalConstruct()");
    return S_OK;
}

void CTransmitMailbox::finalRelease() {
    trace("CTransmitMailbox::FinalRelease()");
    // The holder's destructor ends a library mailbox that Destroy has not already ended.
    holder_.reset();
}

void CTransmitMailbox::trace(const char* signature) {
    // logger_ starts out empty and is handed to createMailboxServices in finalConstruct; without a
    // logger the call does nothing.
    if (logger_) {
        logger_->LogTraceMessage(com::Bstr(signature), com::Bstr("TransmitMailbox.cpp"), 0, 0);
    }
}

HRESULT CTransmitMailbox::keepStatus() {
    // Takes the status from the holder, where its operations leave it, which is why callers may
    // ignore what those operations return. It must run right after the operation it reports on.
    lastStatus_ = holder_->status;
    return resultOfStatus(lastStatus_, iidOf<IQzTransmitMailbox>());
}

void CTransmitMailbox::rejectNullOut(const char* function, bool groupGetter) {
    // Does not return, so getters may write through their pointer after the null check without an
    // else branch.
    brastle::rejectNullOut(factory_.get(), logger_.get(), 8, group_, function, "TransmitMailbox.cpp",
                           iidOf<IQzTransmitMailbox>(), groupGetter);
}

template <class Operation>
HRESULT CTransmitMailbox::run(const char* name, const char* signature, Operation&& operation) {
    trace(signature);
    // Tested before the guard, so a component without a mailbox answers at once and the operation
    // does not run. The getters do not use run() because they must check their pointer before this
    // state.
    if (mailboxState_ == kNoLibraryMailbox) return kNoLibraryMailbox;
    return kernel::guardMethod(name, classInfo.clsid, [&] {
        operation(*holder_);
        return keepStatus();
    });
}

HRESULT CTransmitMailbox::createTMB(LAT_HANDLE link) {
    return kernel::guardMethod("CTransmitMailbox::createTMB", classInfo.clsid, [&] {
        trace("HRESULT CTransmitMailbox::createTMB(unsigned long latHandle)");
        holder_->create(link);
        const HRESULT result = keepStatus();
        mailboxState_ = S_OK;
        return result;
    });
}

HRESULT CTransmitMailbox::Destroy() {
    const HRESULT result = run("CTransmitMailbox::Destroy", "STDMETHODIMP CTransmitMailbox::Destroy()",
                               [](TransmitMailboxHolder& h) { h.destroy(); });
    // The state closes only on success; after a failed Destroy the other methods keep working and
    // Destroy can be repeated.
    if (result == S_OK) mailboxState_ = kNoLibraryMailbox;
    return result;
}

HRESULT CTransmitMailbox::put_Enable(int32_t enable) {
    return run("CTransmitMailbox::put_Enable", "STDMETHODIMP CTransmitMailbox::put_Enable(long newVal)",
               [&](TransmitMailboxHolder& h) { h.enable(enable); });
}

HRESULT CTransmitMailbox::Empty() {
    return run("CTransmitMailbox::Empty", "STDMETHODIMP CTransmitMailbox::Empty()",
               [](TransmitMailboxHolder& h) { h.empty(); });
}

HRESULT CTransmitMailbox::put_Timeout(int32_t milliseconds) {
    return run("CTransmitMailbox::put_Timeout",
               "STDMETHODIMP CTransmitMailbox::put_Timeout(long newVal)",
               [&](TransmitMailboxHolder& h) { h.setTimeout(milliseconds); });
}

HRESULT CTransmitMailbox::put_Retry(int16_t retry) {
    return run("CTransmitMailbox::put_Retry", "STDMETHODIMP CTransmitMailbox::put_Retry(short newVal)",
               [&](TransmitMailboxHolder& h) { h.setRetry(retry); });
}

HRESULT CTransmitMailbox::get_Enable(int32_t* enable) {
    return kernel::guardMethod("CTransmitMailbox::get_Enable", classInfo.clsid, [&] {
        trace("STDMETHODIMP CTransmitMailbox::get_Enable(long * pVal)");
        // The pointer is checked before the state, so a null pointer is rejected even when there
        // is no mailbox.
        if (!enable) rejectNullOut("CTransmitMailbox::get_Enable()", false);
        if (mailboxState_ == kNoLibraryMailbox) return kNoLibraryMailbox;
        *enable = holder_->enabled;
        return S_OK;
    });
}

HRESULT CTransmitMailbox::get_MessageCount(int32_t* count) {
    return kernel::guardMethod("CTransmitMailbox::get_MessageCount", classInfo.clsid, [&] {
        trace("STDMETHODIMP CTransmitMailbox::get_MessageCount(long * pVal)");
        if (!count) rejectNullOut("CTransmitMailbox::get_MessageCount()", false);
        if (mailboxState_ == kNoLibraryMailbox) return kNoLibraryMailbox;
        // Starts at 0 so that the client gets a defined number even if the library fails without
        // writing one; the count is handed out whatever the status.
        uint16_t queued = 0;
        holder_->messageCount(&queued);
        const HRESULT result = keepStatus();
        *count = queued;
        return result;
    });
}

HRESULT CTransmitMailbox::get_Timeout(int32_t* milliseconds) {
    return kernel::guardMethod("CTransmitMailbox::get_Timeout", classInfo.clsid, [&] {
        trace("STDMETHODIMP CTransmitMailbox::get_Timeout(long * pVal)");
        if (!milliseconds) rejectNullOut("CTransmitMailbox::get_Timeout()", false);
        // The value comes from the holder without a library call, so no status is kept here.
        if (mailboxState_ == kNoLibraryMailbox) return kNoLibraryMailbox;
        *milliseconds = holder_->timeout;
        return S_OK;
    });
}

HRESULT CTransmitMailbox::get_Retry(int16_t* retry) {
    return kernel::guardMethod("CTransmitMailbox::get_Retry", classInfo.clsid, [&] {
        trace("STDMETHODIMP CTransmitMailbox::get_Retry(short * pVal)");
        if (!retry) rejectNullOut("CTransmitMailbox::get_Retry()", false);
        if (mailboxState_ == kNoLibraryMailbox) return kNoLibraryMailbox;
        *retry = holder_->retry;
        return S_OK;
    });
}

// The data must be a one-dimensional byte array holding at least dataLength bytes: anything
// else would have the library read past the client's data.
HRESULT CTransmitMailbox::Transmit(int32_t headerVal, VARIANT vData, int32_t dataLength) {
    trace("STDMETHODIMP CTransmitMailbox::Transmit(long headerVal, VARIANT vData, long dataLength)");
    if (mailboxState_ == kNoLibraryMailbox) return kNoLibraryMailbox;
    // Held through the whole send and wait: the holder has one event and one completionStatus, and
    // two overlapping transmits could take each other's notification.
    std::lock_guard serial(transmitLock_);
    return kernel::guardMethod("CTransmitMailbox::Transmit", classInfo.clsid, [&] {
        if (vData.vt == VT_EMPTY) {
            kernel::raiseError(E_POINTER, iidOf<IQzTransmitMailbox>(), "Invalid data argument.");
        }
        // The type must match exactly, so a by-reference array (VT_BYREF) is turned away like any
        // other type.
        SAFEARRAY* array = vData.vt == (VT_ARRAY | VT_UI1) ? vData.parray : nullptr;
        // The order matters: rgsabound[0] describes the whole array only when there is one
        // dimension, and the sign is tested before the cast. With 8 elements, lengths 0 to 8 pass
        // and 9 fails. The 0xFFFF limit protects the later cast to 16 bits, which would turn 65536
        // into 0.
        const bool usable = array && SafeArrayGetDim(array) == 1 && dataLength >= 0 &&
                            static_cast<uint32_t>(dataLength) <= array->rgsabound[0].cElements &&
                            dataLength <= 0xFFFF;
        if (!usable) {
            kernel::raiseError(E_INVALIDARG, iidOf<IQzTransmitMailbox>(), "Invalid data argument.");
        }
        void* bytes = nullptr;
        // Locks the array and yields its bytes; each successful call needs its
        // SafeArrayUnaccessData.
        if (FAILED(SafeArrayAccessData(array, &bytes))) {
            kernel::raiseError(E_INVALIDARG, iidOf<IQzTransmitMailbox>(), "Invalid data argument.");
        }
        holder_->transmit(static_cast<uint32_t>(headerVal), static_cast<const uint8_t*>(bytes),
                          static_cast<uint16_t>(dataLength));
        // The array stays locked until transmit has finished with the bytes. Exceptions in its
        // send loop become status 98 there, so they do not skip this unlock.
        SafeArrayUnaccessData(array);
        return keepStatus();
    });
}

HRESULT CTransmitMailbox::get_Group(int32_t* group) {
    return kernel::guardMethod("CTransmitMailbox::get_Group", classInfo.clsid, [&] {
        // No mailbox state is checked: the group belongs to the component, is -1 until set, and
        // can be read before createTMB.
        if (!group) rejectNullOut("CTransmitMailbox::get_Group(long * pVal)", true);
        *group = group_;
        return S_OK;
    });
}

HRESULT CTransmitMailbox::put_Group(int32_t group) {
    group_ = group;
    return S_OK;
}

}  // namespace brastle
