// The generic filter: values taken from the template, compared in a fixed order.
#include "generic_filter.h"

#include "method_shape.h"

namespace postlet {

HRESULT CFilter::put_Template(IQzMsg* templateMsg) {
    return guardCall("CFilter::put_Template", classInfo.clsid, [&] {
        if (!templateMsg)
            kernel::raiseError(E_POINTER, iidOf<IQzFilter>(),
                               "The pointer supplied for the message filter was empty.");
        template_.set(templateMsg);
        // Read in this order; a failing read leaves the values read before it and the
        // switches as they were.
        Compared* const fields[] = {&group_, &originator_, &identifier_, &messageType_};
        int32_t value = 0;
        com::check(templateMsg->get_Group(&value));
        group_.value.store(value, kRelaxed);
        com::check(templateMsg->get_Originator(&value));
        originator_.value.store(value, kRelaxed);
        com::check(templateMsg->get_Identifier(&value));
        identifier_.value.store(value, kRelaxed);
        MsgTypeEnum type = MTYPE_ALL;
        com::check(templateMsg->get_MessageType(&type));
        messageType_.value.store(type, kRelaxed);
        for (Compared* field : fields)
            field->any.store(field->value.load(kRelaxed) == -1, kRelaxed);
    });
}

HRESULT CFilter::get_Template(IQzMsg** templateMsg) {
    return guardGet("CFilter::get_Template", classInfo.clsid, iidOf<IQzFilter>(), templateMsg,
                    [&] { *templateMsg = template_.get().detach(); });
}

HRESULT CFilter::ShouldSend(IQzMsg* message, int32_t* sendIt) {
    return guardCall("CFilter::ShouldSend", classInfo.clsid, [&] {
        if (!sendIt)
            kernel::raiseError(E_POINTER, iidOf<IQzFilter>(),
                               "The pointer supplied for the return value was empty.");
        if (!message)
            kernel::raiseError(E_POINTER, iidOf<IQzFilter>(), "The message pointer was empty.");
        if (!template_.get())
            kernel::raiseError(E_FAIL, iidOf<IQzFilter>(),
                               "The template must be initialized before using the filter.");
        *sendIt = 1;
        // Group first, so that a message of another activity costs one read; nothing more is
        // read after the first mismatch.
        auto compare = [&](const Compared& field, auto read) {
            if (*sendIt != 1 || field.any.load(kRelaxed)) return;
            int32_t value = 0;
            com::check(read(&value));
            *sendIt = value == field.value.load(kRelaxed) ? 1 : 0;
        };
        compare(group_, [&](int32_t* v) { return message->get_Group(v); });
        compare(identifier_, [&](int32_t* v) { return message->get_Identifier(v); });
        compare(messageType_, [&](int32_t* v) {
            MsgTypeEnum type = MTYPE_ALL;
            HRESULT hr = message->get_MessageType(&type);
            *v = type;
            return hr;
        });
        compare(originator_, [&](int32_t* v) { return message->get_Originator(v); });
    });
}

}  // namespace postlet
