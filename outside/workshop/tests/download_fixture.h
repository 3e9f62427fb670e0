// What the workshop's download tests share: the vehicle hosted as in every workshop test, with
// the component library the download runs in registered, and a clock on which the test
// thread's sleeps pass at once: a download's own pauses (the key, the module's restart, the
// settling, the reconnection) need no real time, while the modules' and the library's waits
// keep a quarter of real pace.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "commlib/group.h"
#include "commlib/item.h"
#include "commlib/module.h"
#include "commlib/system.h"
#include "testsupport/components.h"
#include "testsupport/owner_sleeps_jumped.h"
#include "workshop_fixture.h"

namespace workshop::test {

class WorkshopDownloadTest : public WorkshopVehicleTest {
  protected:
    explicit WorkshopDownloadTest(const char* componentLibrary) {
        EXPECT_EQ(testsupport::registerComponent(testsupport::buildLibraryDir() / componentLibrary),
                  S_OK)
            << componentLibrary;
    }
    // The modules go before the clock they run on.
    ~WorkshopDownloadTest() override {
        session_.reset();
        host_.reset();
        vendor_.reset();
    }

    // The hosted module of `family` (its index in the vehicle) and its parameter `token`.
    size_t moduleIndex(Family family) const {
        const auto& modules = host_->vehicle().modules;
        for (size_t i = 0; i < modules.size(); ++i)
            if (modules[i].family == family) return i;
        ADD_FAILURE() << "no module of the family";
        return 0;
    }
    const VehicleParameter* parameter(size_t index, uint32_t token) const {
        for (const VehicleParameter& p : host_->vehicle().modules.at(index).parameters)
            if (p.token == token) return &p;
        return nullptr;
    }

    // The value of `token` of the module of `type`, read by name on `bus` after a new
    // detection; 0 and a failure when it does not read.
    uint32_t readBack(Bus bus, uint16_t type, uint32_t token) {
        tvlSystem& system = session_->system(bus);
        EXPECT_EQ(system.detect(0xFFFFFFFF), TVL_NO_ERROR);
        tvlModule* found = system.findModuleType(type);
        tvlGroup* group = nullptr;
        if (!found || found->addGroup(&group) != TVL_NO_ERROR ||
            group->addItem(token) != TVL_NO_ERROR || group->read(0, 0) != TVL_NO_ERROR) {
            ADD_FAILURE() << "token " << token << " of module type " << type << " did not read";
            return 0;
        }
        return group->findItem(token)->getValue().asUint32();
    }

    testsupport::ClockScope<testsupport::OwnerSleepsJumped<base::ManualClock>> jumped_{5000};
    SlowClockPump jumpedPump_{jumped_};
};

}  // namespace workshop::test
