// CDevice: the abstract reader of one detected module, made by a network and owned (deleted)
// by its device-information object. While it lives it holds a reference to its detection's
// configuration and to the network its protocol names, so the last device of a network whose
// detectors are gone deletes the network.
//
// Reads deliver their bytes as a byte array; failures are COM errors with a chain, and a read
// the module refuses carries an HRESULT whose code part is 0x10DC.
#pragma once

#include <cstdint>
#include <string>

#include "com/automation.h"
#include "com/ptr.h"
#include "device/mfp_request.h"
#include "device/request.h"
#include "device/wnx_device.h"
#include "kernel_services.h"
#include "product_cache.h"
#include "xml/dom.h"

namespace detection {

class CConfiguration;
class CNetwork;

class CDevice : public AssignMessageGroup {
  public:
    CDevice(uint32_t deviceAddress, CConfiguration& configuration);
    ~CDevice() override;

    void SetMessageGroup(int32_t group) override;

    virtual std::string GetModuleIdentifier() = 0;
    // The device control, with a reference; the device no longer owns it.
    virtual com::Ptr<IQzWnxDevice> GetDataSource() = 0;
    virtual std::string GetDeviceOpenConfiguration() = 0;
    virtual void ReadData(const PARAMETER& parameter, VARIANT* out) = 0;
    virtual void GetDataByAddress(int32_t address, int32_t length, VARIANT* out) = 0;
    virtual int32_t ResolveAddress(const std::string& name) = 0;
    virtual void OpenDevice() = 0;
    virtual void CloseDevice() = 0;

    uint32_t GetDeviceAddress() const { return deviceAddress_; }
    CConfiguration& GetConfiguration() const { return *configuration_; }

  protected:
    // The text loaded into a new document; a text that does not parse raises E_FAIL (on
    // IQzDeviceInfo) with the parser's position, code, source and reason.
    com::Ptr<IXMLDOMDocument> LoadDataLinkDocument(const std::string& xml);
    // A new "Halvard.WnxDevice" for an owning device, in the device's message group; one that
    // cannot be made raises its HRESULT "Failed to create the Brastle component." on `iid`.
    void MakeOwnedDeviceControl(REFIID iid);
    // The owned control takes the password of the detection's data source.
    void CopyDataSourcePassword();

    uint32_t deviceAddress_;
    CConfiguration* configuration_;
    CNetwork* network_ = nullptr;
    bool ownsDevice_ = false;
    com::Ptr<IQzWnxDevice> deviceControl_;
    std::string deviceOpenConfiguration_;
};

// The address a module gave for a name: its first four reply bytes as stored; a shorter reply
// raises E_FAIL.
int32_t AddressFromReply(const VARIANT& reply);

// A new Mfp read of `length` zero bytes at `offset`; null when it cannot be made or filled.
com::Ptr<IQzMfpReadRequest> NewMfpReadRequest(int32_t readType, int32_t offset, int32_t length);

// Ends a processed read: a failure `hr` is raised (appended, on `iid`) with the reason the link
// gave; otherwise the reply goes to `out`, and a reply that cannot be taken raises its HRESULT.
void TakeReadReply(CKernelServices& kernel, IQzRequest* request, HRESULT hr, REFIID iid,
                   VARIANT* out);

}  // namespace detection
