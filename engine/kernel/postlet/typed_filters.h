// The typed filters `RequestFilter`, `DiagnosticFilter` and `ProgressFilter`: each wraps one
// inner filter that makes the comparisons beneath it and adds one comparison of its own, a
// property of a typed message interface (see kernel/msg_filters.h).
//
//   class              inner filter      own comparison          taken from a template of type
//   CRequestFilter     filter            requestType             1 or 2
//   CDiagnosticFilter  RequestFilter     severity                2
//   CProgressFilter    filter            progressType            8
//
// The own comparison is switched off (any value passes) at creation, whenever a new template
// is being set, and when the template's value is -1 or the template lacks the interface. When
// on, it holds back a message that lacks the interface or whose value differs (equality of the
// 32-bit values). The request and progress filters refuse a null template or message
// themselves; the diagnostic filter leaves that to its inner request filter, so its chain
// starts there (and its severity comparison is already switched off when the template is
// refused).
#pragma once

#include <atomic>
#include <source_location>

#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "kernel/error_report.h"
#include "kernel/msg_filters.h"

namespace postlet {

template <class Traits>
class TypedFilter
    : public com::Object<TypedFilter<Traits>, IQzFilter, com::SupportErrorInfo<IQzFilter>> {
  public:
    static constexpr com::ClassInfo classInfo = Traits::classInfo;

    HRESULT ShouldSend(IQzMsg* message, int32_t* sendIt) override;
    HRESULT get_Template(IQzMsg** templateMsg) override;
    HRESULT put_Template(IQzMsg* templateMsg) override;

  protected:
    ~TypedFilter() = default;
    HRESULT finalConstruct();

  private:
    // A method's catch site, placed in the class's own source file.
    static kernel::CatchSite site(const char* method) { return {method, Traits::where}; }
    // Reads the own property of a message that has the typed interface; false when it has not.
    static bool readOwn(IQzMsg* message, int32_t& value);

    com::Ptr<IQzFilter> inner_;
    std::atomic<int32_t> value_{0};
    std::atomic<bool> any_{true};
};

struct RequestFilterTraits {
    static constexpr com::ClassInfo classInfo{kernel::CLSID_RequestFilter,
                                              "Halvard.RequestFilter.1",
                                              "Halvard.RequestFilter",
                                              "Halvard Request Filter",
                                              "Free",
                                              kernel::LIBID_QzLMessage};
    static constexpr const char* shouldSend = "CRequestFilter::ShouldSend";
    static constexpr const char* getTemplate = "CRequestFilter::get_Template";
    static constexpr const char* putTemplate = "CRequestFilter::put_Template";
    static constexpr bool checksArguments = true;
    static bool takesFrom(MsgTypeEnum type) {
        return type == MTYPE_REQUEST || type == MTYPE_DIAGNOSTIC;
    }
    using Typed = IQzRequestMsg;
    using Value = MsgRequestTypeEnum;
    static constexpr auto get = &IQzRequestMsg::get_RequestType;
    static com::Ptr<IQzFilter> makeInner();
    static const std::source_location where;
};

struct DiagnosticFilterTraits {
    static constexpr com::ClassInfo classInfo{kernel::CLSID_DiagnosticFilter,
                                              "Halvard.DiagnosticFilter.1",
                                              "Halvard.DiagnosticFilter",
                                              "Halvard Diagnostic Filter",
                                              "Free",
                                              kernel::LIBID_QzLMessage};
    static constexpr const char* shouldSend = "CDiagnosticFilter::ShouldSend";
    static constexpr const char* getTemplate = "CDiagnosticFilter::get_Template";
    static constexpr const char* putTemplate = "CDiagnosticFilter::put_Template";
    static constexpr bool checksArguments = false;
    static bool takesFrom(MsgTypeEnum type) { return type == MTYPE_DIAGNOSTIC; }
    using Typed = IQzDiagnosticMsg;
    using Value = MsgSeverityTypeEnum;
    static constexpr auto get = &IQzDiagnosticMsg::get_Severity;
    static com::Ptr<IQzFilter> makeInner();
    static const std::source_location where;
};

struct ProgressFilterTraits {
    static constexpr com::ClassInfo classInfo{kernel::CLSID_ProgressFilter,
                                              "Halvard.ProgressFilter.1",
                                              "Halvard.ProgressFilter",
                                              "Halvard Progress Filter",
                                              "Free",
                                              kernel::LIBID_QzLMessage};
    static constexpr const char* shouldSend = "CProgressFilter::ShouldSend";
    static constexpr const char* getTemplate = "CProgressFilter::get_Template";
    static constexpr const char* putTemplate = "CProgressFilter::put_Template";
    static constexpr bool checksArguments = true;
    static bool takesFrom(MsgTypeEnum type) { return type == MTYPE_PROGRESS; }
    using Typed = IQzProgressMsg;
    using Value = MsgProgressTypeEnum;
    static constexpr auto get = &IQzProgressMsg::get_ProgressType;
    static com::Ptr<IQzFilter> makeInner();
    static const std::source_location where;
};

// Each is instantiated in its own source file (request_filter.cpp ...).
extern template class TypedFilter<RequestFilterTraits>;
extern template class TypedFilter<DiagnosticFilterTraits>;
extern template class TypedFilter<ProgressFilterTraits>;

using CRequestFilter = TypedFilter<RequestFilterTraits>;
using CDiagnosticFilter = TypedFilter<DiagnosticFilterTraits>;
using CProgressFilter = TypedFilter<ProgressFilterTraits>;

}  // namespace postlet
