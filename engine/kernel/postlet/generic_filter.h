// CFilter: the coclass `filter`, the generic filter that compares a message's identifier,
// group, originator and message type with those of a template message (see
// kernel/msg_filters.h). The typed filters are built on it.
//
// The template's values are copied when it is set; each comparison is switched off while its
// value is -1. All switches are off (every value passes) at creation, but `ShouldSend` fails
// until a template is set.
#pragma once

#include <atomic>

#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "kernel/msg_filters.h"
#include "stored_values.h"

namespace postlet {

class CFilter : public com::Object<CFilter, IQzFilter, com::SupportErrorInfo<IQzFilter>> {
  public:
    static constexpr com::ClassInfo classInfo{kernel::CLSID_filter,
                                              "Halvard.MsgFilter.1",
                                              "Halvard.MsgFilter",
                                              "Halvard Message Filter",
                                              "Free",
                                              kernel::LIBID_QzLMessage};

    HRESULT ShouldSend(IQzMsg* message, int32_t* sendIt) override;
    HRESULT get_Template(IQzMsg** templateMsg) override;
    HRESULT put_Template(IQzMsg* templateMsg) override;

  protected:
    ~CFilter() = default;

  private:
    // One compared property: the template's value and whether any value passes.
    struct Compared {
        std::atomic<int32_t> value{0};
        std::atomic<bool> any{true};
    };

    StoredRef<IQzMsg> template_;
    Compared group_;
    Compared originator_;
    Compared identifier_;
    Compared messageType_;
};

}  // namespace postlet
