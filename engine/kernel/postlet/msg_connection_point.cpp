// The manager's connection point: advise, unadvise and the snapshot enumerator.
#include "msg_connection_point.h"

#include <algorithm>

#include "com/object.h"
#include "kernel/error_report.h"
#include "kernel/msg_manager.h"
#include "method_shape.h"

// The name the connection point's error records carry.
#define KAVO_MSG_CP_METHOD(name)                                    \
    "MsgConnectionPointImpl<class CMsgManager,&struct _GUID const " \
    "DIID__IQzMsgReceiverEvent>::" name

namespace postlet {
namespace {

// One entry of an enumerator's snapshot. It owns a reference to the sink, so the entry stays
// usable after the sink is unadvised.
struct Connection {
    com::Ptr<IUnknown> sink;
    uint32_t cookie = 0;
};

// A snapshot of the connections with its own position.
class CEnumConnections : public com::Object<CEnumConnections, IEnumConnections> {
  public:
    // Must run before the object is handed out. `position` may not exceed the item count, because
    // Skip subtracts it from the size without a check.
    void init(std::vector<Connection> items, std::size_t position) {
        items_ = std::move(items);
        position_ = position;
    }

    HRESULT Next(uint32_t count, CONNECTDATA* out, uint32_t* fetched) override {
        // `fetched` may be null only for a count of 0 or 1, where S_OK or S_FALSE already tells
        // the caller how many entries came back.
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        uint32_t done = 0;
        for (; done < count && position_ < items_.size(); ++done, ++position_) {
            const Connection& item = items_[position_];
            out[done].pUnk = item.sink.get();
            // The caller gets a reference of its own to release; the snapshot keeps its own for
            // later calls and clones.
            out[done].pUnk->AddRef();
            out[done].dwCookie = item.cookie;
        }
        if (fetched) *fetched = done;
        // Asking for 3 with 2 left fills two entries, sets `fetched` to 2 and returns S_FALSE.
        return done == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(uint32_t count) override {
        // position_ never passes the end, so this unsigned subtraction cannot wrap. Skip(5) with 2
        // left stops at the end and returns S_FALSE.
        std::size_t left = items_.size() - position_;
        position_ += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumConnections** out) override {
        if (!out) return E_POINTER;
        com::Ptr<CEnumConnections> copy = com::make<CEnumConnections>();
        // The clone starts at the current position, not at the beginning, and from then on moves
        // independently.
        copy->init(items_, position_);
        *out = static_cast<IEnumConnections*>(copy.detach());
        return S_OK;
    }

  protected:
    ~CEnumConnections() = default;

  private:
    std::vector<Connection> items_;
    std::size_t position_ = 0;
};

}  // namespace

MsgConnectionPoint::MsgConnectionPoint(IConnectionPointContainer* container, std::mutex& lock)
    : container_(container), lock_(lock) {}

HRESULT MsgConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
    return kernel::guardMethod(
        KAVO_MSG_CP_METHOD("_LocCPQueryInterface"), kernel::CLSID_MsgManager, [&] {
            if (!ppv) kernel::raiseError(E_POINTER, iidOf<IQzMsgManager>(), "%s", kNullOutText);
            *ppv = nullptr;
            // The manager's other interfaces are not answered here; a client gets to them through
            // GetConnectionPointContainer. An unknown interface is returned as a plain result,
            // with `*ppv` already null.
            if (riid != iidOf<IUnknown>() && riid != iidOf<IConnectionPoint>())
                return E_NOINTERFACE;
            *ppv = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
        });
}

// The point has no count of its own: a client that holds only the point keeps the whole manager
// alive. That is also why container_ is a raw pointer, since a counted one would keep the manager
// from ever reaching zero.
ULONG MsgConnectionPoint::AddRef() {
    return container_->AddRef();
}

ULONG MsgConnectionPoint::Release() {
    return container_->Release();
}

HRESULT MsgConnectionPoint::GetConnectionInterface(IID* pIID) {
    return kernel::guardMethod(
        KAVO_MSG_CP_METHOD("GetConnectionInterface"), kernel::CLSID_MsgManager, [&] {
            if (!pIID) kernel::raiseError(E_POINTER, iidOf<IQzMsgManager>(), "%s", kNullOutText);
            *pIID = iidOf<_IQzMsgReceiverEvent>();
            return S_OK;
        });
}

HRESULT MsgConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
    return kernel::guardMethod(
        KAVO_MSG_CP_METHOD("GetConnectionPointContainer"), kernel::CLSID_MsgManager, [&] {
            if (!ppCPC) kernel::raiseError(E_POINTER, iidOf<IQzMsgManager>(), "%s", kNullOutText);
            container_->AddRef();
            *ppCPC = container_;
            return S_OK;
        });
}

