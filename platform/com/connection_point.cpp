// Connection points: the sink list of one source interface, its enumerators and event firing.
#include "com/connection_point.h"

#include "enum_snapshot.h"

namespace com {
namespace {

// Keeps the sinks registered for one source interface and calls them when an event fires. Advise
// stores a sink under a cookie, Unadvise removes it by that cookie, and fire walks the list; lock_
// guards the list and the last cookie. QueryInterface and event calls into sinks are made outside
// the lock, so a sink may advise or unadvise from inside an event. Enumerators work on a snapshot
// taken when they are made. The point has no reference count of its own and shares that of its
// container.
struct KeptConnection {
    Ptr<IUnknown> sink;
    uint32_t cookie;
};

struct ConnectionItems {
    using Interface = IEnumConnections;
    using Out = CONNECTDATA;
    using Kept = KeptConnection;
    static HRESULT copyOut(const KeptConnection& item, CONNECTDATA& out) {
        out.pUnk = item.sink.get();
        // The receiver of the CONNECTDATA owns this reference and must release it; the enumerator
        // keeps its own.
        if (out.pUnk) out.pUnk->AddRef();
        out.dwCookie = item.cookie;
        return S_OK;
    }
};

struct PointItems {
    using Interface = IEnumConnectionPoints;
    using Out = IConnectionPoint*;
    using Kept = Ptr<IConnectionPoint>;
    static HRESULT copyOut(const Ptr<IConnectionPoint>& item, IConnectionPoint*& out) {
        out = item.get();
        out->AddRef();
        return S_OK;
    }
};

}  // namespace

HRESULT makeEnumConnectionPoints(std::span<IConnectionPoint* const> points,
                                 IEnumConnectionPoints** ppEnum) {
    std::vector<Ptr<IConnectionPoint>> kept(points.begin(), points.end());
    return detail::SnapshotEnum<PointItems>::make(std::move(kept), ppEnum);
}

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* container, REFIID source,
                                 bool dispatchSource)
    : container_(container), source_(source), dispatchSource_(dispatchSource) {}

ConnectionPoint::~ConnectionPoint() = default;

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == iidOf<IUnknown>() || riid == iidOf<IConnectionPoint>()) {
        *ppv = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG ConnectionPoint::AddRef() {
    // Counting on the container means that a client holding only the point keeps the whole source
    // object alive. The pointer back is not counted by the constructor, so the two form no
    // reference cycle.
    return container_->AddRef();
}
ULONG ConnectionPoint::Release() {
    return container_->Release();
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* pIID) {
    if (!pIID) return E_POINTER;
    *pIID = source_;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
    if (!ppCPC) return E_POINTER;
    container_->AddRef();
    *ppCPC = container_;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* pUnkSink, uint32_t* pdwCookie) {
    if (!pUnkSink || !pdwCookie) return E_POINTER;
    *pdwCookie = 0;
    void* asked = nullptr;
    // Asking for source_ itself shows that the sink implements it and yields the pointer that fire
    // casts later. This runs the sink's code, so it comes before the lock is taken.
    HRESULT hr = pUnkSink->QueryInterface(source_, &asked);
    if (FAILED(hr)) return hr == E_NOINTERFACE ? CONNECT_E_CANNOTCONNECT : hr;
    // The source interface derives from IUnknown alone, so its pointer is an IUnknown one.
    auto sink = Ptr<IUnknown>::adopt(static_cast<IUnknown*>(asked));
    std::lock_guard guard(lock_);
    auto inUse = [&](uint32_t cookie) {
        for (const auto& connection : connections_)
            if (connection.cookie == cookie) return true;
        return false;
    };
    // Zero is never handed out, as it is what *pdwCookie holds when the sink is refused. After
    // 0xFFFFFFFF the counter wraps to 0, steps on to 1, and then passes over cookies still in use.
    uint32_t cookie = lastCookie_;
    do {
        ++cookie;
    } while (cookie == 0 || inUse(cookie));
    lastCookie_ = cookie;
    connections_.push_back({cookie, std::move(sink)});
    *pdwCookie = cookie;
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(uint32_t dwCookie) {
    Ptr<IUnknown> released;  // released outside the lock: the sink may call back
    {
        std::lock_guard guard(lock_);
        for (auto it = connections_.begin(); it != connections_.end(); ++it) {
            if (it->cookie != dwCookie) continue;
            // Moved out so that erase drops an empty Ptr; the reference itself goes when
            // `released` is destroyed, after the guard.
            released = std::move(it->sink);
            connections_.erase(it);
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
    if (!ppEnum) return E_POINTER;
    std::vector<KeptConnection> kept;
    {
        std::lock_guard guard(lock_);
        for (const auto& connection : connections_)
            kept.push_back({connection.sink, connection.cookie});
    }
    return detail::SnapshotEnum<ConnectionItems>::make(std::move(kept), ppEnum);
}

// Each returned Ptr holds its own reference, so a sink that is unadvised during an event stays
// alive until this copy is gone.
std::vector<Ptr<IUnknown>> ConnectionPoint::sinks() const {
    std::lock_guard guard(lock_);
    std::vector<Ptr<IUnknown>> result;
    result.reserve(connections_.size());
    for (const auto& connection : connections_) result.push_back(connection.sink);
    return result;
}

std::vector<uint32_t> ConnectionPoint::cookies() const {
    std::lock_guard guard(lock_);
    std::vector<uint32_t> result;
    result.reserve(connections_.size());
    for (const auto& connection : connections_) result.push_back(connection.cookie);
    return result;
}

Ptr<IUnknown> ConnectionPoint::sinkOf(uint32_t cookie) const {
    std::lock_guard guard(lock_);
    for (const auto& connection : connections_)
        if (connection.cookie == cookie) return connection.sink;
    return {};
}

uint32_t ConnectionPoint::fire(DISPID dispid, std::span<Variant> args) const {
    // Sinks of a source that is not dispatch-based have no Invoke, and the cast below would be
    // invalid for them.
    if (!dispatchSource_) return 0;
    std::vector<VARIANT> reversed(args.size());
    // IDispatch takes its arguments last first: (a, b, c) is passed as c, b, a. The entries are
    // not made with VariantCopy and are not cleared here, so `args` keeps ownership of its strings
    // and objects.
    for (std::size_t i = 0; i < args.size(); ++i) reversed[args.size() - 1 - i] = *args[i].ptr();
    uint32_t called = 0;
    for (const auto& sink : sinks()) {
        // A dispatch-based source pointer is an IDispatch pointer.
        auto* target = static_cast<IDispatch*>(sink.get());
        DISPPARAMS params{reversed.data(), nullptr, uint32_t(reversed.size()), 0};
        Variant result;
        // The HRESULT is dropped: a failing sink does not stop the others and still counts in the
        // number returned.
        target->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                       result.ptr(), nullptr, nullptr);
        ++called;
    }
    return called;
}

}  // namespace com
