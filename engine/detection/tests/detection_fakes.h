// Stand-ins for the detection tests: a network that records the addresses it is told to find,
// a device over no module, and a device-information object with scripted answers.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/com_error.h"
#include "com/object.h"
#include "configuration.h"
#include "detection/scryden.h"
#include "device.h"
#include "device_pool.h"
#include "network.h"

namespace detection::test {

// Lets a test script a detection run without hardware. While a Registration lives, CNetwork's
// constructors for J1939 and J1708 build a FakeNetwork, whose DetectPresence copies the shared
// found list into the pool. A test fills that list after creating the Registration, which empties
// it first. FakeDevice and FakeDeviceInfo then supply fixed or scripted answers, and members
// without one fail with E_NOTIMPL. The list and the live count are static, so all fake networks
// share them and they outlast a single test.
class FakeNetwork : public CNetwork {
  public:
    explicit FakeNetwork(std::string name) : CNetwork(std::move(name)) { ++live(); }

    // The constructor adds one and the destructor takes one away, so a test can tell whether
    // networks were released. The counter is atomic, which keeps it right when fakes are made and
    // dropped on different threads.
    static std::atomic<int>& live() {
        static std::atomic<int> count{0};
        return count;
    }
    // The addresses every DetectPresence records, in this order.
    static std::vector<uint32_t>& found() {
        // No lock guards this vector, so it should be filled before detection starts, not while it
        // runs.
        static std::vector<uint32_t> addresses;
        return addresses;
    }
    // Puts the fake under both network names for a test's life, then puts back the
    // constructors it replaced (a network's own among them).
    class Registration {
      public:
        Registration() {
            found().clear();
            // RegisterConstructor returns the constructor it displaced, and the destructor needs
            // that value to undo the change. Registrations that overlap must therefore end in
            // reverse order, or a fake would be put back as the original.
            j1939_ = CNetwork::RegisterConstructor("J1939", [] { return make("J1939"); });
            j1708_ = CNetwork::RegisterConstructor("J1708", [] { return make("J1708"); });
        }
        ~Registration() {
            CNetwork::RegisterConstructor("J1939", j1939_);
            CNetwork::RegisterConstructor("J1708", j1708_);
        }
        // A copy would put the old constructors back while the first Registration was still in
        // use.
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

      private:
        CNetwork::Constructor j1939_ = nullptr;
        CNetwork::Constructor j1708_ = nullptr;
    };

    void DetectPresence(CConfiguration&, CDevicePool& pool) override {
        // Addresses go in one by one in list order, duplicates included. The loop does not look at
        // the cancel flag, so Cancel never shortens the list.
        for (uint32_t address : found()) pool.AddDetected(address);
    }
    void Cancel() override { SetCancelFlag(1); }
    int32_t AddRef() override { return addReference(); }
    int32_t Release() override { return dropReference(); }

  protected:
    // Being protected, it rules out stack objects and a plain delete from a test; the fake's life
    // runs through AddRef and Release.
    ~FakeNetwork() override { --live(); }

  private:
    static CNetwork* make(const char* name) { return new FakeNetwork(name); }
};

class FakeDevice : public CDevice {
  public:
    FakeDevice(uint32_t address, CConfiguration& configuration)
        : CDevice(address, configuration) {}

    std::string GetModuleIdentifier() override { return "VK"; }
    com::Ptr<IQzWnxDevice> GetDataSource() override { return nullptr; }
    std::string GetDeviceOpenConfiguration() override { return "<open/>"; }
    // CDevice members report failure by throwing, whereas the COM getters of FakeDeviceInfo below
    // return an HRESULT.
    void ReadData(const PARAMETER&, VARIANT*) override { throw com::ComError(E_NOTIMPL); }
    void GetDataByAddress(int32_t, int32_t, VARIANT*) override { throw com::ComError(E_NOTIMPL); }
    int32_t ResolveAddress(const std::string&) override { throw com::ComError(E_NOTIMPL); }
    void OpenDevice() override {}
    void CloseDevice() override {}
};

// A device-information object whose identifiers are given; each product-identifier read runs
// `onRead` first (a test advances its clock or cancels there) and is counted.
class FakeDeviceInfo : public com::Object<FakeDeviceInfo, IQzDeviceInfo> {
  public:
    FakeDeviceInfo(int32_t address, std::string moduleIdentifier, std::string productIdentifier)
        : address_(address),
          moduleIdentifier_(std::move(moduleIdentifier)),
          productIdentifier_(std::move(productIdentifier)) {}

    // May stay empty, in which case a read only counts.
    std::function<void()> onRead;
    int productReads = 0;

    HRESULT get_Address(int32_t* address) override {
        *address = address_;
        return S_OK;
    }
    // detach gives up ownership of the string, so the caller has to free it.
    HRESULT get_ModuleIdentifier(BSTR* identifier) override {
        *identifier = com::Bstr(moduleIdentifier_).detach();
        return S_OK;
    }
    HRESULT get_ProductIdentifier(BSTR* identifier) override {
        // Counted before the callback and before any failure, so onRead sees a number that
        // includes the current read, and refused reads count too.
        ++productReads;
        if (onRead) onRead();
        // An object given no product identifier models a module whose read fails; the output
        // pointer is then left untouched.
        if (productIdentifier_.empty()) return E_FAIL;
        *identifier = com::Bstr(productIdentifier_).detach();
        return S_OK;
    }
    HRESULT get_DataSource(IUnknown**) override { return E_NOTIMPL; }
    HRESULT get_DeviceOpenConfiguration(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Make(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Model(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_SerialNumber(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_UnitNumber(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_ModulePartNumber(int32_t*) override { return E_NOTIMPL; }
    HRESULT get_ModuleSerialNumber(int32_t*) override { return E_NOTIMPL; }
    HRESULT get_ModuleFootprint(int32_t*) override { return E_NOTIMPL; }
    HRESULT get_RunLocation(QzRunLocationEnum*) override { return E_NOTIMPL; }
    HRESULT get_Status(QzModuleStatusEnum*) override { return E_NOTIMPL; }
    HRESULT get_Version(VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_Phase(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_HarnessKeyInputStatus(int32_t*) override { return E_NOTIMPL; }
    HRESULT get_ManufacturerCode(int32_t*) override { return E_NOTIMPL; }

  protected:
    ~FakeDeviceInfo() = default;

  private:
    int32_t address_;
    std::string moduleIdentifier_, productIdentifier_;
};

}  // namespace detection::test
