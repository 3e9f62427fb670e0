// How a typed message answers the base members: every IQzMsg member goes to the inner object
// of the base kind (held as `inner_`) with the same arguments.
//
// - A get checks its out pointer first (E_POINTER, raised with the typed class's own
//   interface), then asks the inner object.
// - A put passes its argument on unchecked.
// - A failure of the inner object is raised with its HRESULT, so the typed method's record
//   joins the chain the inner object started.
// The members are written out by macros in each typed class's source file, so that the records
// name that file and the class ("CRequestMsg::get_Identifier").
#pragma once

#include "com/com_error.h"
#include "kernel/msg.h"
#include "method_shape.h"

// In the class body: the IQzMsg members.
#define POSTLET_DECLARE_MSG_MEMBERS                          \
    HRESULT get_Identifier(int32_t* value) override;         \
    HRESULT put_Identifier(int32_t value) override;          \
    HRESULT get_Group(int32_t* value) override;              \
    HRESULT put_Group(int32_t value) override;               \
    HRESULT get_Originator(int32_t* value) override;         \
    HRESULT put_Originator(int32_t value) override;          \
    HRESULT get_Synchronous(int32_t* value) override;        \
    HRESULT put_Synchronous(int32_t value) override;         \
    HRESULT get_MessageType(MsgTypeEnum* value) override;    \
    HRESULT put_MessageType(MsgTypeEnum value) override;     \
    HRESULT get_Parameters(IQzMsgParams** value) override;   \
    HRESULT put_Parameters(IQzMsgParams* value) override;    \
    HRESULT get_ProgrammerText(BSTR* value) override;        \
    HRESULT put_ProgrammerText(BSTR value) override;         \
    HRESULT get_Response(MsgReturnTypeEnum* value) override; \
    HRESULT put_Response(MsgReturnTypeEnum value) override

#define POSTLET_FORWARD_GET(Class, Own, Name, T)                                              \
    HRESULT Class::get_##Name(T* value) {                                                     \
        return postlet::guardGet(#Class "::get_" #Name, classInfo.clsid, iidOf<Own>(), value, \
                                 [&] { com::check(inner_->get_##Name(value)); });             \
    }

#define POSTLET_FORWARD_PUT(Class, Name, T)                                        \
    HRESULT Class::put_##Name(T value) {                                           \
        return postlet::guardCall(#Class "::put_" #Name, classInfo.clsid,          \
                                  [&] { com::check(inner_->put_##Name(value)); }); \
    }

#define POSTLET_FORWARD_PROPERTY(Class, Own, Name, T) \
    POSTLET_FORWARD_GET(Class, Own, Name, T)          \
    POSTLET_FORWARD_PUT(Class, Name, T)

// In the source file: every IQzMsg member but `Parameters` put, which the class writes itself.
#define POSTLET_FORWARD_MSG_MEMBERS_BUT_PARAMETERS_PUT(Class, Own) \
    POSTLET_FORWARD_PROPERTY(Class, Own, Identifier, int32_t)      \
    POSTLET_FORWARD_PROPERTY(Class, Own, Group, int32_t)           \
    POSTLET_FORWARD_PROPERTY(Class, Own, Originator, int32_t)      \
    POSTLET_FORWARD_PROPERTY(Class, Own, Synchronous, int32_t)     \
    POSTLET_FORWARD_PROPERTY(Class, Own, MessageType, MsgTypeEnum) \
    POSTLET_FORWARD_GET(Class, Own, Parameters, IQzMsgParams*)     \
    POSTLET_FORWARD_PROPERTY(Class, Own, ProgrammerText, BSTR)     \
    POSTLET_FORWARD_PROPERTY(Class, Own, Response, MsgReturnTypeEnum)

// In the source file: every IQzMsg member.
#define POSTLET_FORWARD_MSG_MEMBERS(Class, Own)                \
    POSTLET_FORWARD_MSG_MEMBERS_BUT_PARAMETERS_PUT(Class, Own) \
    POSTLET_FORWARD_PUT(Class, Parameters, IQzMsgParams*)
