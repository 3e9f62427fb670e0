// The localisation base: language settings, resource library and localised XML resource.
#include "download/com_i18n.h"

#include <array>
#include <string_view>

#include "base/text.h"
#include "com/hresult.h"
#include "win/error.h"
#include "win/registry.h"

namespace download {
namespace {

// Two-letter codes by the Windows primary language identifier; "XX" where the tool has none.
constexpr std::array<std::string_view, 32> kI18nLanguageCodes = {
    "XX", "XX", "XX", "XX", "ZH", "CS", "DA", "DE", "EL", "EN", "ES", "FI", "FR", "XX", "HU", "IS",
    "IT", "JA", "KO", "NL", "NO", "PL", "PT", "XX", "XX", "RU", "XX", "SK", "XX", "SV", "XX", "TR"};
// Runs in step with the code table above: one index gives both the code and the Windows language
// identifier, so a new language must be entered in both. Index 7, for example, holds "DE" and
// 0x407. The identifier is 0 wherever the code is "XX".
constexpr std::array<uint16_t, 32> kI18nLanguageIds = {
    0,     0,     0, 0,     0x804, 0x405, 0x406, 0x407, 0x408, 0x409, 0x80A,
    0x40B, 0x40C, 0, 0x40E, 0x40F, 0x410, 0x411, 0x412, 0x413, 0x414, 0x415,
    0x416, 0,     0, 0x419, 0,     0x41B, 0,     0x41D, 0,     0x41F};

// String values are read as the tool stores them: at most 520 bytes with their NUL.
constexpr size_t kI18nValueBytes = 520;

}  // namespace

// Loads the XML resource as soon as the object exists, if the registry names one; without that
// value the module is left alone. Only the system language is consulted here, whereas
// GetLocalizedFileName asks for the user's first. If no system language is stored, the file is
// loaded under its registered name.
CComI18n::CComI18n(std::string_view classId, CXMLComModule& module)
    : classId_(classId), module_(module) {
    std::u16string file;
    if (SUCCEEDED(readValue(kAddInsKey + ("{" + classId_ + "}"), "XMLResource", file))) {
        std::u16string ext;
        if (SUCCEEDED(GetSystemLanguageExt(ext))) file = localizedName(file, ext);
        module_.LoadXMLResource(file);
    }
}

// Sets `out` only on success, so after a failure the caller still has whatever it passed in.
// Registry errors come back as HRESULTs, which lets callers test a missing key or value with
// FAILED.
HRESULT CComI18n::readValue(const std::string& key, std::string_view name,
                            std::u16string& out) const {
    win::RegKey opened;
    uint32_t error = win::RegKey::open(win::RegHive::LocalMachine, key, opened);
    if (error != win::ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
    std::string value;
    error = opened.queryString(name, value);
    // The added 1 counts the terminating NUL: 519 characters still fit, 520 are refused with
    // ERROR_MORE_DATA rather than cut short.
    if (error == win::ERROR_SUCCESS && value.size() + 1 > kI18nValueBytes)
        error = win::ERROR_MORE_DATA;
    if (error != win::ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
    out = base::ansiToUtf16(value);
    return S_OK;
}

// Swaps the language part between the last underscore and the last dot for `ext`, but only when
// both have the same length. "Tool_EN.xml" with "DE" becomes "Tool_DE.xml"; with the three-letter
// "DEU" it is returned unchanged.
std::u16string CComI18n::localizedName(std::u16string_view name, std::u16string_view ext) {
    const size_t underscore = name.rfind(u'_'), dot = name.rfind(u'.');
    // The order of the tests matters: the positions are unsigned, so the subtraction is meaningful
    // only once both marks are found and the dot is known to follow the underscore.
    if (underscore == std::u16string_view::npos || dot == std::u16string_view::npos ||
        dot < underscore || dot - underscore - 1 != ext.size())
        return std::u16string(name);
    std::u16string localized(name);
    localized.replace(underscore + 1, ext.size(), ext);
    return localized;
}

// Tries the user's language and falls back to the system's when the first is missing or empty.
// `out` is filled in either case, with the plain name if both lookups fail; the result tells only
// whether a language was read.
HRESULT CComI18n::GetLocalizedFileName(std::u16string_view name, std::u16string& out) {
    std::u16string ext;
    HRESULT hr = GetUserLanguageExt(ext);
    if (FAILED(hr) || ext.empty()) hr = GetSystemLanguageExt(ext);
    out = SUCCEEDED(hr) ? localizedName(name, ext) : std::u16string(name);
    return hr;
}

// Works out the localized name and loads nothing itself; Initialize hands that name to the module.
HRESULT CComI18n::LoadXMLResource(std::u16string_view name, std::u16string& out) {
    return GetLocalizedFileName(name, out);
}

HRESULT CComI18n::GetSystemLanguageExt(std::u16string& out) {
    return readValue(kLocaleKey, "LanguageExt", out);
}

// Comes from the local-machine hive like the system value, because readValue opens no other.
HRESULT CComI18n::GetUserLanguageExt(std::u16string& out) {
    return readValue(kUsersKey + classId_, "LanguageExt", out);
}

// The result is an index from 0 to 31 into both language tables. A missing or empty setting counts
// as "EN", index 9; a code not in the table gives 0. The comparison is case-sensitive, so "de" is
// not found.
int32_t CComI18n::GetLanguageIndex() {
    std::u16string ext;
    if (FAILED(GetSystemLanguageExt(ext)) || ext.empty()) ext = u"EN";
    const std::string code = base::utf16ToAnsi(ext);
    for (size_t i = 0; i < kI18nLanguageCodes.size(); ++i)
        if (kI18nLanguageCodes[i] == code) return int32_t(i);
    return 0;
}

// Needs no range check, since GetLanguageIndex stays within the table; an unknown language gives
// identifier 0.
uint16_t CComI18n::GetLangId() {
    return kI18nLanguageIds[size_t(GetLanguageIndex())];
}

// A null handle is ignored, so an instance set earlier stays in force.
void CComI18n::SetResourceInstance(win::ModuleHandle instance) {
    if (instance) module_.SetResourceInstance(instance);
}

HRESULT CComI18n::GetUserResourceDll(std::u16string& out) {
    return readValue(kUsersKey + classId_, "ResourceDLL", out);
}

HRESULT CComI18n::GetSystemResourceDll(std::u16string& out) {
    return readValue(kAddInsKey + classId_, "ResourceDLL", out);
}

HRESULT CComI18n::GetXMLResource(std::u16string& out) {
    std::u16string file, friendlyName;
    const HRESULT hr = readValue(kAddInsKey + classId_, "XMLResource", file);
    readValue(kAddInsKey + classId_, "FriendlyName", friendlyName);
    // An empty file name returns success with `out` untouched, which is why Initialize also tests
    // for an empty name.
    if (FAILED(hr) || file.empty()) return hr;
    return LoadXMLResource(file, out);
}

HRESULT CComI18n::GetBaseName(std::u16string& out) {
    return readValue(kAddInsKey + classId_, "BaseName", out);
}

win::ModuleHandle CComI18n::GetResourceInstance() {
    return module_.GetResourceInstance();
}

win::ModuleHandle CComI18n::loadResourceLibrary(const std::u16string& name) const {
    return name.empty() ? nullptr : win::loadLibrary(base::utf16ToAnsi(name));
}

// Looks for the resource library in three steps, each tried only if the one before gave no handle:
// the user's DLL, the system's DLL, then a name built from the base name and language. Finding no
// library is not an error; the result depends on the XML resource alone.
HRESULT CComI18n::Initialize() {
    std::u16string name;
    win::ModuleHandle library = nullptr;
    if (SUCCEEDED(GetUserResourceDll(name))) library = loadResourceLibrary(name);
    if (!library && SUCCEEDED(GetSystemResourceDll(name))) library = loadResourceLibrary(name);
    if (!library) {
        std::u16string ext, baseName;
        if ((FAILED(GetUserLanguageExt(ext)) || ext.empty()) &&
            (FAILED(GetSystemLanguageExt(ext)) || ext.empty()))
            ext = u"EN";
        // Base name "Tool" and language "DE" give "ToolRes_DE.dll".
        if (SUCCEEDED(GetBaseName(baseName)))
            library = loadResourceLibrary(baseName + u"Res_" + ext + u".dll");
    }
    if (library) {
        SetResourceInstance(library);
        // Remembered so that Terminate frees the library loaded here.
        ownedLibrary_ = library;
        ownsResourceLibrary_ = true;
    }
    std::u16string file;
    const HRESULT hr = GetXMLResource(file);
    if (SUCCEEDED(hr) && !file.empty()) module_.LoadXMLResource(file);
    return SUCCEEDED(hr) ? S_OK : hr;
}

// Forgets the library even when freeing it fails, so a second call does not free it again. The XML
// resource is released whatever happened to the library.
HRESULT CComI18n::Terminate() {
    HRESULT hr = S_OK;
    if (ownsResourceLibrary_ && ownedLibrary_) {
        if (!win::freeLibrary(ownedLibrary_)) hr = E_FAIL;
        ownedLibrary_ = nullptr;
        ownsResourceLibrary_ = false;
    }
    module_.ReleaseXMLResource();
    return hr;
}

}  // namespace download
