// CQzConfiguration: a device's request-optimisation settings as an XML text. The multiple-
// pending-requests settings (reply limit 1 to 50, switch), the eleven single-instruction
// optimisation switches with their option word (a set bit turns an optimisation off), the four
// request-set switches and the automatic-reconnection switch.
//
// put configuration reads what the text names (every element is optional; a bad value ends the
// read with E_INVALIDARG and what was read before it stays) and, inside a device, hands the
// device the option word. GetConfigurationData tells what a text would give without keeping the
// reply limit and the switches after it; it neither registers nor unregisters the device for
// automatic reconnection, whatever AutoReconnect/Enable says: a query changes nothing of the
// device.
//
// AutoReconnect/Enable registers the outer device with the process's reconnection registry
// ("true") or unregisters it ("false"); the object keeps the registry while it lives and, when
// it goes, unregisters the device it registered. A text is read under the object's lock and the
// registry is called after it, as unregistering may wait for a revival that calls the device.
//
// The object makes no logger: it writes nothing to one, and a logger that could not be made
// would only have kept the object, and the device it lives in, from being made at all.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "com/object.h"
#include "com/registration.h"
#include "device/brastle_classes.h"
#include "device/configuration.h"
#include "device/wnx_device.h"
#include "xml/dom.h"

namespace brastle {

class CAutoReconnect;

class CQzConfiguration
    : public com::Object<CQzConfiguration, IQzConfiguration, IQzConfigurationData> {
  public:
    static constexpr com::ClassInfo classInfo{device::CLSID_QzConfiguration,
                                              "Halvard.QzConfiguration.1",
                                              "Halvard.QzConfiguration", "QzConfiguration Class",
                                              "Both", device::LIBID_QzLWnxBrastleLib};
    static constexpr bool aggregatable = true;

    HRESULT put_Configuration(BSTR configuration) override;
    HRESULT get_Configuration(BSTR* configuration) override;
    HRESULT GetConfigurationData(BSTR xmlConfiguration, VARIANT* data) override;

    // The switches in the order of the text: the eleven optimisations, then the four set ones.
    static constexpr int kSwitches = 15;

  protected:
    ~CQzConfiguration();

  private:
    std::string textLocked() const;
    void parseLocked(BSTR text);
    void walkLocked(int row, IXMLDOMNode* node);
    void readLocked(int id, const std::string& text);
    // Registers (1) or unregisters (0) the outer device as the last text asked; -1 nothing.
    void applyReconnection(int change);

    std::mutex mutex_;
    int32_t replyLimit_ = 8;
    uint8_t pendingEnabled_ = 1;
    uint8_t autoReconnect_ = 0;
    std::array<uint8_t, kSwitches> switches_{1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0};
    uint32_t optionWord_ = 4;
    uint32_t appliedOptionWord_ = 4;
    int reconnectionChange_ = -1;  // what the text being read asked of the registry

    std::mutex registryLock_;
    CAutoReconnect* registry_ = nullptr;
    IQzWnxDevice* registeredDevice_ = nullptr;  // not counted: the outer object
};

}  // namespace brastle
