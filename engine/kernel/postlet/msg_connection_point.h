// The message manager's one connection point, for _IQzMsgReceiverEvent: the list of receiver
// records that ProcessMessage walks.
//
// Contract
// - The list is ordered slots, each empty or holding one record; it never shrinks: Unadvise
//   empties a slot, Advise fills the first empty slot or appends one. So advising A and B,
//   unadvising A and advising C lists C before B.
// - Advise asks the sink for _IQzMsgReceiverEvent (CONNECT_E_CANNOTCONNECT and cookie 0 when it
//   has none) and starts nothing: filters and thread come with the first message.
// - Cookies are 32-bit ids, never pointers: a sink already advised gets its cookie again,
//   another sink a new id (never 0). Unadvise destroys the first record of the cookie (without
//   waiting for its thread) or answers CONNECT_E_NOCONNECTION.
// - The list is guarded by the manager's lock, which is held while a record's lock is taken
//   (Unadvise, EnumConnections) and never taken under a record's lock.
// - AddRef and Release are the manager's.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "com/connection_point.h"
#include "receiver_data.h"

namespace postlet {

class MsgConnectionPoint final : public IConnectionPoint {
  public:
    // `container` owns this point and lives as long; `lock` is the manager's lock.
    MsgConnectionPoint(IConnectionPointContainer* container, std::mutex& lock);
    MsgConnectionPoint(const MsgConnectionPoint&) = delete;
    MsgConnectionPoint& operator=(const MsgConnectionPoint&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetConnectionInterface(IID* pIID) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
    HRESULT Advise(IUnknown* pUnkSink, uint32_t* pdwCookie) override;
    HRESULT Unadvise(uint32_t dwCookie) override;
    HRESULT EnumConnections(IEnumConnections** ppEnum) override;

    // The filled slots' records, in list order (each shared with the caller).
    std::vector<std::shared_ptr<CReceiverData>> snapshot() const;

  private:
    uint32_t cookieFor(const void* identity);  // the manager's lock held

    IConnectionPointContainer* container_;
    std::mutex& lock_;
    std::vector<std::shared_ptr<CReceiverData>> slots_;
    uint32_t lastCookie_ = 0;
};

}  // namespace postlet
