// What the workshop's download tests share: the vehicle hosted as in every workshop test, with
// the component library the download runs in registered, on the clock whose test-thread sleeps
// pass at once (WorkshopJumpedVehicleTest).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "commlib/group.h"
#include "commlib/item.h"
#include "commlib/module.h"
#include "commlib/system.h"
#include "testsupport/components.h"
#include "workshop_fixture.h"

namespace workshop::test {

class WorkshopDownloadTest : public WorkshopJumpedVehicleTest {
  protected:
    explicit WorkshopDownloadTest(const char* componentLibrary) {
        EXPECT_EQ(testsupport::registerComponent(testsupport::buildLibraryDir() / componentLibrary),
                  S_OK)
            << componentLibrary;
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
};

}  // namespace workshop::test
