// The description of one detection: the data source, the three XML texts handed to Detect,
// the data link's protocol name, and, read lazily from the detect configuration, the
// detection type, three timeouts and the product criteria.
//
// Contract
// - CConfiguration is built with one reference; AddRef/Release count with interlocked
//   operations (devices may release on other threads); the last Release deletes it. Everything
//   else is used by the detecting thread only.
// - The detect text and the data-link text must load as XML (LoadXmlString's errors). The
//   protocol is the element name of the first child of the first `protocol` element; no such
//   element or child is E_POINTER.
// - Type: absent "DeviceAddress", two or more "Invalid XML for Detction type".
// - Timeouts (ms) default by protocol (J1939 1250/30000/60000, J1708 9000/15000/15000, other
//   -1) and are replaced by `Timeout` elements (at most three, attribute `type`, text read as
//   _wtol reads it; 0 only for the text "0"); errors "Invalid XML for Timeout"; a missing
//   `type` attribute is E_POINTER; asking for an unknown type "Invalid input to method".
// - Criteria: each `Criteria` element with exactly one `ProductIdentifier` (attribute `value`)
//   and the `Address` elements inside it. They are parsed on demand only for type
//   "ECMIdentification" or when the detector adds them (AddCriteria).
// - Every raise but E_POINTER is logged and raised as E_INVALIDARG with IQzScryden.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/ptr.h"
#include "kernel_services.h"
#include "xml/dom.h"

namespace detection {

// Reads a decimal number as _wtol does (blanks and a sign first, then digits up to the first
// other character); 0 only for the exact text "0", otherwise nothing.
bool readDecimal(std::string_view text, int32_t& value);

class CCriteria {
  public:
    // From the XML text of one `Criteria` element.
    explicit CCriteria(std::string_view xml);
    virtual ~CCriteria() = default;

    const std::string& GetProductIdentifier() const { return productIdentifier_; }
    int32_t GetAddressCount() const { return int32_t(addresses_.size()); }
    int32_t GetAddress(int32_t index);

  private:
    void InitializeMembers(IXMLDOMDocument* document);
    void SetAddresses(IXMLDOMDocument* document);

    CKernelServices services_;
    std::string productIdentifier_;
    std::vector<int32_t> addresses_;
};

class CDetectionCriteria {
  public:
    explicit CDetectionCriteria(std::string_view detectConfiguration);
    ~CDetectionCriteria();

    const std::string& GetType();
    int32_t GetTimeout(std::string_view type);
    int32_t GetCriteriaCount();
    CCriteria& GetCriteria(int32_t index);
    void AddCriteria(std::string_view xml);
    void SetTimeouts();
    void SetProtocol(std::string_view protocol) { protocol_ = protocol; }

  protected:
    CKernelServices& services() { return services_; }

  private:
    std::string detectConfiguration_;
    std::string type_ = "-1";
    int32_t timeouts_[3] = {-1, -1, -1};
    std::vector<std::unique_ptr<CCriteria>> criteria_;
    int32_t criteriaElementCount_ = 0;
    CKernelServices services_;
    com::Ptr<IXMLDOMDocument> detectDocument_;
    std::string protocol_;
};

class CConfiguration : public CDetectionCriteria {
  public:
    CConfiguration(IUnknown* dataSource, std::string_view dataLinkConfiguration,
                   std::string_view sessionConfiguration, std::string_view detectConfiguration);

    int32_t AddRef();
    int32_t Release();

    com::Ptr<IUnknown> GetDataSource() const { return dataSource_; }
    void SetDataSource(IUnknown* dataSource) { dataSource_ = dataSource; }
    const std::string& GetDataLinkConfiguration() const { return dataLinkConfiguration_; }
    const std::string& GetSessionConfiguration() const { return sessionConfiguration_; }
    const std::string& GetProtocol() const { return protocol_; }
    const std::string& GetLocalAddress() const { return localAddress_; }
    void SetLocalAddress(std::string_view address) { localAddress_ = address; }

  private:
    ~CConfiguration() = default;

    com::Ptr<IUnknown> dataSource_;
    std::string sessionConfiguration_;
    std::string dataLinkConfiguration_;
    std::string protocol_;
    std::atomic<int32_t> references_{1};
    std::string localAddress_;
};

// Holds one configuration reference for the life of the object.
class ConfigurationRef {
  public:
    ConfigurationRef() = default;
    // Takes over a reference the caller owns.
    explicit ConfigurationRef(CConfiguration* configuration) : configuration_(configuration) {}
    ~ConfigurationRef() {
        if (configuration_) configuration_->Release();
    }
    ConfigurationRef(ConfigurationRef&& other) noexcept
        : configuration_(std::exchange(other.configuration_, nullptr)) {}
    ConfigurationRef& operator=(ConfigurationRef&&) = delete;
    CConfiguration* get() const { return configuration_; }
    CConfiguration* operator->() const { return configuration_; }

  private:
    CConfiguration* configuration_ = nullptr;
};

}  // namespace detection
