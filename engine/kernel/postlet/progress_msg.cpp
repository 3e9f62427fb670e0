// The progress message: counts, progress type and the percentage; the base members forwarded
// to the inner Msg.
#include "progress_msg.h"

#include <limits>

#include "make_objects.h"
#include "stored_values.h"

namespace postlet {
namespace {

// processed x 100 / total in double precision, rounded to float. A total of 0 gives what IEEE
// division gives, written out so that no division by zero is evaluated.
float percentOf(int32_t processed, int32_t total) {
    if (total == 0) {
        // For example, 0 of 0 gives NaN, 5 of 0 gives plus infinity and -5 of 0 gives minus
        // infinity.
        if (processed == 0) return std::numeric_limits<float>::quiet_NaN();
        return processed > 0 ? std::numeric_limits<float>::infinity()
                             : -std::numeric_limits<float>::infinity();
    }
    // Widening before the multiplication avoids int32_t overflow: 30,000,000 of 60,000,000 passes
    // through 3,000,000,000 and gives 50. The result is not clamped, so 3 of 2 gives 150.
    return static_cast<float>(double(processed) * 100.0 / double(total));
}

}  // namespace

HRESULT CProgressMsg::finalConstruct() {
    try {
        inner_ = newMsg();
        // Replaces the inner message's default of 1, so a sender is not held until the receiver
        // has handled the progress report.
        com::check(inner_->put_Synchronous(0));
        com::check(inner_->put_MessageType(MTYPE_PROGRESS));
    } catch (const com::ComError& error) {
        inner_.reset();
        return error.report();
    }
    return S_OK;
}

POSTLET_FORWARD_MSG_MEMBERS(CProgressMsg, IQzProgressMsg)

HRESULT CProgressMsg::PercentComplete(float* pVal) {
    return guardGet("CProgressMsg::PercentComplete", classInfo.clsid, iidOf<IQzProgressMsg>(), pVal,
                    [&] {
                        // Read once, so that the test and the division use the same total even if
                        // another thread changes it in between.
                        const int32_t total = total_.load(kRelaxed);
                        // Must come before percentOf, which would answer a zero total with NaN or
                        // an infinity. Only the incremental type is refused with E_ABORT; other
                        // types with a total of 0 do get those values.
                        if (total == 0 && progressType_.load(kRelaxed) == MSGPROG_INCREMENTAL)
                            kernel::raiseError(E_ABORT, iidOf<IQzProgressMsg>(),
                                               "ProgressMsg Configuration error; progressType is "
                                               "incremental & the total # elements 0 - "
                                               "programming error.");
                        *pVal = percentOf(processed_.load(kRelaxed), total);
                    });
}

HRESULT CProgressMsg::get_ElementsProcessed(int32_t* value) {
    return guardGet("CProgressMsg::get_ElementsProcessed", classInfo.clsid, iidOf<IQzProgressMsg>(),
                    value, [&] { *value = processed_.load(kRelaxed); });
}

HRESULT CProgressMsg::put_ElementsProcessed(int32_t value) {
    return guardCall("CProgressMsg::put_ElementsProcessed", classInfo.clsid,
                     [&] { processed_.store(value, kRelaxed); });
}

HRESULT CProgressMsg::get_TotalNumberOfElements(int32_t* value) {
    return guardGet("CProgressMsg::get_TotalNumberOfElements", classInfo.clsid,
                    iidOf<IQzProgressMsg>(), value, [&] { *value = total_.load(kRelaxed); });
}

HRESULT CProgressMsg::put_TotalNumberOfElements(int32_t value) {
    return guardCall("CProgressMsg::put_TotalNumberOfElements", classInfo.clsid,
                     [&] { total_.store(value, kRelaxed); });
}

HRESULT CProgressMsg::get_ProgressType(MsgProgressTypeEnum* value) {
    return guardGet("CProgressMsg::get_ProgressType", classInfo.clsid, iidOf<IQzProgressMsg>(),
                    value, [&] { *value = MsgProgressTypeEnum(progressType_.load(kRelaxed)); });
}

HRESULT CProgressMsg::put_ProgressType(MsgProgressTypeEnum value) {
    return guardCall("CProgressMsg::put_ProgressType", classInfo.clsid, [&] {
        progressType_.store(value, kRelaxed);
        // A milestone always counts as complete.
        if (value == MSGPROG_MAJOR || value == MSGPROG_MINOR) {
            // Overwrites counts put earlier, so callers set the type first and the counts after
            // it. With 50 of 200 stored, putting MSGPROG_MAJOR leaves 1 of 1, which is 100
            // percent. Other types leave the counts alone, so a new message switched to
            // incremental still reads 1 of 1 until new counts are put.
            total_.store(1, kRelaxed);
            processed_.store(1, kRelaxed);
        }
    });
}

}  // namespace postlet
