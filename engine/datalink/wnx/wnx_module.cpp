// libwnx.so: the data-link library as a library of its own. It is the Wnx build from the moment
// it is loaded, and starts then; it stops when it is unloaded. A loader here cannot be refused
// by the library, so a start that fails leaves the library in its failed state: every lock call
// answers 5 and every API call 102.
#include "kernel/library.h"

namespace {

__attribute__((constructor)) void wnxProcessAttach() {
    datalink::setVariant(datalink::Variant::Wnx);
    datalink::setModuleHandle(reinterpret_cast<const void*>(&wnxProcessAttach));
    if (!datalink::libraryStart()) datalink::libraryEnterFailedState();
}

__attribute__((destructor)) void wnxProcessDetach() {
    datalink::libraryStop();
}

}  // namespace
