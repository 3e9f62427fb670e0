// The entry points of libpostlet: the table of its classes, each registered under its ProgID
// and made anew at every creation. A class joins the library by one line here.
#include "com/module.h"

#include "library_classes.h"

KAVO_COM_MODULE(com::creatable<postlet::CMsgParam>(), com::creatable<postlet::CMsgParams>(),
                com::creatable<postlet::CMsg>(), com::creatable<postlet::CRequestMsg>(),
                com::creatable<postlet::CDiagnosticMsg>(), com::creatable<postlet::CProgressMsg>(),
                com::creatable<postlet::CPerformanceMsg>(), com::creatable<postlet::CFilter>(),
                com::creatable<postlet::CFilters>(), com::creatable<postlet::CRequestFilter>(),
                com::creatable<postlet::CDiagnosticFilter>(),
                com::creatable<postlet::CProgressFilter>(), com::singleton<postlet::CMsgManager>());
