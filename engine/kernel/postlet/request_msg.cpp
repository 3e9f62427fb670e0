// The request message: its request type, and the base members forwarded to the inner Msg.
#include "request_msg.h"

#include "make_objects.h"

namespace postlet {

HRESULT CRequestMsg::finalConstruct() {
    try {
        inner_ = newMsg();
        // The type is set through the inner message's own setter, so the forwarded base members
        // see a request message from the start.
        com::check(inner_->put_MessageType(MTYPE_REQUEST));
    } catch (const com::ComError& error) {
        // A failed setup keeps no inner message, so none survives with its type unset.
        inner_.reset();
        return error.report();
    }
    return S_OK;
}

POSTLET_FORWARD_MSG_MEMBERS(CRequestMsg, IQzRequestMsg)

HRESULT CRequestMsg::get_RequestType(MsgRequestTypeEnum* value) {
    return guardGet(
        "CRequestMsg::get_RequestType", classInfo.clsid, iidOf<IQzRequestMsg>(), value,
        [&] { *value = MsgRequestTypeEnum(requestType_.load(std::memory_order_relaxed)); });
}

HRESULT CRequestMsg::put_RequestType(MsgRequestTypeEnum value) {
    // The number is stored without a range check and reads back as given.
    return guardCall("CRequestMsg::put_RequestType", classInfo.clsid,
                     [&] { requestType_.store(value, std::memory_order_relaxed); });
}

}  // namespace postlet
