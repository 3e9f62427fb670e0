// The RP1210A vendor stand-in's record, emptied before and after each test that puts a
// simulated module on it.
#pragma once

#include "ecmsim/rp1210_binding.h"
#include "testsupport/outside_library.h"

namespace dovreltest {

struct VendorRecord : testsupport::OutsideLibrary {
    VendorRecord() : OutsideLibrary(ecmsim::kVendorLibrary) {
        bind(reset, "vendorReset");
        reset();
    }
    ~VendorRecord() { reset(); }
    void (*reset)();
};

}  // namespace dovreltest
