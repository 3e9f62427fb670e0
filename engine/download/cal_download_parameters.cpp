// CCalDownload::SetParameter: the job's parameters by name, each converted to its type and
// stored into the settings record. Names are matched upper-cased, in table order.
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "cal_download.h"
#include "com/bstr.h"
#include "download/text_helpers.h"

namespace download {
namespace {

// How a parameter's value is read.
enum class ValueKind : uint8_t { Int32, Int16, Boolean, Text, WideText };

// kind and store must agree, because SetParameter converts the value to the type of kind and store
// then reads the matching union member unchecked: lVal for Int32, iVal for Int16, boolVal for
// Boolean, bstrVal for both text kinds.
struct ParameterRow {
    std::u16string_view name;
    ValueKind kind;
    void (*store)(CCalibrationSettings& settings, const VARIANT& value);
};

std::string narrow(const VARIANT& value) {
    return WideToAnsi(value.bstrVal);
}
std::u16string wide(const VARIANT& value) {
    return WideToWString(value.bstrVal);
}

// The decimal text as lower-case hexadecimal, two digits at least ("5" -> "05", "250" -> "fa").
std::string hexAddress(const std::string& decimal) {
    // Sixteen characters are ample: a 32-bit value prints as at most eight hexadecimal digits and
    // the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%x", uint32_t(AnsiToLong(decimal.c_str())));
    std::string hex = text;
    // Only a single digit is padded, so longer odd lengths stay as they are: "256" gives "100".
    return hex.size() == 1 ? "0" + hex : hex;
}

// ECM_TYPE is handled by SetParameter itself: it is checked first.
constexpr std::u16string_view kEcmTypeName = u"ECM_TYPE";

using S = CCalibrationSettings;
// Names must be written in upper case here, since they are compared with the upper-cased request.
// The array size must equal the number of rows: a surplus row would have an empty name and a null
// store, and an empty parameter name would match it.
const std::array<ParameterRow, 19> kParameters = {{
    {u"THREAD_PRIORITY", ValueKind::Int32,
     [](S& s, const VARIANT& v) { s.SetThreadPriority(v.lVal); }},
    {u"TOOL_SERIAL_NUMBER", ValueKind::Text,
     [](S& s, const VARIANT& v) { s.SetToolSerialNumber(narrow(v)); }},
    {u"PROGRAM_SERIAL_NUMBER", ValueKind::Text,
     [](S& s, const VARIANT& v) { s.SetSoftwareSerialNumber(narrow(v)); }},
    {u"WNX_DEVICE_PROT", ValueKind::Int32,
     [](S& s, const VARIANT& v) { s.SetDataLinkProtocol(v.lVal); }},
    {u"PC_PORT", ValueKind::Int16, [](S& s, const VARIANT& v) { s.SetPcPort(v.iVal); }},
    {u"DLA_TYPE", ValueKind::Int16, [](S& s, const VARIANT& v) { s.SetAdapterType(v.iVal); }},
    {u"TVL_PATH", ValueKind::WideText, [](S& s, const VARIANT& v) { s.SetTvlPath(wide(v)); }},
    // The record upper-cases it as it stores it.
    {u"PASSWORD", ValueKind::WideText, [](S& s, const VARIANT& v) { s.SetPassword(narrow(v)); }},
    {u"CAL_FILE_PATH", ValueKind::WideText,
     [](S& s, const VARIANT& v) { s.SetCalibrationFileList(wide(v)); }},
    {u"ZIPPED", ValueKind::Boolean,
     [](S& s, const VARIANT& v) { s.SetCompressed(v.boolVal == VARIANT_TRUE ? 1 : 0); }},
    {u"SAVE_RESTORE", ValueKind::Int16, [](S& s, const VARIANT& v) { s.SetSaveRestore(v.iVal); }},
    {u"SAVE_RESTORE_TROVAMBLOCKINGTABLE", ValueKind::Int16,
     [](S& s, const VARIANT& v) { s.SetTrovamBlockingTable(v.iVal); }},
    {u"RP_DLL_NAME", ValueKind::WideText,
     [](S& s, const VARIANT& v) { s.SetRp1210LibraryName(wide(v)); }},
    {u"RP_WNX_PROTOCOL", ValueKind::Int16,
     [](S& s, const VARIANT& v) { s.SetRpWnxProtocol(v.iVal); }},
    {u"RP_DEVICE_NUMBER", ValueKind::Int16,
     [](S& s, const VARIANT& v) { s.SetRp1210DeviceNumber(uint16_t(v.iVal)); }},
    {u"APPLICATION_REMOTE_ADDR", ValueKind::Text,
     [](S& s, const VARIANT& v) { s.SetApplicationRemoteAddress(hexAddress(narrow(v))); }},
    {u"BOOT_LOADER_REMOTE_ADDR", ValueKind::Text,
     [](S& s, const VARIANT& v) { s.SetBootLoaderRemoteAddress(narrow(v)); }},
    {u"EMULATE_TRANSPORT", ValueKind::Boolean,
     [](S& s, const VARIANT& v) { s.SetEmulateTransport(v.boolVal == VARIANT_TRUE ? 1 : 0); }},
    {u"ECM_PART_NUMBER", ValueKind::WideText,
     [](S& s, const VARIANT& v) { s.SetEcmPartNumber(narrow(v)); }},
}};

// Both text kinds fall to VT_BSTR, so they convert alike and the row's store alone decides whether
// the text is kept narrow or wide; PASSWORD, for one, is WideText but stored through narrow.
VARTYPE typeOf(ValueKind kind) {
    switch (kind) {
        case ValueKind::Int32:
            return VT_I4;
        case ValueKind::Int16:
            return VT_I2;
        case ValueKind::Boolean:
            return VT_BOOL;
        default:
            return VT_BSTR;
    }
}

std::u16string upperCased(BSTR name) {
    std::u16string text = WideToWString(name);
    // Only a to z change, whatever the locale: "Pc_Port" becomes "PC_PORT", while accented letters
    // stay and so match no row.
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    return text;
}

}  // namespace

// The settings change only on the paths that return S_OK. A value that cannot be converted gives
// the conversion's own error, an unknown name or a refused ECM type E_INVALIDARG.
HRESULT CCalDownload::SetParameter(BSTR bstrParameterName, VARIANT varParameterValue) {
    const std::u16string name = upperCased(bstrParameterName);
    com::Variant value(varParameterValue);
    if (name == kEcmTypeName) {
        // Converting first makes iVal the valid member for the check and the store: the text "5"
        // becomes 5, while 70000 does not fit 16 bits and returns the overflow error.
        HRESULT hr = VariantChangeType(value.ptr(), value.ptr(), 0, VT_I2);
        if (FAILED(hr)) return hr;
        // Starts at 0, so a call that succeeds without writing an answer still counts as not
        // supported.
        com::Variant supported(int16_t(0));
        hr = IsECMSupported(value.get(), supported.ptr());
        if (FAILED(hr) || supported.get().iVal != 1) return E_INVALIDARG;
        settings_.SetEcmType(uint16_t(value.get().iVal));
        return S_OK;
    }
    for (const ParameterRow& row : kParameters) {
        if (row.name != name) continue;
        // Source and destination are the same variant, which VariantChangeType allows. For a
        // Boolean row a number such as 5 becomes VARIANT_TRUE, the one value the stores compare
        // with.
        HRESULT hr = VariantChangeType(value.ptr(), value.ptr(), 0, typeOf(row.kind));
        if (FAILED(hr)) return hr;
        row.store(settings_, value.get());
        return S_OK;
    }
    return E_INVALIDARG;
}

}  // namespace download
