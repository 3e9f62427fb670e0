// CJ1708Network: looks for the one engine control module of a J1708 data link, at the fixed
// address 7, by reading its two-character ECM_ID with Mfp read requests. One per process, made
// by CNetwork::Create("J1708").
//
// Contract
// - On a device control the caller has open, address 7 is recorded as the maker's module with
//   an empty identifier and nothing is read, opened or closed.
// - On a closed one the network opens it with the detection's data-link XML, reads the ECM_ID
//   (by name 0, then through the identifier's location) and accepts the first of the read
//   text, its swapped form, the located text and its swapped form that the product database
//   knows. No match ends the detection without a device; a detection that fails closes what
//   it opened.
// - A module that does not answer (link status 23) raises 0x800405B4; Cancel is looked at
//   between steps and raises E_ABORT.
#pragma once

#include <cstdint>
#include <string>

#include "com/ptr.h"
#include "device/wnx_device.h"
#include "network.h"
#include "product_cache.h"

namespace detection {

class CDeviceInfo;

class CJ1708Network : public CNetwork {
  public:
    static constexpr uint32_t kModuleAddress = 7;

    // Puts the network's constructor under "J1708".
    static void Register();

    void DetectPresence(CConfiguration& configuration, CDevicePool& pool) override;
    void Cancel() override;
    int32_t Release() override { return dropReference(); }
    int32_t AddRef() override { return addReference(); }

  protected:
    CJ1708Network();
    ~CJ1708Network() override;

  private:
    com::Ptr<CDeviceInfo> AddDetectedDevice(uint32_t address, const std::string& moduleIdentifier,
                                            bool useCallerDevice);
    std::string ReadEcmId(IQzWnxDevice* device);
    std::string ReadEcmIdByParameter(IQzWnxDevice* device);
    void RequestModuleData(VARIANT* out, IQzWnxDevice* device, int32_t nameOrAddress,
                           int32_t offset, int32_t length, int32_t readType,
                           int32_t instructionProtocol);
    void IssueModuleIdentifierReadRequest(IQzWnxDevice* device, IQzRequest* request, VARIANT* out);
    bool Cancelled() const { return GetCancelFlag() != 0; }

    CConfiguration* configuration_ = nullptr;  // of the running detection; not owned
    CDevicePool* pool_ = nullptr;              // of the running detection; not owned
    ProductCacheRef productCache_;
};

}  // namespace detection
