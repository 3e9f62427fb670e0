// com::InterfaceParent<I>: the interface I derives from, which an object implementing I also
// answers in QueryInterface. Dispatch-based interfaces reach IDispatch and the others IUnknown
// by default; an interface derived from another interface says so once, at global scope
// beside its IID:
//
//   struct IQzVornRequest : IQzRequest { ... };
//   KAVO_DECLARE_IID(IQzVornRequest, "....");
//   KAVO_DECLARE_INTERFACE_PARENT(IQzVornRequest, IQzRequest);
#pragma once

#include <type_traits>

#include "com/automation.h"

namespace com {

template <class I>
struct InterfaceParent {
    using type =
        std::conditional_t<std::is_base_of_v<IDispatch, I> && !std::is_same_v<I, IDispatch>,
                           IDispatch, IUnknown>;
};
template <>
struct InterfaceParent<IUnknown> {
    using type = void;
};

}  // namespace com

#define KAVO_DECLARE_INTERFACE_PARENT(Interface, Parent)                       \
    template <>                                                                \
    struct com::InterfaceParent<Interface> {                                   \
        static_assert(std::is_base_of_v<Parent, Interface>, "not its parent"); \
        using type = Parent;                                                   \
    }
