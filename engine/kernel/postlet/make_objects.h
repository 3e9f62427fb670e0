// Making the library's objects from inside the library: how a typed message makes its inner
// message, a typed filter its inner filter, a collection its parameters, and the message
// manager its messages, templates, filters and filter collections.
//
// Each function makes a new object directly (not through the registry), runs its construction
// (a typed object makes and sets up its inner object there) and hands out the object's default
// interface. A failure is thrown as com::ComError with the creation's HRESULT.
#pragma once

#include "com/ptr.h"
#include "kernel/msg.h"
#include "kernel/msg_filters.h"
#include "kernel/msg_params.h"

namespace postlet {

com::Ptr<IQzMsgParam> newMsgParam();
com::Ptr<IQzMsgParams> newMsgParams();

com::Ptr<IQzMsg> newMsg();
com::Ptr<IQzRequestMsg> newRequestMsg();
com::Ptr<IQzDiagnosticMsg> newDiagnosticMsg();
com::Ptr<IQzProgressMsg> newProgressMsg();
com::Ptr<IQzPerformanceMsg> newPerformanceMsg();

com::Ptr<IQzFilter> newFilter();
com::Ptr<IQzFilter> newRequestFilter();
com::Ptr<IQzFilter> newDiagnosticFilter();
com::Ptr<IQzFilter> newProgressFilter();
com::Ptr<IQzFilters> newFilters();

}  // namespace postlet
