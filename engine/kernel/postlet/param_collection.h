// CMsgParams: the coclass `MsgParams`, the ordered, 1-based collection of a message's
// parameters (see kernel/msg_params.h).
//
// It keeps the very parameter objects it is given. `Add` refuses a parameter whose name is
// empty or equal to the name of one already present; the check and the append are not one
// step, so two threads adding one name at the same time may both succeed (callers fill a
// collection from one thread).
#pragma once

#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "kernel/msg_params.h"
#include "ref_list.h"

namespace postlet {

class CMsgParams
    : public com::Object<CMsgParams, IQzMsgParams, com::SupportErrorInfo<IQzMsgParams>> {
  public:
    static constexpr com::ClassInfo classInfo{kernel::CLSID_MsgParams,
                                              "Halvard.MsgParams.1",
                                              "Halvard.MsgParams",
                                              "Halvard Message Parameter Collection",
                                              "Free",
                                              kernel::LIBID_QzLMessage};

    HRESULT get_Count(int32_t* count) override;
    HRESULT get__NewEnum(IUnknown** enumerator) override;
    HRESULT get_Item(int32_t index, IQzMsgParam** param) override;
    HRESULT Add(IQzMsgParam* param) override;
    HRESULT ParameterByName(BSTR Name, IQzMsgParam** msgParam) override;
    HRESULT AddParameter(BSTR Name, VARIANT Value) override;
    HRESULT RemoveAll() override;

  protected:
    ~CMsgParams() = default;

  private:
    // The first element whose name equals `name`; null when none does. Elements whose name
    // cannot be read are passed over.
    com::Ptr<IQzMsgParam> findByName(BSTR name) const;

    RefList<IQzMsgParam> params_;
};

}  // namespace postlet
