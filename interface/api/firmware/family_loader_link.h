// The firmware-load use of a device-layer family as the loader takes it: acquiring takes the
// unit's firmware-load use (which connects the unit when nothing else holds it) and answers a
// LayerLoaderLink over the family's bound layer, on the unit's connection handle with
// channel 0's data and broken events; releasing gives the use back, which disconnects the
// unit when no other use holds it. Both work on the current context, under the API lock.
//
// Each device-layer family owns one and registers it for its driver type when it starts.
#pragma once

#include "firmware/loader_link.h"

namespace kavolib::driver {
class DeviceLayerFamily;
}

namespace kavolib::firmware {

class FamilyLoaderLinkSource final : public LoaderLinkSource {
  public:
    explicit FamilyLoaderLinkSource(driver::DeviceLayerFamily& family) : family_(family) {}

    std::unique_ptr<LoaderLink> acquire(KavoContext& context) override;
    void release(KavoContext& context) override;

  private:
    driver::DeviceLayerFamily& family_;
};

}  // namespace kavolib::firmware