// Two records of one sink share a cookie, so a cookie names a sink rather than a slot. With A
// holding 1 and B holding 2, advising A again returns 1 and leaves lastCookie_ at 2.
uint32_t MsgConnectionPoint::cookieFor(const void* identity) {
    for (const auto& slot : slots_)
        if (slot && slot->identity() == identity) return slot->cookie();
    auto inUse = [&](uint32_t cookie) {
        return std::any_of(slots_.begin(), slots_.end(),
                           [&](const auto& slot) { return slot && slot->cookie() == cookie; });
    };
    // After 0xFFFFFFFF the counter wraps to 0, which is skipped, and so is a number that a filled
    // slot still holds from before the wrap.
    do {
        ++lastCookie_;
    } while (lastCookie_ == 0 || inUse(lastCookie_));
    return lastCookie_;
}

HRESULT MsgConnectionPoint::Advise(IUnknown* pUnkSink, uint32_t* pdwCookie) {
    return kernel::guardMethod(KAVO_MSG_CP_METHOD("Advise"), kernel::CLSID_MsgManager, [&] {
        if (!pUnkSink || !pdwCookie)
            kernel::raiseError(E_POINTER, iidOf<IQzMsgManager>(),
                               "No connection point interface found.");
        com::Ptr<_IQzMsgReceiverEvent> events;
        // The sink is queried before the lock is taken, so its code may call back into the manager
        // without deadlock.
        HRESULT hr = pUnkSink->QueryInterface(iidOf<_IQzMsgReceiverEvent>(), events.putVoid());
        if (FAILED(hr) || !events) {
            *pdwCookie = 0;
            // A sink that reports success but gives no pointer counts as lacking the interface.
            // Other failures reach the caller unchanged.
            return hr == E_NOINTERFACE || SUCCEEDED(hr) ? CONNECT_E_CANNOTCONNECT : hr;
        }
        IDispatch* receiver = events.get();
        // One lock spans choosing the cookie and filling the slot; otherwise two concurrent calls
        // could pick the same new number for different sinks.
        std::lock_guard guard(lock_);
        auto record = std::make_shared<CReceiverData>(receiver, cookieFor(receiver));
        auto empty = std::find(slots_.begin(), slots_.end(), nullptr);
        if (empty != slots_.end())
            *empty = record;
        else
            slots_.push_back(record);
        *pdwCookie = record->cookie();
        return S_OK;
    });
}

HRESULT MsgConnectionPoint::Unadvise(uint32_t dwCookie) {
    return kernel::guardMethod(KAVO_MSG_CP_METHOD("Unadvise"), kernel::CLSID_MsgManager, [&] {
        std::shared_ptr<CReceiverData> record;
        {
            std::lock_guard guard(lock_);
            // Only the first match goes, so a sink advised twice needs two Unadvise calls with the
            // same cookie.
            auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const auto& filled) {
                return filled && filled->cookie() == dwCookie && filled->receiver();
            });
            if (slot == slots_.end()) return CONNECT_E_NOCONNECTION;
            // Moving the record out keeps it alive past the lock for the final release below. A
            // ProcessMessage call in progress may share it still, through its own snapshot.
            record = std::move(*slot);
            *slot = nullptr;
            record->destroy();
        }
        record->setReceiver(nullptr);  // the receiver's last release runs outside every lock
        return S_OK;
    });
}

HRESULT MsgConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
    return kernel::guardMethod(
        KAVO_MSG_CP_METHOD("EnumConnections"), kernel::CLSID_MsgManager, [&] {
            if (!ppEnum)
                kernel::raiseError(E_POINTER, iidOf<IQzMsgManager>(),
                                   "No ptr provided to the "
                                   "IEnumConnections to return to the "
                                   "caller.");
            std::vector<Connection> items;
            {
                std::lock_guard guard(lock_);
                for (const auto& slot : slots_) {
                    if (!slot) continue;
                    com::Ptr<IDispatch> sink = slot->receiver();
                    // A record whose receiver is already gone is left out. The entry takes its own
                    // reference, which lets the local one go at the end of the pass.
                    if (sink) items.push_back({com::Ptr<IUnknown>(sink.get()), slot->cookie()});
                }
            }
            // The enumerator is made after the lock is released, and later Advise or Unadvise
            // calls do not change what it lists.
            com::Ptr<CEnumConnections> made = com::make<CEnumConnections>();
            made->init(std::move(items), 0);
            *ppEnum = static_cast<IEnumConnections*>(made.detach());
            return S_OK;
        });
}

// Shared ownership lets the caller use the records without the lock, even if Unadvise empties
// their slots meanwhile.
std::vector<std::shared_ptr<CReceiverData>> MsgConnectionPoint::snapshot() const {
    std::vector<std::shared_ptr<CReceiverData>> out;
    std::lock_guard guard(lock_);
    // Counts empty slots too, so it is an upper bound and push_back does not reallocate.
    out.reserve(slots_.size());
    for (const auto& slot : slots_)
        if (slot) out.push_back(slot);
    return out;
}

}  // namespace postlet
