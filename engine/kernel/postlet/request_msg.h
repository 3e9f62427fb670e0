// CRequestMsg: the coclass `requestMsg`. Its own request type (32 at creation) lives here; the
// base properties live in an inner `Msg` made at construction with MessageType 1.
#pragma once

#include <atomic>

#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "forwarded_msg.h"

namespace postlet {

class CRequestMsg
    : public com::Object<CRequestMsg, IQzRequestMsg, com::SupportErrorInfo<IQzRequestMsg>> {
  public:
    static constexpr com::ClassInfo classInfo{kernel::CLSID_requestMsg,
                                              "Halvard.RequestMsg.1",
                                              "Halvard.RequestMsg",
                                              "Halvard Request Message",
                                              "Free",
                                              kernel::LIBID_QzLMessage};

    POSTLET_DECLARE_MSG_MEMBERS;
    HRESULT get_RequestType(MsgRequestTypeEnum* value) override;
    HRESULT put_RequestType(MsgRequestTypeEnum value) override;

  protected:
    ~CRequestMsg() = default;
    HRESULT finalConstruct();

  private:
    com::Ptr<IQzMsg> inner_;
    std::atomic<int32_t> requestType_{MSGREQ_INFORMATION};
};

}  // namespace postlet
