// CConfigurationSetting; see transfer/configuration_setting.h.
#include "transfer/configuration_setting.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "caldata/collection.h"
#include "com/activation.h"
#include "com/com_error.h"
#include "kernel/error_report.h"
#include "transfer/transfer_utilities.h"
#include "transfer/yorl_ids.h"
#include "xml_text.h"

namespace transfer {
namespace {

// Both defaults are in milliseconds, while the configuration items they stand in for are written
// in seconds.
constexpr int32_t kDefaultReconnectTimeoutMs = 6000;
constexpr int32_t kDefaultUpdateStatusTimeoutMs = 5000;

// One accepted spelling of WendVersion with the scenario and calibration type it selects; the
// types are the values in calibration_types.h. Type can't be derived from the word:
// WEND20_TO_WEND38 has type 5, that of its left side, while WEND38_TO_WEND45 has type 8, that of
// its right side. Several spellings may share a row's values, as Wend2.0, Wend20 and Wend2 do.
struct WendVersionRow {
    std::u16string_view word;
    int32_t scenario;
    int32_t type;
};
// Compared ignoring case, first match wins.
constexpr WendVersionRow kWendVersions[] = {
    {u"Sollam", 2, 3},
    {u"Tervin", 3, 2},
    {u"Pavrik", 1, 4},
    {u"Wend2.0", 4, 5},
    {u"Wend20", 4, 5},
    {u"Wend2", 4, 5},
    {u"Wend3.8", 5, 7},
    {u"Wend38", 5, 7},
    {u"Wend4.5", 6, 8},
    {u"Wend45", 6, 8},
    {u"BOOT_TO_WEND20", 7, 5},
    {u"BOOT_TO_WEND38", 8, 7},
    {u"BOOT_TO_WEND45", 9, 8},
    {u"WEND20_TO_WEND38", 10, 5},
    {u"WEND38_TO_WEND38", 11, 7},
    {u"WEND38_TO_WEND45", 12, 8},
    {u"WEND45_TO_WEND38", 13, 7},
    {u"WEND45_TO_WEND45", 14, 8},
    {u"INITIAL_TO_WEND20", 15, 5},
    {u"INITIAL_TO_WEND38", 16, 7},
    {u"INITIAL_TO_WEND45", 17, 8},
};

// Whole seconds of a decimal text, in milliseconds; false when the text is no number.
bool wholeSecondsMs(const VARIANT& text, VARTYPE asType, int32_t& ms) {
    // `asType` must be VT_R4 or VT_R8, because the value is read from one of those two union
    // members below. `ms` is left untouched whenever the result is false.
    com::Variant number;
    if (FAILED(VariantChangeType(number.out(), &text, 0, asType))) return false;
    const double seconds = asType == VT_R4 ? double(number.get().fltVal) : number.get().dblVal;
    // A time-out too long for a 32-bit millisecond count cannot be meant: the default.
    constexpr double kLongestSeconds = double(INT32_MAX / 1000);
    // The limit is 2147483 seconds, whose 2147483000 ms still fit in 32 bits. Testing before the
    // cast matters, since converting an infinite, NaN or too large double to int32_t is undefined.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLongestSeconds) return false;
    // The fraction is dropped before scaling, so 2.9 gives 2000 and 0.5 gives 0.
    ms = int32_t(std::trunc(seconds)) * 1000;
    return true;
}

[[noreturn]] void raiseConfiguration(HRESULT hr, const char* text) {
    kernel::raiseError(hr, IID_IQzYorl, "%s", text);
}

}  // namespace

std::u16string_view processName(AdjustProcessType type) {
    constexpr std::u16string_view kNames[] = {
        u"HeaderRecords", u"SaveAndRestore", u"DataPlate",      u"CalibrationCheck",
        u"AuditTrail",    u"SecureModule",   u"ClearAuditTrail"};
    // The enumeration counts from 1, so 1 is HeaderRecords and 7 is ClearAuditTrail. A value of 0
    // becomes -1 and then a huge unsigned index, so the single comparison below rejects both ends
    // and gives an empty name.
    const auto index = std::size_t(int32_t(type) - 1);
    return index < std::size(kNames) ? kNames[index] : std::u16string_view();
}

// Delegates with an empty job, which creates the logger and metadata but returns before
// internalInitial. The product list is therefore filled here; it needs metadata_ to exist already.
CConfigurationSetting::CConfigurationSetting() : CConfigurationSetting(std::u16string_view()) {
    kernel::guardRoutine("CConfigurationSetting::CConfigurationSetting",
                         [&] { fillSupportedProducts(); });
}

CConfigurationSetting::CConfigurationSetting(std::u16string_view job) {
    kernel::guardRoutine("CConfigurationSetting::CConfigurationSetting", [&] {
        logger_ = com::create<IQzLog>("Halvard.Logger");
        metadata_ = com::create<IQzMetaData>("Halvard.Metadata");
        // Without a job root_ stays null. GetConfigurationItem and GetConfigurationItems then
        // return null, while GetNamedNodeAttributeValue raises.
        if (job.empty()) return;
        com::Ptr<IXMLDOMElement> root = LoadXmlText(job);
        if (!root) raiseConfiguration(E_FAIL, "Failed to load the input XML string into a DOMNode");
        root_ = root.as<IXMLDOMNode>();
        internalInitial();
    });
}

CConfigurationSetting::~CConfigurationSetting() = default;

// Only the product id and WendVersion are required and raise when missing. The items after them
// fall back to a default, so an incomplete job still loads.
void CConfigurationSetting::internalInitial() {
    kernel::guardRoutine("CConfigurationSetting::internalInitial", [&] {
        fillSupportedProducts();
        if (!GetXmlNodeText(root_.get(), u"ProductID", &productId_))
            raiseConfiguration(E_FAIL, "Can not read the configuration item: product id.");
        if (!GetXmlNodeText(root_.get(), u"WendVersion", &wendVersion_))
            raiseConfiguration(E_FAIL, "Can not read the configuration item: WendVersion.");
        // Set before the search because a word that isn't in the table is no error: it leaves
        // scenario and type unknown for the caller to handle.
        scenario_ = kScenarioUnknown;
        type_ = kTypeUnknown;
        for (const WendVersionRow& row : kWendVersions) {
            if (SameIgnoringCase(wendVersion_.view(), row.word)) {
                scenario_ = row.scenario;
                type_ = row.type;
                break;
            }
        }
        needDetect_ = flagAttribute(u"NeedDetect");
        confirm_ = flagAttribute(u"Confirm");

        // Gives the item in milliseconds, or `fallback` when it is missing, not a number, too long
        // or raises while being read. A text of 7.8 gives 7000. Catching inside the lambda keeps
        // one bad time-out from affecting the other.
        auto timeoutOf = [&](std::u16string_view element, int32_t fallback) {
            com::Bstr text;
            int32_t ms = 0;
            try {
                if (GetXmlNodeText(root_.get(), element, &text) &&
                    wholeSecondsMs(com::Variant(text.view()).get(), VT_R8, ms))
                    return ms;
            } catch (const com::ComError&) {
                // an unreadable optional item keeps its default
            }
            return fallback;
        };
        reconnectTimeoutMs_ = timeoutOf(u"ReconnectTimeout", kDefaultReconnectTimeoutMs);
        updateStatusTimeoutMs_ = timeoutOf(u"UpdateStatusTimeout", kDefaultUpdateStatusTimeoutMs);

        blockSize_ = 0;
        try {
            com::Bstr text;
            // strtol stops at the first character that is no digit, so 512x gives 512 and a text
            // without a leading number gives 0, the same as a missing item.
            if (GetXmlNodeText(root_.get(), u"BlockSizeForCalibrationTransfer", &text))
                blockSize_ = int32_t(std::strtol(text.ansi().c_str(), nullptr, 10));
        } catch (const com::ComError&) {
            blockSize_ = 0;
        }
    });
}

// Looks for the attribute under both spellings of the element, and the first one that has it
// decides. Exactly "1" is true, so "true" or "0" gives false. If neither has it, or reading
// raises, the flag is on.
bool CConfigurationSetting::flagAttribute(std::u16string_view name) const {
    try {
        for (std::u16string_view element : {u"ScrydenConfiguration", u"ScrydnConfiguration"}) {
            com::Variant value;
            if (GetNamedNodeAttributeValue(name, element, value.out()) == 0)
                return value.vt() == VT_BSTR && com::Bstr::copyOf(value.get().bstrVal) == u"1";
        }
    } catch (const com::ComError&) {
        // unreadable: the default
    }
    return true;
}

void CConfigurationSetting::fillSupportedProducts() {
    // Construction without a job and internalInitial both come here, and a filled list is kept
    // instead of asking the metadata again.
    if (!supportedProducts_.empty()) return;
    com::Ptr<IQzCollection> products;
    com::check(metadata_->GetSupportedProductIDs(products.put()), metadata_.get(),
               iidOf<IQzMetaData>());
    int32_t count = 0;
    com::check(products->get_Count(&count), products.get(), iidOf<IQzCollection>());
    for (int32_t i = 0; i < count; ++i) {
        com::Variant item;
        com::check(products->get_Item(com::Variant(i).get(), item.out()), products.get(),
                   iidOf<IQzCollection>());
        // Converted to text because IsProductSupported looks products up by their text id,
        // whatever variant type the metadata delivers.
        com::check(item.changeType(VT_BSTR));
        supportedProducts_.emplace(com::Bstr::copyOf(item.get().bstrVal).str(), i);
    }
}

HRESULT CConfigurationSetting::GetCalibrationType(int32_t* type) const {
    // A null pointer is accepted and still answered with S_OK.
    if (type) *type = type_;
    return S_OK;
}

// Unlike flagAttribute, the default here is off: a process runs only if its entry says exactly
// "1". A missing entry, another value or a read error gives false.
bool CConfigurationSetting::GetAdjustmentProcessEnabled(AdjustProcessType type) const {
    try {
        // For type 1 the path is Processes/Process[@ProcessName='HeaderRecords'].
        const std::u16string path =
            u"Processes/Process[@ProcessName='" + std::u16string(processName(type)) + u"']";
        com::Variant enable;
        if (GetNamedNodeAttributeValue(u"Enable", path, enable.out()) != 0) return false;
        return enable.vt() == VT_BSTR && com::Bstr::copyOf(enable.get().bstrVal) == u"1";
    } catch (const com::ComError&) {
        return false;
    }
}

// Fills both outputs from the command's default row first, then overrides each one the job states.
// Invalid arguments return before either output is written.
HRESULT CConfigurationSetting::GetCommandTimeOutRetryValues(DeviceCommands command,
                                                            int32_t* timeoutMs,
                                                            int32_t* retries) const {
    // Commands count from 1; 0 wraps to a huge index and is refused by the range check.
    const auto index = std::size_t(int32_t(command) - 1);
    if (index >= kCommandDefaults.size() || !timeoutMs || !retries) return E_INVALIDARG;
    const CommandDefault& row = kCommandDefaults[index];
    *timeoutMs = row.timeoutMs;
    *retries = row.retries;
    const std::u16string path = u"CommandConfiguration/" + std::u16string(row.element);
    try {
        com::Variant timeout;
        int32_t ms = 0;
        // The job gives this in seconds, and the fraction is lost: 1.5 becomes 1000 ms. The
        // retries below are a plain count and are not scaled.
        if (GetNamedNodeAttributeValue(u"timeout", path, timeout.out()) == 0 &&
            wholeSecondsMs(timeout.get(), VT_R4, ms))
            *timeoutMs = ms;
        com::Variant count;
        if (GetNamedNodeAttributeValue(u"retries", path, count.out()) == 0 &&
            SUCCEEDED(count.changeType(VT_I4)))
            *retries = count.get().lVal;
    } catch (const com::ComError&) {
        // what could not be read keeps its default
    }
    return S_OK;
}

// Returns 0 when the value was stored and 1 when the element or attribute is absent, so callers
// compare with 0 and must not read the result as a truth value. Bad arguments, a missing job and
// DOM failures are raised instead.
int32_t CConfigurationSetting::GetNamedNodeAttributeValue(std::u16string_view name,
                                                          std::u16string_view path,
                                                          VARIANT* value) const {
    return kernel::guardRoutine("CConfigurationSetting::GetNamedNodeAttributeValue", [&] {
        if (name.empty() || path.empty() || !value)
            raiseConfiguration(E_INVALIDARG, "Invalid Argument.");
        if (!root_) raiseConfiguration(E_FAIL, "Invalid Configuration.");
        com::Ptr<IXMLDOMNode> element = GetConfigurationItem(path);
        if (!element) return int32_t(1);
        com::Ptr<IXMLDOMNamedNodeMap> attributes;
        com::check(element->get_attributes(attributes.put()));
        if (!attributes) return int32_t(1);
        com::Ptr<IXMLDOMNode> attribute;
        com::check(attributes->getNamedItem(com::Bstr(name), attribute.put()));
        if (!attribute) return int32_t(1);
        com::check(attribute->get_nodeValue(value));
        return int32_t(0);
    });
}

// The path is relative to root_. Null means there is no job or nothing matches; a failing query is
// raised.
com::Ptr<IXMLDOMNode> CConfigurationSetting::GetConfigurationItem(std::u16string_view path) const {
    com::Ptr<IXMLDOMNode> found;
    if (root_) com::check(root_->selectSingleNode(com::Bstr(path), found.put()));
    return found;
}

com::Ptr<IXMLDOMNodeList> CConfigurationSetting::GetConfigurationItems(
    std::u16string_view path) const {
    com::Ptr<IXMLDOMNodeList> found;
    if (root_) com::check(root_->selectNodes(com::Bstr(path), found.put()));
    return found;
}

bool CConfigurationSetting::IsProductSupported(std::u16string_view productId) const {
    return supportedProducts_.find(productId) != supportedProducts_.end();
}

}  // namespace transfer
