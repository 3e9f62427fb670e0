// The performance message: its two figures; the base members forwarded to the inner Msg.
#include "performance_msg.h"

#include "make_objects.h"
#include "stored_values.h"

namespace postlet {

// Implements a message that reports how many elements were handled and how long that took.
// Construction makes a plain inner message and fixes its kind, and that object must exist before
// any base property is used, since those calls go through it. The two figures stay in this object
// as atomics and never reach the inner message.
HRESULT CPerformanceMsg::finalConstruct() {
    try {
        inner_ = newMsg();
        com::check(inner_->put_Synchronous(0));
        com::check(inner_->put_MessageType(MTYPE_PERFORMANCE));
    } catch (const com::ComError& error) {
        // A partly configured inner message is released before the error is reported as an
        // HRESULT.
        inner_.reset();
        return error.report();
    }
    return S_OK;
}

POSTLET_FORWARD_MSG_MEMBERS_BUT_PARAMETERS_PUT(CPerformanceMsg, IQzPerformanceMsg)

HRESULT CPerformanceMsg::put_Parameters(IQzMsgParams* value) {
    return guardCall("CPerformanceMsg::put_Parameters", classInfo.clsid, [&] {
        // CMsg::put_Parameters has no null test of its own, so the refusal has to come before the
        // call is passed on.
        if (!value)
            kernel::raiseError(E_POINTER, iidOf<IQzPerformanceMsg>(),
                               "The pointer supplied for the return value was empty.");
        com::check(inner_->put_Parameters(value));
    });
}

HRESULT CPerformanceMsg::get_ElementsProcessed(int32_t* value) {
    return guardGet("CPerformanceMsg::get_ElementsProcessed", classInfo.clsid,
                    iidOf<IQzPerformanceMsg>(), value, [&] { *value = processed_.load(kRelaxed); });
}

HRESULT CPerformanceMsg::put_ElementsProcessed(int32_t value) {
    return guardCall("CPerformanceMsg::put_ElementsProcessed", classInfo.clsid,
                     [&] { processed_.store(value, kRelaxed); });
}

HRESULT CPerformanceMsg::get_ElapsedSeconds(float* value) {
    return guardGet("CPerformanceMsg::get_ElapsedSeconds", classInfo.clsid,
                    iidOf<IQzPerformanceMsg>(), value,
                    [&] { *value = elapsedSeconds_.load(kRelaxed); });
}

HRESULT CPerformanceMsg::put_ElapsedSeconds(float value) {
    // Count and time are stored separately, so a reader on another thread can see a new count
    // beside the old time.
    return guardCall("CPerformanceMsg::put_ElapsedSeconds", classInfo.clsid,
                     [&] { elapsedSeconds_.store(value, kRelaxed); });
}

}  // namespace postlet
