// CMsgManager: the coclass `MsgManager`, one object per process (see kernel/msg_manager.h).
//
// It holds the group counter and the connection point with its receiver records under one
// lock; the lock is held only to advance the counter or to copy or change the receiver list,
// never while a record delivers, so a receiver may post or take group numbers from inside its
// handlers. The factories take no lock: each call works on objects of its own.
#pragma once

#include <mutex>

#include "com/connection_point.h"
#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "group_counter.h"
#include "kernel/msg_manager.h"
#include "msg_connection_point.h"

namespace postlet {

class CMsgManager
    : public com::Object<CMsgManager, IQzMsgManager, IQzMsgFactory, IQzFilterFactory,
                         IConnectionPointContainer, com::SupportErrorInfo<IQzMsgManager>> {
  public:
    static constexpr com::ClassInfo classInfo{kernel::CLSID_MsgManager,
                                              "Halvard.MsgManager.1",
                                              "Halvard.MsgManager",
                                              "Halvard Message Manager",
                                              "Free",
                                              kernel::LIBID_QzLMessage};
    using dispatchMap = com::CombinedDispatchOf<com::Marked<0x10000, IQzMsgManager>,
                                                com::Marked<0x20000, IQzMsgFactory>,
                                                com::Marked<0x30000, IQzFilterFactory>>;

    CMsgManager();

    // IQzMsgManager
    HRESULT ProcessMessage(IQzMsg* message) override;
    HRESULT get_Group(int32_t* group) override;

    // IQzMsgFactory (msg_factory.cpp)
    HRESULT CreateProgressMsg(int32_t identifier, int32_t group, int32_t originator,
                              MsgProgressTypeEnum progressType, IQzProgressMsg** msg) override;
    HRESULT CreatePerformanceMsg(int32_t identifier, int32_t group, int32_t originator,
                                 int32_t elementsProcessed, float elapsedSeconds,
                                 IQzPerformanceMsg** msg) override;
    HRESULT CreateRequestMsg(int32_t identifier, int32_t group, int32_t originator,
                             MsgRequestTypeEnum requestType, BSTR programmerText,
                             IQzRequestMsg** msg) override;
    HRESULT CreateDiagnosticMsg(int32_t identifier, int32_t group, int32_t originator,
                                MsgRequestTypeEnum requestType, BSTR programmerText, BSTR fileName,
                                int32_t lineNumber, BSTR functionSignature,
                                MsgSeverityTypeEnum severity, IQzDiagnosticMsg** msg) override;

    // IQzFilterFactory (filter_factory.cpp)
    HRESULT CreateMsgFilter(int32_t identifier, int32_t originator, MsgTypeEnum messageType,
                            int32_t group, IQzFilter** filter) override;
    HRESULT CreateRequestMsgFilter(int32_t identifier, int32_t originator, int32_t group,
                                   MsgRequestTypeEnum requestType, IQzFilter** filter) override;
    HRESULT CreateDiagnosticMsgFilter(int32_t identifier, int32_t originator, int32_t group,
                                      MsgRequestTypeEnum requestType, MsgSeverityTypeEnum severity,
                                      IQzFilter** filter) override;
    HRESULT CreateProgressMsgFilter(int32_t identifier, int32_t originator, int32_t group,
                                    MsgProgressTypeEnum progressType, IQzFilter** filter) override;

    // IConnectionPointContainer: the one point, for _IQzMsgReceiverEvent.
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

    // IDispatch: the combined dispatch, with the manager's error records.
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, uint32_t count, LCID lcid,
                          DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, uint32_t* argErr) override;

  protected:
    ~CMsgManager() = default;

  private:
    std::mutex lock_;  // the counter and the receiver list
    GroupCounter groups_;
    MsgConnectionPoint point_;
};

// Puts the base properties in their order: Identifier, MessageType, Group, Originator,
// ProgrammerText, Response -1. A failing put is thrown with one more record.
void fillInBaseMsg(IQzMsg* msg, int32_t identifier, MsgTypeEnum type, int32_t group,
                   int32_t originator, BSTR programmerText);

}  // namespace postlet
