// CPerformanceMsg: the coclass `performanceMsg`. Its two figures live here (0 until set); the
// base properties live in an inner `Msg` made at construction with Synchronous 0 and
// MessageType 4. Unlike the other kinds it refuses a null Parameters collection.
#pragma once

#include <atomic>

#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "forwarded_msg.h"

namespace postlet {

class CPerformanceMsg : public com::Object<CPerformanceMsg, IQzPerformanceMsg,
                                           com::SupportErrorInfo<IQzPerformanceMsg>> {
  public:
    static constexpr com::ClassInfo classInfo{kernel::CLSID_performanceMsg,
                                              "Halvard.PerformanceMsg.1",
                                              "Halvard.PerformanceMsg",
                                              "Halvard Performance Message",
                                              "Free",
                                              kernel::LIBID_QzLMessage};

    POSTLET_DECLARE_MSG_MEMBERS;
    HRESULT get_ElementsProcessed(int32_t* value) override;
    HRESULT put_ElementsProcessed(int32_t value) override;
    HRESULT get_ElapsedSeconds(float* value) override;
    HRESULT put_ElapsedSeconds(float value) override;

  protected:
    ~CPerformanceMsg() = default;
    HRESULT finalConstruct();

  private:
    com::Ptr<IQzMsg> inner_;
    std::atomic<int32_t> processed_{0};
    std::atomic<float> elapsedSeconds_{0.0F};
};

}  // namespace postlet
