// CJ1939Device: reads one detected J1939 module through a device control ("Halvard.WnxDevice"),
// with Mfp read requests, or through a secured session (Vorn requests) when the module's
// ECM_ID is "XX".
//
// Contract
// - A device either borrows the caller's open device control (never opens, connects or closes
//   it; a borrowed control found closed fails with the plain value 0x10DC) or owns one: made
//   on first access, opened whenever found closed, its session connected once with the tool
//   context of the session XML, disconnected and closed when the device dies unless it was
//   handed over by GetDataSource.
// - The ECM_ID is read once (name 0 by name, or through the address of name 0 when the module
//   answers "not supported"); a failed read leaves "??" and is tried again on the next ask.
// - Behind a Tesk_II adapter every read but the ECM_ID's runs with Timeout 3000 and Retries 5.
// - A failed read carries the link status: 48 becomes 0x80040202, 32 and 24 the code 0x10DC.
// - The session context (ParamData) and the session XML are key material: they are never
//   traced, logged or quoted in an error.
// - Used by one caller at a time; no locking.
#pragma once

#include <cstdint>
#include <string>

#include "com/ptr.h"
#include "device.h"
#include "device/request.h"
#include "device/vorn_request.h"
#include "kernel/dictionary.h"

namespace detection {

class CJ1939Device : public CDevice {
  public:
    static constexpr int32_t kTeskIITimeoutMs = 3000;
    static constexpr int16_t kTeskIIRetries = 5;

    CJ1939Device(uint32_t address, CConfiguration& configuration, bool ownsDevice,
                 IUnknown* deviceControl, IUnknown* session);
    ~CJ1939Device() override;

    std::string GetModuleIdentifier() override;
    com::Ptr<IQzWnxDevice> GetDataSource() override;
    std::string GetDeviceOpenConfiguration() override;
    void ReadData(const PARAMETER& parameter, VARIANT* out) override;
    void GetDataByAddress(int32_t address, int32_t length, VARIANT* out) override;
    int32_t ResolveAddress(const std::string& name) override;
    void OpenDevice() override;
    void CloseDevice() override;

    void GetComponentIdentification(std::string& make, std::string& model,
                                    std::string& serialNumber, std::string& unitNumber);
    // Reads `length` bytes of name-table entry `name` (Mfp, by name).
    void ReadByNtn(int32_t name, int32_t offset, int32_t length, VARIANT* out);
    void IssueReadRequest(IQzRequest* request, VARIANT* out);

  private:
    void EnsureDeviceReady();
    std::string GetEcmId();
    bool IsWend45Module();
    com::Ptr<IQzRequest> CreateParameterRead(int32_t parameterId);
    com::Ptr<IQzRequest> CreateAddressRead(int32_t name);
    com::Ptr<IQzRequest> CreateDataRead(int32_t address, int32_t length);
    com::Ptr<IQzRequest> NewMfpRead(int32_t readType, int32_t length);
    com::Ptr<IQzVornRequest> NewVornRequest();
    void LoadToolContextAndVornSessionConfiguration();
    void ReleaseDeviceObjects();
    [[noreturn]] void raise(HRESULT hr, std::string_view text, int32_t line);

    std::string ecmId_;
    com::Ptr<IQzVornSession> session_;
    com::Ptr<IQzDictionary> toolContext_;
    std::string sessionConfiguration_;
    bool sessionConnected_ = false;
    bool teskIIAdapter_ = false;
    bool readingEcmId_ = false;
};

}  // namespace detection
