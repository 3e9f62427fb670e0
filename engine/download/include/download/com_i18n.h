// CComI18n: the localisation base of the download component. It reads the service tool's
// language settings from the registry, chooses a language resource library and the localised
// name of the XML resource, and loads that resource into the module (download/xml_com_module.h).
//
// Registry keys are only opened and read, never created or written, so an account that may not
// write there keeps its texts. Every key is under HKEY_LOCAL_MACHINE:
//   kLocaleKey                           LanguageExt (system-wide)
//   kUsersKey + <class id>               LanguageExt, ResourceDLL (per user "Administrator")
//   kAddInsKey + <class id>              ResourceDLL, XMLResource, FriendlyName, BaseName
//   kAddInsKey + {<class id>}            XMLResource, as read when an object is made
// A missing key, value or resource file leaves the texts empty; it is never a failure.
//
// Constructing an object loads the XML resource (or counts one more reference on the document
// an earlier object loaded). Initialize and Terminate are not called by the component.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "com/automation.h"
#include "download/xml_com_module.h"
#include "win/library.h"

namespace download {

inline constexpr char kLocaleKey[] =
    "software\\halvard\\ombrel\\pellar\\6.0\\system\\kernel\\cs\\Locale";
inline constexpr char kUsersKey[] =
    "software\\halvard\\ombrel\\pellar\\6.0\\users\\Administrator\\AddIns\\";
inline constexpr char kAddInsKey[] =
    "software\\halvard\\ombrel\\pellar\\6.0\\system\\kernel\\aif\\addins\\";
// The download component's class identifier, without braces.
inline constexpr char kCalDownloadClassId[] = "D0981E64-275F-11D4-98C7-0004ACAE1471";

class CComI18n {
  public:
    // `classId`: the component's class identifier without braces.
    explicit CComI18n(std::string_view classId = kCalDownloadClassId,
                      CXMLComModule& module = CXMLComModule::instance());
    virtual ~CComI18n() = default;
    CComI18n(const CComI18n&) = delete;
    CComI18n& operator=(const CComI18n&) = delete;

    // Chooses and loads the resource library, then loads the XML resource; 0 or the registry
    // error as an HRESULT.
    virtual HRESULT Initialize();
    // Frees the resource library this object loaded and drops one reference on the document;
    // E_FAIL when freeing failed.
    virtual HRESULT Terminate();
    // The file name with its language part (between the last '_' and the last '.') replaced by
    // the language extension (user's, else system's) when that part has the extension's
    // length; unchanged otherwise. Without an extension: the registry error.
    virtual HRESULT GetLocalizedFileName(std::u16string_view name, std::u16string& out);
    virtual HRESULT LoadXMLResource(std::u16string_view name, std::u16string& out);
    virtual HRESULT GetSystemLanguageExt(std::u16string& out);
    virtual HRESULT GetUserLanguageExt(std::u16string& out);
    // Index of the system language extension ("EN" without one) in the language table, 0 when
    // it is not there, and the Windows language identifier of that index.
    virtual int32_t GetLanguageIndex();
    virtual uint16_t GetLangId();
    virtual void SetResourceInstance(win::ModuleHandle instance);
    virtual HRESULT GetUserResourceDll(std::u16string& out);
    virtual HRESULT GetSystemResourceDll(std::u16string& out);
    // The localised name of the add-in's XMLResource, when it is there and not empty.
    virtual HRESULT GetXMLResource(std::u16string& out);
    virtual HRESULT GetBaseName(std::u16string& out);
    virtual win::ModuleHandle GetResourceInstance();

  protected:
    CXMLComModule& module() const { return module_; }

  private:
    HRESULT readValue(const std::string& key, std::string_view name, std::u16string& out) const;
    // The file name localised with `ext` (see GetLocalizedFileName).
    static std::u16string localizedName(std::u16string_view name, std::u16string_view ext);
    win::ModuleHandle loadResourceLibrary(const std::u16string& name) const;

    std::string classId_;
    CXMLComModule& module_;
    win::ModuleHandle ownedLibrary_ = nullptr;
    bool ownsResourceLibrary_ = false;
};

}  // namespace download
