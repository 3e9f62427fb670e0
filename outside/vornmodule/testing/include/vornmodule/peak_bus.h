// PeakBus: the PEAK stand-in's control surface, bound in the copy that both the module's and
// the tool's data-link libraries load; reset with its hardware present for a test's lifetime.
// For tests and benchmarks (target vornmodule_testing).
#pragma once

#include "canapi2/control.h"
#include "testsupport/outside_library.h"

namespace vornmodule::testing {

struct PeakBus : testsupport::OutsideLibrary {
    PeakBus() : testsupport::OutsideLibrary("CanApi2.dll") {
        bind(reset, "canapiReset");
        bind(setHardware, "canapiSetHardware");
        bind(writtenCount, "canapiWrittenCount");
        bind(net, "canapiNet");
        bind(inject, "canapiInject");
        bind(queued, "canapiQueued");
        reset();
        setHardware(3, 1);
    }
    ~PeakBus() { reset(); }
    decltype(&canapiReset) reset;
    decltype(&canapiSetHardware) setHardware;
    decltype(&canapiWrittenCount) writtenCount;
    decltype(&canapiNet) net;
    decltype(&canapiInject) inject;
    decltype(&canapiQueued) queued;
};

}  // namespace vornmodule::testing
