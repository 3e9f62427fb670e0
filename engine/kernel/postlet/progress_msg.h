// CProgressMsg: the coclass `progressMsg`. Its counts and progress type live here (a new
// message is a major milestone, 1 of 1); the base properties live in an inner `Msg` made at
// construction with Synchronous 0 and MessageType 8.
#pragma once

#include <atomic>

#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "forwarded_msg.h"

namespace postlet {

class CProgressMsg
    : public com::Object<CProgressMsg, IQzProgressMsg, com::SupportErrorInfo<IQzProgressMsg>> {
  public:
    static constexpr com::ClassInfo classInfo{kernel::CLSID_progressMsg,
                                              "Halvard.ProgressMsg.1",
                                              "Halvard.ProgressMsg",
                                              "Halvard Progress Message",
                                              "Free",
                                              kernel::LIBID_QzLMessage};

    POSTLET_DECLARE_MSG_MEMBERS;
    HRESULT PercentComplete(float* pVal) override;
    HRESULT get_ElementsProcessed(int32_t* value) override;
    HRESULT put_ElementsProcessed(int32_t value) override;
    HRESULT get_TotalNumberOfElements(int32_t* value) override;
    HRESULT put_TotalNumberOfElements(int32_t value) override;
    HRESULT get_ProgressType(MsgProgressTypeEnum* value) override;
    HRESULT put_ProgressType(MsgProgressTypeEnum value) override;

  protected:
    ~CProgressMsg() = default;
    HRESULT finalConstruct();

  private:
    com::Ptr<IQzMsg> inner_;
    std::atomic<int32_t> total_{1};
    std::atomic<int32_t> progressType_{MSGPROG_MAJOR};
    std::atomic<int32_t> processed_{1};
};

}  // namespace postlet
