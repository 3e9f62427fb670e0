// Making the library's objects directly, each handed out as its default interface.
#include "make_objects.h"

#include "com/object.h"
#include "library_classes.h"

namespace postlet {
namespace {

template <class C, class I>
com::Ptr<I> makeAs() {
    // A smart pointer holds the new object from the start, so an exception on the way out cannot
    // leak it.
    return com::Ptr<I>(com::make<C>());
}

}  // namespace

com::Ptr<IQzMsgParam> newMsgParam() {
    return makeAs<CMsgParam, IQzMsgParam>();
}
com::Ptr<IQzMsgParams> newMsgParams() {
    return makeAs<CMsgParams, IQzMsgParams>();
}
com::Ptr<IQzMsg> newMsg() {
    return makeAs<CMsg, IQzMsg>();
}
// The typed interface lets the message factory go on to typed setters such as put_RequestType with
// the same pointer.
com::Ptr<IQzRequestMsg> newRequestMsg() {
    return makeAs<CRequestMsg, IQzRequestMsg>();
}
com::Ptr<IQzDiagnosticMsg> newDiagnosticMsg() {
    return makeAs<CDiagnosticMsg, IQzDiagnosticMsg>();
}
com::Ptr<IQzProgressMsg> newProgressMsg() {
    return makeAs<CProgressMsg, IQzProgressMsg>();
}
com::Ptr<IQzPerformanceMsg> newPerformanceMsg() {
    return makeAs<CPerformanceMsg, IQzPerformanceMsg>();
}
com::Ptr<IQzFilter> newFilter() {
    return makeAs<CFilter, IQzFilter>();
}
// Typed filters come out as plain IQzFilter.
com::Ptr<IQzFilter> newRequestFilter() {
    return makeAs<CRequestFilter, IQzFilter>();
}
com::Ptr<IQzFilter> newDiagnosticFilter() {
    return makeAs<CDiagnosticFilter, IQzFilter>();
}
com::Ptr<IQzFilter> newProgressFilter() {
    return makeAs<CProgressFilter, IQzFilter>();
}
com::Ptr<IQzFilters> newFilters() {
    return makeAs<CFilters, IQzFilters>();
}

}  // namespace postlet
