// CDiagnosticMsg: the coclass `DiagnosticMsg`. Where and how badly something happened lives
// here; the request type and the base properties live in an inner `requestMsg` made at
// construction (so a diagnostic message made on its own reports MessageType 1 until the
// message factory sets 2). LineNumber and Time read 0 until they are set.
#pragma once

#include <atomic>

#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "forwarded_msg.h"
#include "stored_values.h"

namespace postlet {

class CDiagnosticMsg : public com::Object<CDiagnosticMsg, IQzDiagnosticMsg,
                                          com::SupportErrorInfo<IQzDiagnosticMsg>> {
  public:
    static constexpr com::ClassInfo classInfo{kernel::CLSID_DiagnosticMsg,
                                              "Halvard.DiagnosticMsg.1",
                                              "Halvard.DiagnosticMsg",
                                              "Halvard Diagnostic Message",
                                              "Free",
                                              kernel::LIBID_QzLMessage};

    POSTLET_DECLARE_MSG_MEMBERS;
    HRESULT get_RequestType(MsgRequestTypeEnum* value) override;
    HRESULT put_RequestType(MsgRequestTypeEnum value) override;
    HRESULT get_LineNumber(int32_t* value) override;
    HRESULT put_LineNumber(int32_t value) override;
    HRESULT get_FileName(BSTR* value) override;
    HRESULT put_FileName(BSTR value) override;
    HRESULT get_FunctionSignature(BSTR* value) override;
    HRESULT put_FunctionSignature(BSTR value) override;
    HRESULT get_Time(DATE* value) override;
    HRESULT put_Time(DATE value) override;
    HRESULT get_Severity(MsgSeverityTypeEnum* value) override;
    HRESULT put_Severity(MsgSeverityTypeEnum value) override;

  protected:
    ~CDiagnosticMsg() = default;
    HRESULT finalConstruct();

  private:
    com::Ptr<IQzRequestMsg> inner_;
    std::atomic<int32_t> lineNumber_{0};
    std::atomic<DATE> time_{0.0};
    std::atomic<int32_t> severity_{MSGSEV_INFORMATIONAL};
    StoredText fileName_;
    StoredText functionSignature_;
};

}  // namespace postlet
