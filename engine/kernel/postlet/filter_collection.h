// CFilters: the coclass `filters`, the ordered, 1-based list of filters a receiver fills (see
// kernel/msg_filters.h). Any object that offers IQzFilter is accepted, the same one twice too.
//
// The list has a lock of its own, so a receiver that adds filters while the manager reads them
// from a posting thread does not break it; what such a reader sees is the list before or after
// the change.
#pragma once

#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "kernel/msg_filters.h"
#include "ref_list.h"

namespace postlet {

class CFilters : public com::Object<CFilters, IQzFilters, com::SupportErrorInfo<IQzFilters>> {
  public:
    static constexpr com::ClassInfo classInfo{kernel::CLSID_filters,
                                              "Halvard.MsgFilters.1",
                                              "Halvard.MsgFilters",
                                              "Halvard Message Filters",
                                              "Free",
                                              kernel::LIBID_QzLMessage};

    HRESULT Add(IQzFilter* filter) override;
    HRESULT Clear() override;
    HRESULT get_Count(int32_t* count) override;
    HRESULT get__NewEnum(IUnknown** enumerator) override;
    HRESULT get_Item(int32_t index, IQzFilter** filter) override;

  protected:
    ~CFilters() = default;

  private:
    RefList<IQzFilter> filters_;
};

}  // namespace postlet
