/*
 * Runs the library in one of two variants for an object's lifetime; the destructor stops it and
 * goes back to Variant::Brastle.
 */
#include "datalink/testing/library_scope.h"

#include "kernel/library.h"
#include "kernel/os_thread.h"

namespace datalink::testing {

LibraryScope::LibraryScope(Build build) {
    setVariant(build == Build::Wnx ? Variant::Wnx : Variant::Brastle);
    started_ = libraryStart() == 1;
}

LibraryScope::~LibraryScope() {
    libraryStop();
    libraryForgetFailure();
    setVariant(Variant::Brastle);
}

uint32_t workerThreadCount() {
    return osThreadCount();
}

}  // namespace datalink::testing
