// A new Mfp request object of device control by ProgID; when none can be made, `failedText`
// is raised (E_FAIL) against the service's interface.
#pragma once

#include "com/activation.h"
#include "com/ptr.h"
#include "kernel/error_report.h"
#include "transfer/yorl_ids.h"

namespace transfer {

template <class Request>
com::Ptr<Request> createMfpRequest(const char* progId, const char* failedText) {
    com::Ptr<Request> request;
    if (FAILED(com::createInstance(progId, request)) || !request)
        kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", failedText);
    return request;
}

}  // namespace transfer
