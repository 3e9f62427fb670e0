// The firmware package reader before it exists: no concept tables to clear, and a firmware
// set with dynamic concepts cannot be prepared (36, configuration error), so such a device is
// refused at lookup instead of being opened without its protocol concepts. The package
// reader replaces this file.
#include "firmware/package_reader.h"

namespace kavolib::firmware {

void clearConceptTables() {}
IfhError readPackageDescription(KavoContext&) { return ifh::kConfiguration; }

}  // namespace kavolib::firmware
