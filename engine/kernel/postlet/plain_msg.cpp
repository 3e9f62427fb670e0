// The plain message: stored values, handed out as they were put.
#include "plain_msg.h"

#include "method_shape.h"

namespace postlet {

// Backs the base message properties with independently stored values. The macro writes a getter
// and setter for each numeric property and keeps enums as int32_t, casting back on reading, so one
// atomic type serves both. Setters do no range check. The collection and the text use holder types
// instead, because they involve ownership.
#define POSTLET_MSG_NUMBER(Name, field, T)                                             \
    HRESULT CMsg::get_##Name(T* value) {                                               \
        return guardGet("CMsg::get_" #Name, classInfo.clsid, iidOf<IQzMsg>(), value,   \
                        [&] { *value = static_cast<T>(field.load(kRelaxed)); });       \
    }                                                                                  \
    HRESULT CMsg::put_##Name(T value) {                                                \
        return guardCall("CMsg::put_" #Name, classInfo.clsid,                          \
                         [&] { field.store(static_cast<int32_t>(value), kRelaxed); }); \
    }

// The first argument is both pasted into the method names and turned into text for the guard:
// Identifier yields get_Identifier, put_Identifier and the label "CMsg::get_Identifier".
POSTLET_MSG_NUMBER(Identifier, identifier_, int32_t)
POSTLET_MSG_NUMBER(Group, group_, int32_t)
POSTLET_MSG_NUMBER(Originator, originator_, int32_t)
POSTLET_MSG_NUMBER(Synchronous, synchronous_, int32_t)
POSTLET_MSG_NUMBER(MessageType, messageType_, MsgTypeEnum)
POSTLET_MSG_NUMBER(Response, response_, MsgReturnTypeEnum)

#undef POSTLET_MSG_NUMBER

HRESULT CMsg::get_Parameters(IQzMsgParams** value) {
    // The detached reference belongs to the caller, who must release it.
    return guardGet("CMsg::get_Parameters", classInfo.clsid, iidOf<IQzMsg>(), value,
                    [&] { *value = parameters_.get().detach(); });
}

HRESULT CMsg::put_Parameters(IQzMsgParams* value) {
    return guardCall("CMsg::put_Parameters", classInfo.clsid, [&] { parameters_.set(value); });
}

HRESULT CMsg::get_ProgrammerText(BSTR* value) {
    // Each call makes a new BSTR, which the caller must free.
    return guardGet("CMsg::get_ProgrammerText", classInfo.clsid, iidOf<IQzMsg>(), value,
                    [&] { *value = programmerText_.copy(iidOf<IQzMsg>()); });
}

HRESULT CMsg::put_ProgrammerText(BSTR value) {
    return guardCall("CMsg::put_ProgrammerText", classInfo.clsid,
                     [&] { programmerText_.set(value, iidOf<IQzMsg>()); });
}

}  // namespace postlet
