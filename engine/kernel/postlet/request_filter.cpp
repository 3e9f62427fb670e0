// The request filter: the generic comparisons, then the request type.
#include "make_objects.h"
#include "typed_filter_methods.h"

namespace postlet {

const std::source_location RequestFilterTraits::where = std::source_location::current();

com::Ptr<IQzFilter> RequestFilterTraits::makeInner() {
    return newFilter();
}

template class TypedFilter<RequestFilterTraits>;

}  // namespace postlet
