// CMsg: the coclass `Msg`, the plain message and the inner object that carries the base
// properties of every typed message (see kernel/msg.h for the contract seen from outside).
#pragma once

#include <atomic>

#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "kernel/msg.h"
#include "stored_values.h"

namespace postlet {

// Declares a message object that is nothing but stored state: numbers in atomics, a parameter
// collection and a text in holders of their own. No lock spans several properties, so a thread
// reading while another fills the message can see a mix of old and new values. Progress and
// performance messages create an inner message, adjust its defaults during construction and keep
// it for their base properties.
class CMsg : public com::Object<CMsg, IQzMsg, com::SupportErrorInfo<IQzMsg>> {
  public:
    static constexpr com::ClassInfo classInfo{
        kernel::CLSID_Msg, "Halvard.Msg.1", "Halvard.Msg",
        "Halvard Message", "Free",          kernel::LIBID_QzLMessage};

    HRESULT get_Identifier(int32_t* value) override;
    HRESULT put_Identifier(int32_t value) override;
    HRESULT get_Group(int32_t* value) override;
    HRESULT put_Group(int32_t value) override;
    HRESULT get_Originator(int32_t* value) override;
    HRESULT put_Originator(int32_t value) override;
    HRESULT get_Synchronous(int32_t* value) override;
    HRESULT put_Synchronous(int32_t value) override;
    HRESULT get_MessageType(MsgTypeEnum* value) override;
    HRESULT put_MessageType(MsgTypeEnum value) override;
    HRESULT get_Parameters(IQzMsgParams** value) override;
    HRESULT put_Parameters(IQzMsgParams* value) override;
    HRESULT get_ProgrammerText(BSTR* value) override;
    HRESULT put_ProgrammerText(BSTR value) override;
    HRESULT get_Response(MsgReturnTypeEnum* value) override;
    HRESULT put_Response(MsgReturnTypeEnum value) override;

  protected:
    ~CMsg() = default;

  private:
    std::atomic<int32_t> identifier_{UNSPECIFIED_MSG_IDENTIFIER};
    std::atomic<int32_t> group_{NO_GROUP};
    std::atomic<int32_t> originator_{UNSPECIFIED_ORIGINATOR};
    // A plain message starts as synchronous: the receiver record compares this value with 1 and,
    // on a match, makes the sender wait until the message has been handled or dropped. Any other
    // value lets the sender go on at once.
    std::atomic<int32_t> synchronous_{1};
    std::atomic<int32_t> messageType_{MTYPE_USERDEFINED};
    std::atomic<int32_t> response_{MSGRT_UNSPECIFIED};
    StoredRef<IQzMsgParams> parameters_;
    StoredText programmerText_;
};

}  // namespace postlet
