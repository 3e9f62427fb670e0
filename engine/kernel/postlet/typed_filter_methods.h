// The methods of the typed filters (typed_filters.h); included only by the source file that
// instantiates one of them.
#pragma once

#include "com/com_error.h"
#include "method_shape.h"
#include "typed_filters.h"

namespace postlet {

template <class Traits>
HRESULT TypedFilter<Traits>::finalConstruct() {
    try {
        inner_ = Traits::makeInner();
    } catch (const com::ComError& error) {
        return error.report();
    }
    return S_OK;
}

template <class Traits>
bool TypedFilter<Traits>::readOwn(IQzMsg* message, int32_t& value) {
    com::Ptr<typename Traits::Typed> typed;
    if (FAILED(message->QueryInterface(iidOf<typename Traits::Typed>(), typed.putVoid())) || !typed)
        return false;
    typename Traits::Value read{};
    // A getter that fails throws here instead of returning false, so an unreadable property
    // surfaces as an error and not as a mismatch.
    com::check((typed.get()->*Traits::get)(&read));
    value = static_cast<int32_t>(read);
    return true;
}

template <class Traits>
HRESULT TypedFilter<Traits>::put_Template(IQzMsg* templateMsg) {
    const kernel::CatchSite here = site(Traits::putTemplate);
    return guardCall(here, classInfo.clsid, [&] {
        if (Traits::checksArguments && !templateMsg)
            kernel::raiseError(here.file(), here.line(), E_POINTER, iidOf<IQzFilter>(),
                               "The pointer supplied for the message filter was empty.");
        // Switched off before anything that can fail: if a call below throws, this comparison
        // stays off, and the old number left in value_ is not consulted.
        any_.store(true, std::memory_order_relaxed);
        // With checksArguments false, a null template has to be refused by this call; com::check
        // then throws before templateMsg is dereferenced below.
        com::check(inner_->put_Template(templateMsg));
        MsgTypeEnum type = MTYPE_ALL;
        com::check(templateMsg->get_MessageType(&type));
        int32_t value = 0;
        if (Traits::takesFrom(type) && readOwn(templateMsg, value)) {
            value_.store(value, std::memory_order_relaxed);
            // A template value of 32 turns the comparison on, so a message reading 32 passes and
            // one reading 1 is held back; a value of -1 leaves it off.
            any_.store(value == -1, std::memory_order_relaxed);
        }
    });
}

template <class Traits>
HRESULT TypedFilter<Traits>::get_Template(IQzMsg** templateMsg) {
    return guardGet(site(Traits::getTemplate), classInfo.clsid, iidOf<IQzFilter>(), templateMsg,
                    [&] { com::check(inner_->get_Template(templateMsg)); });
}

template <class Traits>
HRESULT TypedFilter<Traits>::ShouldSend(IQzMsg* message, int32_t* sendIt) {
    const kernel::CatchSite here = site(Traits::shouldSend);
    return guardCall(here, classInfo.clsid, [&] {
        if (!sendIt) raiseNullOut(here, iidOf<IQzFilter>());
        if (Traits::checksArguments && !message)
            kernel::raiseError(here.file(), here.line(), E_POINTER, iidOf<IQzFilter>(),
                               "There was no message specified.");
        com::check(inner_->ShouldSend(message, sendIt));
        // The inner verdict is already in sendIt. This step can only narrow it: a refusal stands,
        // and the message's own property is not read.
        if (*sendIt != 1 || any_.load(std::memory_order_relaxed)) return;
        // Held back unless the message has the typed interface and the same value.
        *sendIt = 0;
        int32_t value = 0;
        if (readOwn(message, value) && value == value_.load(std::memory_order_relaxed)) *sendIt = 1;
    });
}

}  // namespace postlet
