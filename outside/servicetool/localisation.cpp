// The service tool's English resource and its registry values.
#include "servicetool/localisation.h"

#include <fstream>
#include <map>

#include "win/registry.h"

namespace servicetool {
namespace {

constexpr char kAddInsKey[] =
    "software\\halvard\\ombrel\\pellar\\6.0\\system\\kernel\\aif\\addins\\";
constexpr char kLocaleKey[] = "software\\halvard\\ombrel\\pellar\\6.0\\system\\kernel\\cs\\Locale";

// The texts that say more than their number; every other string reads "Calibration step N.".
const std::map<uint32_t, std::string>& namedTexts() {
    static const std::map<uint32_t, std::string> texts = {
        {103, "Downloading the calibration..."},
        {104, "Download progress"},
        {107, "Reading the ECM state..."},
        {109, "Reading the calibration file..."},
        {110, "Connecting to the ECM..."},
        {111, "Could not connect to the ECM."},
        {112, "The calibration is complete."},
        {113, "The calibration failed."},
        {114, "The ECM does not match the calibration."},
        {123, "Audit trail"},
        {126, "restored"},
        {127, "not restored"},
        {129, "Saving the ECM tokens..."},
        {130, "Saving the ECM parameters..."},
        {146, "Ignition key"},
        {147, "Restore report"},
        {157, "Could not save the data plate."},
        {158, "Could not save the ECM tokens."},
        {160, "Could not load the calibration."},
        {554, "Turn the ignition key off, then press OK."},
        {555, "Turn the ignition key on, then press OK."},
    };
    return texts;
}

}  // namespace

std::vector<uint32_t> resourceStringNumbers() {
    std::vector<uint32_t> numbers;
    auto range = [&](uint32_t first, uint32_t last) {
        for (uint32_t n = first; n <= last; ++n) numbers.push_back(n);
    };
    range(103, 147);
    range(153, 160);
    range(161, 170);
    range(554, 555);
    return numbers;
}

std::string englishResource() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RESOURCES>\n";
    xml += "  <RESOURCE Tag=\"1001\" Language=\"EN\">\n";
    for (uint32_t n : resourceStringNumbers()) {
        auto named = namedTexts().find(n);
        const std::string text = named != namedTexts().end()
                                     ? named->second
                                     : "Calibration step " + std::to_string(n) + ".";
        xml += "    <STRING ID=\"" + std::to_string(n) + "\">" + text + "</STRING>\n";
    }
    xml += "  </RESOURCE>\n</RESOURCES>\n";
    return xml;
}

std::filesystem::path writeEnglishResource(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / "Dl_EN.xml";
    std::ofstream(path, std::ios::binary) << englishResource();
    return path;
}

uint32_t installLocalisation(const std::filesystem::path& xmlResource,
                             std::string_view languageExt) {
    const std::string id = kDownloadAddInId;
    for (const std::string& key : {kAddInsKey + id, kAddInsKey + ("{" + id + "}")}) {
        win::RegKey addIn;
        if (uint32_t error = win::RegKey::create(win::RegHive::LocalMachine, key, addIn))
            return error;
        if (uint32_t error = addIn.setString("XMLResource", xmlResource.string())) return error;
        if (uint32_t error = addIn.setString("FriendlyName", "Calibration Download")) return error;
    }
    win::RegKey locale;
    if (uint32_t error = win::RegKey::create(win::RegHive::LocalMachine, kLocaleKey, locale))
        return error;
    return locale.setString("LanguageExt", languageExt);
}

}  // namespace servicetool
