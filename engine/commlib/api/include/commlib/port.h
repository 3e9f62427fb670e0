// tvlPort: one data-link adapter channel of the PC (a serial or parallel port, a simulator,
// an RP1210A adapter library or the USB interface) with its adapter type, link protocol, baud
// rates and local addresses. It is registered in the current configuration while it lives
// and posts its events (200-209) to its listeners.
//
// Check verify() after making one: TVL_INV_PORT for a port number the library does not know
// (the port then keeps its settings whatever setDLA is asked), TVL_MEM_ERR without
// implementation. Processes that open the same port number share one named mutex: making a
// port waits while another holder has it.
//
// Every member forwards to the implementation under the object's lock.
#pragma once

#include <cstdint>

#include "commlib/link_types.h"
#include "commlib/status.h"
#include "commlib/sync.h"
#include "commlib/value.h"

class tvlModule;
class tvlPortImp;

class tvlPort : public tvlSynchronous {
  public:
    tvlPort(uint8_t port, uint8_t irq);
    ~tvlPort() override;
    tvlPort(const tvlPort&) = delete;
    tvlPort& operator=(const tvlPort&) = delete;

    TVLStatus verify() const;
    uint8_t getDosNum();
    uint8_t getIrq();
    TVLDlaType getDLAType();
    TVLProtType getDLAProtocol();
    uint16_t getDLAChannel();
    uint32_t getDLABaudRate();
    uint32_t getBaudRate();
    uint32_t getPCMemAddr();
    uint32_t getPCPortAddr();

    // protocol 9: the current one; outside 0-8 answers 0 / does nothing.
    uint32_t getLocalAddress(TVLProtType protocol);
    void setLocalAddress(uint32_t address, TVLProtType protocol);
    TVLStatus setBaudRate(uint32_t baud);

    // The numeric form (not for types 11 and 12), the RP1210A form (type 11 only) and the USB
    // form (type 12 only); the wrong form answers TVL_INV_TYPE and changes nothing.
    TVLStatus setDLA(TVLDlaType type, TVLProtType protocol, uint16_t channel, uint32_t dlaBaud,
                     uint32_t portAddress, uint32_t memoryAddress, void** option);
    TVLStatus setDLA(TVLDlaType type, const char* protocolName, const char* libraryName,
                     uint8_t device, TVLProtType protocol, int32_t emulateTransport);
    TVLStatus setDLA(TVLDlaType type, const char* deviceName, uint8_t device,
                     TVLProtType protocol);

    TVLStatus getDLAVersionInfo(tvlValue& first, tvlValue& second, tvlValue& third);
    void setDLAVersionInfo(const tvlValue& version);
    TVLStatus getDLACompatibility(tvlValue& first, tvlValue& second, tvlValue& third);

    TVLStatus listen(uint16_t ms, uint16_t* count, uint32_t* addresses, uint16_t capacity);
    TVLStatus pingDLA(uint16_t tag, uint16_t tries);
    TVLStatus calcBusLoading(uint16_t argument, float& load);

    short autoDetectEnabled();
    void enableAutoDetect();
    void disableAutoDetect();
    void yieldResources(tvlModule* module);
    short getIsVornConnection();
    void setIsVornConnection(short value);

    tvlPortImp* obj() { return imp_; }
    const tvlPortImp* obj() const { return imp_; }

  private:
    template <class R, class F>
    R forward(R none, F call);

    tvlPortImp* imp_ = nullptr;
};
