// The seam between the firmware loader and a device layer: the three bound calls the
// system-mode link uses (WriteData, ReadData, ControlCommand) and the wait on the context's
// channel events, on the connection the driver family holds for the context.
//
// A driver family gives the loader a link for the firmware-load use of its unit
// (LoaderLinkSource); the loader never reaches into the family's records. Tests give their
// own source (an in-process box, or the real layer library).
#pragma once

#include <cstdint>
#include <memory>

namespace kavolib {
struct KavoContext;
}

namespace kavolib::firmware {

class LoaderLink {
  public:
    virtual ~LoaderLink() = default;

    enum class Wait { data, broken, timeout, failed };

    // WriteData (handle, channel, length, data, length, header + send): non-zero when taken.
    virtual int32_t write(int32_t channel, const uint8_t* data, int32_t length) = 0;
    // Waits for the channel's data event (auto-reset) or its broken event.
    virtual Wait waitForAnswer(int32_t channel, uint32_t timeoutMs) = 0;
    // ReadData (handle, channel, buffer, size): the length read, negative on failure.
    virtual int32_t read(int32_t channel, uint8_t* buffer, int32_t size) = 0;
    // ControlCommand (handle, {code, &channel}); the layer may change the channel number.
    virtual int32_t control(uint32_t code, int32_t* channel) = 0;
};

// What a driver family offers the loader for one load run.
class LoaderLinkSource {
  public:
    virtual ~LoaderLinkSource() = default;
    // Takes the firmware-load use of the context's unit and answers the link on its
    // connection; nullptr when the use cannot be had (the loader reports 21).
    virtual std::unique_ptr<LoaderLink> acquire(KavoContext& context) = 0;
    // Gives the use back (the loader keeps it for the Bluetooth types that hold it).
    virtual void release(KavoContext& context) = 0;
};

// The source for a driver type (driver_state.h); nullptr removes it. Process-wide, set by
// the families at start and by tests.
void setLoaderLinkSource(int32_t driverType, LoaderLinkSource* source);
LoaderLinkSource* loaderLinkSource(int32_t driverType);

}  // namespace kavolib::firmware
