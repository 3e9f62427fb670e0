// CXMLConfigSettings: the four configuration inputs of the Wend 4.5 path, built from the
// settings record:
// - the device configuration XML with which the destination data server's device is opened;
// - the session parameters dictionary ("Halvard.Dictionary", identifier -> byte array) handed
//   to the secured-session connect as the tool context;
// - the secured-session configuration XML;
// - the job XML handed to the transfer service.
// Each is a built-in template loaded into an "MSXML2.DOMDocument" and edited from the record.
// The master password in the templates is the record's master password setting; the session
// texts are never logged, and the templates' comments do not show the password.
//
// A failing call gives a null dictionary, an empty text or E_FAIL. Its error texts go to the
// calibrator's trace entry (which drops them) and stay readable through ErrorTexts() until the
// next call. Nothing else is kept between calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "com/automation.h"
#include "com/ptr.h"
#include "kernel/dictionary.h"
#include "util/byte_array_value.h"
#include "xml/dom.h"

namespace download {

class CCalibrationSettings;
class CLogger;

class CXMLConfigSettings {
  public:
    // Neither is owned; `calibrator` only owns the trace entries.
    CXMLConfigSettings(const CCalibrationSettings* settings, const CLogger* calibrator)
        : settings_(settings), calibrator_(calibrator) {}
    virtual ~CXMLConfigSettings() = default;
    CXMLConfigSettings(const CXMLConfigSettings&) = delete;
    CXMLConfigSettings& operator=(const CXMLConfigSettings&) = delete;

    // The six session parameters; null on failure.
    com::Ptr<IQzDictionary> GetToolContextDictionary();
    std::string GetSessionConfigLevel();
    // The device configuration XML; empty on failure.
    std::string GetBrastleCofig();
    HRESULT UpdateDeviceXMLNode(IXMLDOMDocument* document);
    // The job XML; empty on failure.
    std::string GetYorlConfig();
    HRESULT UpdateYorlXMLNode(IXMLDOMDocument* document);

    // Pairs of hexadecimal digits as bytes (a pair read as strtol reads it, low 8 bits kept);
    // none for an odd length.
    static std::unique_ptr<util::ByteArrayValue> ConvertHexStringToByteArray(BSTR hex);
    // Each character's code, taken as a signed byte, in lower-case hexadecimal without leading
    // zeros.
    static std::string EncodeAsHex(std::string_view text);
    // Pads a text of up to 11 characters with "00" pairs to 12 (13 for an odd length).
    static void PadHex(std::string& text);
    // The product identifier of a Wend 4.5 ECM type; empty for another type.
    static std::u16string ProductIdOf(uint16_t ecmType);

    // The error texts the last call traced.
    const std::vector<std::string>& ErrorTexts() const { return errorTexts_; }

  private:
    std::string PasswordData() const;
    std::string ToolVersionData() const;
    std::string ToolInstanceData() const;
    // The data text of a session parameter: the record's value for the password and the tool,
    // `templateData` for the others.
    std::string ParamDataOf(uint32_t id, const std::string& templateData) const;
    std::string SessionTemplate() const;
    std::string JobTemplate() const;
    using Update = HRESULT (CXMLConfigSettings::*)(IXMLDOMDocument*);
    // Loads `text` into a new document, runs `update` on it and gives the document's XML;
    // empty, with `error` traced, when a step fails.
    std::string BuildDocumentText(std::string error, const std::string& text,
                                  const char* loadFailure, Update update, const char* updateFailure,
                                  int32_t traceCode);
    void Trace(int32_t code, const std::string& text);

    const CCalibrationSettings* settings_;
    const CLogger* calibrator_;
    std::vector<std::string> errorTexts_;
};

}  // namespace download
