// How the configuration object inside a device hands the device a new single-instruction
// option word: it asks its outer object for this interface. Not registered, not for clients.
#pragma once

#include <cstdint>

#include "com/guid.h"
#include "com/unknown.h"

struct IWnxDeviceOptionWord : IUnknown {
    // The device keeps the word as its desired option word and hands it to the library (the
    // library's status is not examined, also when the device is not open).
    virtual void TakeOptionWord(uint32_t word) = 0;

  protected:
    ~IWnxDeviceOptionWord() = default;
};
KAVO_DECLARE_IID(IWnxDeviceOptionWord, "5E0F4C41-1B7A-4D2E-9C3B-6A2D8E1F7B30");
