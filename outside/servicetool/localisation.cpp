// The service tool's English resource and its registry values.
#include "servicetool/localisation.h"

#include <fstream>
#include <map>

#include "win/registry.h"

namespace servicetool {
namespace {

// Turns one built-in table of numbered English texts into lookups, an XML resource and registry
// values. The number list, the single lookup and the XML read the same table, so they agree on
// which strings exist. Setting up takes two calls in order: the resource is written into a folder,
// and the path this returns is handed to the registry step, which stores it under both spellings
// of the add-in's key and then sets the language under a key of its own. Besides the table, which
// stays constant once built, nothing is kept between calls.
constexpr char kAddInsKey[] =
    "software\\halvard\\ombrel\\pellar\\6.0\\system\\kernel\\aif\\addins\\";
// Used whole, so it ends without a separator, whereas kAddInsKey ends in one so that an identifier
// can be appended directly.
constexpr char kLocaleKey[] = "software\\halvard\\ombrel\\pellar\\6.0\\system\\kernel\\cs\\Locale";

// The English texts by number, each written for the step, dialog or report line that shows it.
const std::map<uint32_t, std::string>& englishTexts() {
    // Built on the first call and shared from then on. The map sorts by number whatever the order
    // of the entries, so 171 can stand beside 145 here and still come out after 170. Numbers must
    // be unique: a number listed twice would keep a single text without any complaint.
    static const std::map<uint32_t, std::string> texts = {
        // Status texts of the common steps.
        {103, "Preparing the calibration download..."},
        {104, "Writing the calibration into the ECM..."},
        {105, "Programming the header records into the ECM..."},
        // Named among the strings the component needs, though no step shows it today.
        {106, "Please wait..."},
        {107, "Checking the ECM state..."},
        {108, "Programming the ECM..."},
        {109, "Reading the calibration file..."},
        {110, "Connecting to the ECM..."},
        {111, "The download settings are not valid."},
        {112, "The calibration is complete."},
        {113, "The calibration failed."},
        {114, "Could not establish communication with the ECM."},
        // The restore report: labels, caption and the word after each label.
        {115, "Data plate read:"},
        {116, "Adjustable parameters saved:"},
        {117, "Gas-engine controller calibrated:"},
        {118, "Calibration loaded:"},
        {119, "Adjustable parameters restored:"},
        {120, "Data plate restored:"},
        {121, "Calibration report"},
        {122, "Could not update the ECM's audit trail."},
        {123, "Calibration download"},
        {124, "Blocking table saved:"},
        {125, "Blocking table restored:"},
        {126, "OK"},
        {127, "FAILED"},
        {128, "Opening the session with the ECM..."},
        {129, "Waiting for the ECM to restart..."},
        {130, "Writing the ECM's audit trail..."},
        {131, "The calibration has been downloaded into the ECM."},
        // The gas-engine controller.
        {132, "Programming the gas-engine controller..."},
        {133, "The gas-engine controller download failed."},
        {134, "Calibrating the gas-engine controller..."},
        {135, "Connecting to the gas-engine controller..."},
        {136, "Connecting to the gas-engine controller for its labels..."},
        {137, "The gas-engine controller is calibrated."},
        {138, "The gas-engine controller calibration failed."},
        {139, "Reading the controller's identification..."},
        {140, "Reading the controller's container number..."},
        {141, "Reading the controller's checksum kind..."},
        {142, "Loading the controller's calibration file..."},
        {143, "Preparing the controller for programming..."},
        {144, "Reading the controller's checksum..."},
        {145, "Downloading the gas-engine controller's labels..."},
        {171, "Programming the gas-engine controller's labels..."},
        // Dialog captions.
        {146, "Ignition key"},
        {147, "Calibration not compatible"},
        // The two processors of a two-processor ECM.
        {149, "Writing the calibration into processor 0..."},
        {150, "Writing the calibration into processor 1..."},
        {151, "Preparing processor 0 for the download..."},
        {152, "Preparing processor 1 for the download..."},
        // The data plate, adjustable parameters and blocking table kept across a download.
        {153, "The ECM has no adjustable parameters to save."},
        {161, "Saving the blocking table..."},
        {162, "Restoring the blocking table..."},
        {163, "Reading the data plate..."},
        {164, "Saving the adjustable parameters..."},
        {165, "Restoring the adjustable parameters..."},
        {166, "Restoring the data plate..."},
        // Checks of the ECM and the calibration file.
        {154, "Checking the ECM type..."},
        {155, "Reading the header records..."},
        {156, "Processing the header records..."},
        // Failures of the Wend 4.5 steps.
        {157, "Could not read the data plate."},
        {158, "Could not save the adjustable parameters."},
        {159, "Could not reach the ECM's calibration data."},
        {160, "Could not load the calibration into the ECM."},
        // The transfer service's questions about a calibration that does not fit the ECM.
        {167, "The calibration does not match the ECM. Download it anyway?"},
        {168, "The ECM's harness key input does not fit this calibration."},
        {169, "The engine may not run as the vehicle is wired."},
        {170, "Download the calibration anyway?"},
        // The ignition key dialogs.
        {554, "Turn the ignition key off, then press OK."},
        {555, "Turn the ignition key on, then press OK."},
    };
    return texts;
}

}  // namespace

// The map's key order makes the result ascending: 103 comes first, 554 and 555 last. The numbers
// are not contiguous (148 is absent, and 171 is followed by 554), so callers cannot count through
// a range.
std::vector<uint32_t> resourceStringNumbers() {
    std::vector<uint32_t> numbers;
    for (const auto& [number, text] : englishTexts()) numbers.push_back(number);
    return numbers;
}

// An absent number such as 148 gives an empty string. No entry in the table is empty, so an empty
// result does mean that the number is absent.
std::string englishText(uint32_t number) {
    auto found = englishTexts().find(number);
    return found != englishTexts().end() ? found->second : std::string();
}

std::string englishResource() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RESOURCES>\n";
    xml += "  <RESOURCE Tag=\"1001\" Language=\"EN\">\n";
    // Each text is inserted as it stands, without escaping. Apostrophes, as in text 122, are legal
    // in element content, but a new text must not contain an ampersand or a less-than sign, or the
    // document is no longer well-formed.
    for (const auto& [number, text] : englishTexts())
        xml += "    <STRING ID=\"" + std::to_string(number) + "\">" + text + "</STRING>\n";
    xml += "  </RESOURCE>\n</RESOURCES>\n";
    return xml;
}

// The folder must exist beforehand, because ofstream creates the file but not its directories. The
// returned path says where the file belongs, not that the write succeeded.
std::filesystem::path writeEnglishResource(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / "Dl_EN.xml";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is handed on. Binary mode keeps the newlines as built on platforms that
    // would translate them.
    std::ofstream(path, std::ios::binary) << englishResource();
    return path;
}

// Stops at the first registry call that fails and returns its error; values set before that point
// stay in place.
uint32_t installLocalisation(const std::filesystem::path& xmlResource,
                             std::string_view languageExt) {
    const std::string id = kDownloadAddInId;
    // Both keys get identical values, so a reader finds them whichever spelling of the identifier
    // it looks up.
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
    // The last call's result is the function's result, so zero means that all five values were
    // set: two under each add-in key and this one.
    return locale.setString("LanguageExt", languageExt);
}

}  // namespace servicetool
