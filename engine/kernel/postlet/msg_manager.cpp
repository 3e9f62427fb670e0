// The message manager's own interface, its connection point container and its dispatch.
#include "msg_manager.h"

#include <array>

#include "kernel/error_report.h"

namespace postlet {

// The point only stores these two references here, so passing them during construction is
// harmless. It uses lock_ for its slot list, and get_Group uses the same mutex for the counter.
CMsgManager::CMsgManager() : point_(this, lock_) {}

HRESULT CMsgManager::get_Group(int32_t* group) {
    return kernel::guardMethod("CMsgManager::get_Group", classInfo.clsid, [&] {
        if (!group)
            kernel::raiseError(E_POINTER, iidOf<IQzMsgManager>(),
                               "The pointer supplied for the return value was empty.");
        std::optional<int32_t> next;
        {
            std::lock_guard guard(lock_);
            // Only the counter step runs under the lock; the error is raised after it is released.
            // Numbers go negative before they run out: 2147483647 is followed by -2147483648, and
            // -2 is the last.
            next = groups_.next();
        }
        if (!next)
            kernel::raiseError(E_FAIL, iidOf<IQzMsgManager>(),
                               "Reached the maximum long value - can not create new group "
                               "numbers any more.");
        *group = *next;
        return S_OK;
    });
}

// Walks a copy of the receiver list, so a receiver may advise or unadvise during delivery. One
// added meanwhile first sees the next message.
HRESULT CMsgManager::ProcessMessage(IQzMsg* message) {
    return kernel::guardMethod("CMsgManager::ProcessMessage", classInfo.clsid, [&] {
        if (!message)
            kernel::raiseError(E_POINTER, iidOf<IQzMsgManager>(), "A message was not specified.");
        // Each record delivers (and, for a synchronous message, waits) without the lock; the
        // first record that fails stops the message for the rest.
        for (const auto& record : point_.snapshot()) record->processMessage(message);
        return S_OK;
    });
}

HRESULT CMsgManager::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
    std::array<IConnectionPoint*, 1> points{&point_};
    return com::makeEnumConnectionPoints(points, ppEnum);
}

HRESULT CMsgManager::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
    if (!ppCP) return E_POINTER;
    *ppCP = nullptr;
    if (riid != iidOf<_IQzMsgReceiverEvent>()) return CONNECT_E_NOCONNECTION;
    // Counts on the manager, so the pointer handed out keeps the manager alive until the client
    // releases it.
    point_.AddRef();
    *ppCP = &point_;
    return S_OK;
}

HRESULT CMsgManager::GetIDsOfNames(REFIID riid, LPOLESTR* names, uint32_t count, LCID lcid,
                                   DISPID* ids) {
    return kernel::guardMethod("CMsgManager::GetIDsOfNames", classInfo.clsid, [&] {
        // The base class does the lookup; this override adds an error record when it fails.
        HRESULT hr = Object::GetIDsOfNames(riid, names, count, lcid, ids);
        if (FAILED(hr))
            kernel::raiseError(hr, iidOf<IQzMsgManager>(), "Requested ID does not exist.");
        return hr;
    });
}

HRESULT CMsgManager::Invoke(DISPID id, REFIID riid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                            VARIANT* result, EXCEPINFO* excepInfo, uint32_t* argErr) {
    return kernel::guardMethod("CMsgManager::Invoke", classInfo.clsid, [&] {
        HRESULT hr = Object::Invoke(id, riid, lcid, flags, params, result, excepInfo, argErr);
        // A member's failure continues its chain; one moved into the exception information
        // is the caller's already.
        if (FAILED(hr) && hr != DISP_E_EXCEPTION) com::check(hr);
        // Returned as it is, so success codes other than S_OK and DISP_E_EXCEPTION both reach the
        // caller.
        return hr;
    });
}

}  // namespace postlet
