// The progress filter: the generic comparisons, then the progress type.
#include "make_objects.h"
#include "typed_filter_methods.h"

namespace postlet {

const std::source_location ProgressFilterTraits::where = std::source_location::current();

com::Ptr<IQzFilter> ProgressFilterTraits::makeInner() {
    return newFilter();
}

template class TypedFilter<ProgressFilterTraits>;

}  // namespace postlet
