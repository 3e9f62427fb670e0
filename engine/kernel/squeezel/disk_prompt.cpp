/*
 * Builds a request message that carries the disk number, has the message manager process it and
 * maps the response to a VARIANT_BOOL. The parameters and the synchronous flag are set before
 * ProcessMessage, because the response is read as soon as that call returns. Every exception ends
 * here as VARIANT_FALSE.
 */
#include "disk_prompt.h"

#include "com/activation.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "kernel/msg_manager.h"
#include "kernel/msg_params.h"

namespace squeezel {

VARIANT_BOOL askForDisk(int32_t disk) {
    try {
        com::Ptr<IQzMsgFactory> factory = com::create<IQzMsgFactory>("Halvard.MsgManager");
        com::Ptr<IQzRequestMsg> request;
        com::check(factory->CreateRequestMsg(1, NO_GROUP, MSG_ORIG_COMPRESSION, MSGREQ_INFORMATION,
                                             com::Bstr(kDiskPromptText), request.put()));
        com::Ptr<IQzMsgParams> params = com::create<IQzMsgParams>("Halvard.MsgParams");
        com::check(params->AddParameter(com::Bstr(kDiskNumberParameter), com::Variant(disk).get()));
        com::check(request->put_Parameters(params));
        com::check(request->put_Synchronous(1));
        com::Ptr<IQzMsgManager> manager;
        // The manager is asked of the factory object itself, not created separately.
        com::check(factory.query(manager));
        com::check(manager->ProcessMessage(request));
        MsgReturnTypeEnum response = MSGRT_UNSPECIFIED;
        com::check(request->get_Response(&response));
        return response == MSGRT_OK ? VARIANT_TRUE : VARIANT_FALSE;
    } catch (...) {
        return VARIANT_FALSE;
    }
}

}  // namespace squeezel
