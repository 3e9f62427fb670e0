// CMsgParam: the coclass `msgParam`, one named value of a message (see kernel/msg_params.h).
// A new parameter has the allocated empty name and the value VT_BSTR "".
#pragma once

#include <mutex>

#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "com/variant.h"
#include "kernel/msg_params.h"
#include "stored_values.h"

namespace postlet {

class CMsgParam : public com::Object<CMsgParam, IQzMsgParam, com::SupportErrorInfo<IQzMsgParam>> {
  public:
    static constexpr com::ClassInfo classInfo{kernel::CLSID_msgParam,
                                              "Halvard.MsgParam.1",
                                              "Halvard.MsgParam",
                                              "Halvard Message Parameter",
                                              "Free",
                                              kernel::LIBID_QzLMessage};

    HRESULT get_Name(BSTR* name) override;
    HRESULT put_Name(BSTR name) override;
    HRESULT get_Value(VARIANT* value) override;
    HRESULT put_Value(VARIANT value) override;

  protected:
    ~CMsgParam() = default;

  private:
    StoredText name_{com::Bstr(u"")};
    std::mutex valueLock_;
    com::Variant value_{u""};
};

}  // namespace postlet
