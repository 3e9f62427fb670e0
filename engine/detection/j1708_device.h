// CJ1708Device: reads the engine control module of a J1708 link with Mfp read requests through
// a device control ("Halvard.WnxDevice"), either the caller's (never opened or closed here; found
// closed it fails with the plain value 0x10DC) or its own (made on first use, opened whenever
// found closed with the data-link XML carrying the module's instruction protocol, closed when
// the device dies unless handed over by GetDataSource).
//
// Contract
// - Reads by address on the 16-bit protocol go out in pieces of at most 15 bytes.
// - A fresh owned device is made ready (open configuration built, instruction protocol applied)
//   before its first request is built, so every request carries the protocol it is sent with.
// - A failed read carries the link status: 23 and 24 become the code 0x10DC.
// - Used by one caller at a time; no locking.
#pragma once

#include <cstdint>
#include <string>

#include "com/ptr.h"
#include "device.h"
#include "device/request.h"

namespace detection {

class CJ1708Device : public CDevice {
  public:
    CJ1708Device(uint32_t address, CConfiguration& configuration, bool ownsDevice,
                 IUnknown* deviceControl);
    ~CJ1708Device() override;

    std::string GetModuleIdentifier() override;
    com::Ptr<IQzWnxDevice> GetDataSource() override;
    std::string GetDeviceOpenConfiguration() override;
    void ReadData(const PARAMETER& parameter, VARIANT* out) override;
    void GetDataByAddress(int32_t address, int32_t length, VARIANT* out) override;
    int32_t ResolveAddress(const std::string& name) override;
    void OpenDevice() override;
    void CloseDevice() override;

    void StoreModuleIdentifier(const std::string& text) { moduleIdentifier_ = text; }

  private:
    void EnsureDeviceReady();
    void IssueReadRequest(IQzRequest* request, VARIANT* out);
    com::Ptr<IQzRequest> CreateMfpReadRequest(int32_t readType, int32_t offset, int32_t length);
    com::Ptr<IQzRequest> CreateAddressRead(int32_t address, int32_t length);
    std::string ReadEcmIdByParameter();
    void BuildOpenConfiguration();
    void ApplyInstructionProtocol();
    int32_t ReadInstructionProtocol(const std::string& configuration);
    void ReleaseDevice();
    [[noreturn]] void raise(HRESULT hr, std::string_view text, int32_t line);

    std::string moduleIdentifier_;
    int32_t instructionProtocol_ = 3;  // tagMfpInstProtocolEnum: MFPJ1708_32 until known
    ProductCacheRef productCache_;
    bool protocolApplied_ = false;
};

}  // namespace detection
