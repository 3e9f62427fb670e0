// CConfigurationSetting: one transfer job, read once from its XML (the job configuration the
// client hands to a download or upload) and then queried by the service, the factory, the
// calibration objects, the engines and the adjustment processes. It also answers whether a
// product identifier is one of the product database's.
//
// The document: element and attribute names are matched exactly; paths are relative to the root
// element, whose own name is not checked. ProductID and WendVersion are mandatory; every other
// item falls back to its default, silently, when it is absent or cannot be read:
//   ScrydenConfiguration/@NeedDetect, @Confirm    true; "1" = true, any other text false (a
//       misspelt ScrydnConfiguration element is asked when the first has no such attribute)
//   ReconnectTimeout, UpdateStatusTimeout          6000 / 5000 ms; decimal seconds, the
//       fraction dropped, times 1000
//   BlockSizeForCalibrationTransfer                0 (not set); leading decimal digits
//   Processes/Process[@ProcessName]/@Enable        a process is enabled only by exactly "1"
//   CommandConfiguration/<command>/@timeout, @retries   per command (kCommandDefaults)
// WendVersion gives the calibration scenario and type (compared ignoring case; anything else:
// scenario 18, type 10, which the factory refuses later).
//
// An empty job text is not parsed: the product stays "UNKNOWN", type 10, scenario 0, flags
// false, time-outs 0. Failures are raised against the service's interface (transfer/yorl_ids.h)
// with the operation's hop appended: a job that is no XML "Failed to load the input XML string
// into a DOMNode", a missing ProductID "Can not read the configuration item: product id.", a
// missing WendVersion "Can not read the configuration item: WendVersion.".
//
// Built per job before the factory runs and read-only afterwards, so it may be read from any
// thread. The supported-product map is filled once per object, from the process's one product
// metadata object.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "com/bstr.h"
#include "com/ptr.h"
#include "com/variant.h"
#include "kernel/logger.h"
#include "metadata/metadata.h"
#include "xml/dom.h"

namespace transfer {

// The adjustment processes a job may enable, by the ProcessName that enables them.
enum class AdjustProcessType : int32_t {
    HeaderRecords = 1,
    SaveAndRestore = 2,
    DataPlate = 3,
    CalibrationCheck = 4,
    AuditTrail = 5,
    SecureModule = 6,
    ClearAuditTrail = 7,
};
std::u16string_view processName(AdjustProcessType type);

// The device commands whose time-out and retries a job may set.
enum class DeviceCommands : int32_t {
    StopBroadcast = 1,
    WRITE_SCRATCH_PAD = 2,
    PrepareCalDownload = 3,
    RunBootLoader = 4,
    CHANGE_TO_19200 = 5,
    RUN_DEF_CODE_AND_DATA = 6,
    RequestAck = 7,
    TransferData = 8,
    ERASE_DEF_CAL = 9,
    WRITE_ECM_STAT = 10,
};

// A command's element under CommandConfiguration and its defaults.
struct CommandDefault {
    std::u16string_view element;
    int32_t timeoutMs;
    int32_t retries;
};
inline constexpr std::array<CommandDefault, 10> kCommandDefaults{{
    {u"StopBroadcast", 0, 3},
    {u"WRITE_SCRATCH_PAD", 20000, 1},
    {u"PrepareCalDownload", 12000, 1},
    {u"RunBootLoader", 30000, 2},
    {u"CHANGE_TO_19200", 0, 1},
    {u"RUN_DEF_CODE_AND_DATA", 19000, 1},
    {u"RequestAck", 1000, 1},
    {u"TransferData", 60000, 1},
    {u"ERASE_DEF_CAL", 90000, 2},
    {u"WRITE_ECM_STAT", 1000, 2},
}};

// The calibration type (DownloadType) values a job can name.
inline constexpr int32_t kTypeUnknown = 10;
inline constexpr int32_t kScenarioUnknown = 18;

class CConfigurationSetting {
  public:
    // No job: the logger, the metadata and the supported-product map.
    CConfigurationSetting();
    // A job: the same, then the job read when the text is not empty.
    explicit CConfigurationSetting(std::u16string_view job);
    ~CConfigurationSetting();
    CConfigurationSetting(const CConfigurationSetting&) = delete;
    CConfigurationSetting& operator=(const CConfigurationSetting&) = delete;

    const com::Bstr& GetProductID() const { return productId_; }
    const com::Bstr& GetWendVersion() const { return wendVersion_; }
    HRESULT GetCalibrationType(int32_t* type) const;
    int32_t GetCalibrationScenario() const { return scenario_; }
    bool GetNeedDetect() const { return needDetect_; }
    bool GetConfirm() const { return confirm_; }
    int32_t GetReconnectTimeout() const { return reconnectTimeoutMs_; }
    int32_t GetUpdateStatusTimeout() const { return updateStatusTimeoutMs_; }
    int32_t GetBlockSize() const { return blockSize_; }

    bool GetAdjustmentProcessEnabled(AdjustProcessType type) const;
    HRESULT GetCommandTimeOutRetryValues(DeviceCommands command, int32_t* timeoutMs,
                                         int32_t* retries) const;
    // 0 and the attribute's value when the element at `path` has the attribute `name`, 1 when
    // the element or the attribute is missing. An empty name or path raises E_INVALIDARG
    // "Invalid Argument.", an object without a document E_FAIL "Invalid Configuration.".
    int32_t GetNamedNodeAttributeValue(std::u16string_view name, std::u16string_view path,
                                       VARIANT* value) const;

    IXMLDOMNode* GetConfigurationNode() const { return root_.get(); }
    // The first element at `path` under the root, or null.
    com::Ptr<IXMLDOMNode> GetConfigurationItem(std::u16string_view path) const;
    // The elements at `path` under the root (null without a document).
    com::Ptr<IXMLDOMNodeList> GetConfigurationItems(std::u16string_view path) const;

    // Exact, case included, in the map filled when the object was made (an object made with
    // an empty job has none).
    bool IsProductSupported(std::u16string_view productId) const;

  private:
    void internalInitial();
    void fillSupportedProducts();
    bool flagAttribute(std::u16string_view name) const;

    // In the order the job's readers have always relied on.
    com::Bstr productId_{u"UNKNOWN"};
    com::Ptr<IXMLDOMNode> root_;
    com::Ptr<IQzLog> logger_;
    int32_t type_ = kTypeUnknown;
    int32_t scenario_ = 0;
    std::map<std::u16string, int32_t, std::less<>> supportedProducts_;
    com::Bstr wendVersion_;
    bool needDetect_ = false;
    bool confirm_ = false;
    int32_t reconnectTimeoutMs_ = 0;
    int32_t updateStatusTimeoutMs_ = 0;
    int32_t blockSize_ = 0;
    com::Ptr<IQzMetaData> metadata_;
};

}  // namespace transfer
