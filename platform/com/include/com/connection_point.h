// Connection points: how an object's clients subscribe sinks to its events.
//
// A class with events lists com::ConnectionPoints<its source interfaces...> as an entry of
// com::Object and fires through it:
//
//   class CBox : public com::Object<CBox, IBox, com::ConnectionPoints<_IBoxEvents>> { ...
//       fire<_IBoxEvents>(DISPID_RECEIVED, int32_t(7), com::Bstr("text"));
//
// Contract
// - One com::ConnectionPoint per source interface, embedded in the object: its AddRef and
//   Release are the container's, its QueryInterface answers IUnknown and IConnectionPoint with
//   itself (E_NOINTERFACE else, E_POINTER for a null out pointer).
// - Advise asks the sink for the source interface and keeps that reference; the cookie is a
//   32-bit id (1, 2, 3 ... never 0, never one in use), not a pointer. A sink without the
//   interface gives CONNECT_E_CANNOTCONNECT and cookie 0; a null sink or cookie pointer
//   E_POINTER. Unadvise of a cookie not in use gives CONNECT_E_NOCONNECTION. The same sink may
//   be advised more than once and then gets each event once per connection.
// - EnumConnections lists the connections in the order they were made (a snapshot);
//   EnumConnectionPoints and FindConnectionPoint cover the listed sources
//   (CONNECT_E_NOCONNECTION for another IID).
// - fire() copies the sinks under the lock and calls each one's IDispatch::Invoke outside it,
//   in connection order (method call, IID_NULL, LOCALE_USER_DEFAULT, the arguments given in
//   source order, no result, no exception information); a sink's failure does not stop the
//   others. Sinks may advise and unadvise from inside their handlers. fire() needs a source
//   interface derived from IDispatch.
// - The sinks' references are released when the connection is undone or the object dies.
#pragma once

#include <array>
#include <mutex>
#include <span>
#include <type_traits>
#include <vector>

#include "com/automation.h"
#include "com/ptr.h"
#include "com/variant.h"

struct IConnectionPointContainer;

struct CONNECTDATA {
    IUnknown* pUnk = nullptr;
    uint32_t dwCookie = 0;
};

struct IEnumConnections : IUnknown {
    virtual HRESULT Next(uint32_t cConnections, CONNECTDATA* rgcd, uint32_t* pcFetched) = 0;
    virtual HRESULT Skip(uint32_t cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** ppEnum) = 0;

  protected:
    ~IEnumConnections() = default;
};
KAVO_DECLARE_IID(IEnumConnections, "B196B287-BAB4-101A-B69C-00AA00341D07");

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
    virtual HRESULT Advise(IUnknown* pUnkSink, uint32_t* pdwCookie) = 0;
    virtual HRESULT Unadvise(uint32_t dwCookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;

  protected:
    ~IConnectionPoint() = default;
};
KAVO_DECLARE_IID(IConnectionPoint, "B196B286-BAB4-101A-B69C-00AA00341D07");

struct IEnumConnectionPoints : IUnknown {
    virtual HRESULT Next(uint32_t cConnections, IConnectionPoint** ppCP, uint32_t* pcFetched) = 0;
    virtual HRESULT Skip(uint32_t cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** ppEnum) = 0;

  protected:
    ~IEnumConnectionPoints() = default;
};
KAVO_DECLARE_IID(IEnumConnectionPoints, "B196B285-BAB4-101A-B69C-00AA00341D07");

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;

  protected:
    ~IConnectionPointContainer() = default;
};
KAVO_DECLARE_IID(IConnectionPointContainer, "B196B284-BAB4-101A-B69C-00AA00341D07");

namespace com {

class ConnectionPoint final : public IConnectionPoint {
  public:
    // `dispatchSource`: the source interface derives from IDispatch (fire() needs it).
    ConnectionPoint(IConnectionPointContainer* container, REFIID source, bool dispatchSource);
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetConnectionInterface(IID* pIID) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
    HRESULT Advise(IUnknown* pUnkSink, uint32_t* pdwCookie) override;
    HRESULT Unadvise(uint32_t dwCookie) override;
    HRESULT EnumConnections(IEnumConnections** ppEnum) override;

    const IID& source() const { return source_; }
    // The connected sinks (as the source interface), in connection order.
    std::vector<Ptr<IUnknown>> sinks() const;
    // The cookies of the connections, in connection order (a snapshot), and the sink of one
    // connection, null once it is undone: for a source that follows its sinks one at a time
    // and must skip one unadvised while it fires.
    std::vector<uint32_t> cookies() const;
    Ptr<IUnknown> sinkOf(uint32_t cookie) const;
    // Invokes `dispid` on every sink; `args` in source order. Returns the number of sinks
    // called.
    uint32_t fire(DISPID dispid, std::span<Variant> args) const;

  private:
    struct Connection {
        uint32_t cookie;
        Ptr<IUnknown> sink;
    };
    IConnectionPointContainer* container_;
    IID source_;
    bool dispatchSource_;
    mutable std::mutex lock_;
    std::vector<Connection> connections_;
    uint32_t lastCookie_ = 0;
};

// The enumerator of connection points over `points` (a snapshot, each AddRef'd).
HRESULT makeEnumConnectionPoints(std::span<IConnectionPoint* const> points,
                                 IEnumConnectionPoints** ppEnum);

// IConnectionPointContainer over one connection point per source interface; an entry of
// com::Object.
template <class... Sources>
class ConnectionPoints : public IConnectionPointContainer {
  public:
    using ImplementedInterface = IConnectionPointContainer;

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override {
        std::array<IConnectionPoint*, sizeof...(Sources)> all;
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = &points_[i];
        return makeEnumConnectionPoints(all, ppEnum);
    }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
        if (!ppCP) return E_POINTER;
        *ppCP = nullptr;
        for (auto& point : points_) {
            if (point.source() == riid) {
                point.AddRef();
                *ppCP = &point;
                return S_OK;
            }
        }
        return CONNECT_E_NOCONNECTION;
    }

    template <class Source>
    ConnectionPoint& connectionPoint() {
        constexpr std::size_t index = indexOf<Source, Sources...>();
        return points_[index];
    }
    // Fires `dispid` on every sink of Source; the arguments in source order, each turned into a
    // com::Variant.
    template <class Source, class... Args>
    uint32_t fire(DISPID dispid, Args&&... args) {
        std::array<Variant, sizeof...(Args)> values{Variant(std::forward<Args>(args))...};
        return connectionPoint<Source>().fire(dispid, values);
    }

  protected:
    ConnectionPoints()
        : points_{
              ConnectionPoint(this, iidOf<Sources>(), std::is_base_of_v<IDispatch, Sources>)...} {}
    ~ConnectionPoints() = default;

  private:
    template <class S, class First, class... Rest>
    static constexpr std::size_t indexOf() {
        if constexpr (std::is_same_v<S, First>)
            return 0;
        else
            return 1 + indexOf<S, Rest...>();
    }
    std::array<ConnectionPoint, sizeof...(Sources)> points_;
};

}  // namespace com
