// The diagnostic filter: the request filter's comparisons, then the severity.
#include "make_objects.h"
#include "typed_filter_methods.h"

namespace postlet {

const std::source_location DiagnosticFilterTraits::where = std::source_location::current();

com::Ptr<IQzFilter> DiagnosticFilterTraits::makeInner() {
    return newRequestFilter();
}

template class TypedFilter<DiagnosticFilterTraits>;

}  // namespace postlet
