// CCalibrationCheckProcess; see transfer/calibration_check_process.h.
#include "transfer/calibration_check_process.h"

#include <cctype>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "entity_values.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "kernel/msg_params.h"
#include "mfp_request_creation.h"
#include "trace_record.h"
#include "transfer/configuration_setting.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "transfer/yorl_messages.h"

namespace transfer {
namespace {

// The two calibration types that PreProcess tells apart. The checks receive them as an argument,
// and the harness key check uses the value to choose where it reads from.
constexpr int32_t kCheckWend38 = 7;
constexpr int32_t kCheckWend45 = 8;
// These two are compared with calibrationMode(), a separate set of numbers from the calibration
// types above.
constexpr int32_t kRecalibrationMode = 2;
constexpr int32_t kWend45RunningWend38Mode = 5;
// Starts with a space because askToContinue appends it directly to a sentence.
constexpr std::u16string_view kCheckQuestion = u" Do you want to continue download or cancel?";

// Ignores case for ASCII letters only: "AB1" matches "ab1", while other characters must be
// identical. Two empty texts match. The test against 128 also keeps the argument of tolower within
// the range it is defined for.
bool checkTextsMatch(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char16_t x = a[i] < 128 ? char16_t(std::tolower(int(a[i]))) : a[i];
        const char16_t y = b[i] < 128 ? char16_t(std::tolower(int(b[i]))) : b[i];
        if (x != y) return false;
    }
    return true;
}

// The value entity `name` of the server; a name the server does not know is raised by it.
com::Ptr<IQzCalValueEntity> checkValueEntity(IQzAmbrel* server, const char* name) {
    if (!server) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
    com::Ptr<IQzCalEntity> entity;
    com::check(server->GetEntityByName(nullptr, com::Bstr(name), entity.put()), server,
               iidOf<IQzAmbrel>());
    // An entity that exists but offers no value interface is treated like a missing one, and the
    // error names it.
    auto value = entity ? entity.as<IQzCalValueEntity>() : com::Ptr<IQzCalValueEntity>();
    if (!value) kernel::raiseError(E_FAIL, IID_IQzYorl, "The entity %s holds no value.", name);
    return value;
}

// The value entity, or null when the server has none by that name or it holds no value.
com::Ptr<IQzCalValueEntity> checkOptionalValueEntity(IQzAmbrel* server, const char* name) {
    com::Ptr<IQzCalEntity> entity;
    if (!server || FAILED(server->GetEntityByName(nullptr, com::Bstr(name), entity.put())) ||
        !entity) {
        // The failed lookup may have left a COM error object; it is cleared because null is an
        // ordinary answer here, and the caller decides whether it is an error.
        SetErrorInfo(0, nullptr);
        return nullptr;
    }
    return entity.as<IQzCalValueEntity>();
}

std::u16string checkScaledText(IQzCalValueEntity* value) {
    com::Bstr text;
    com::check(value->get_ScaledValue(text.out()), value, iidOf<IQzCalValueEntity>());
    return text.str();
}

// Where and how a hard-coded parameter is read.
struct CheckMfpItem {
    HardCodedParameterEnum item;
    int32_t number;  // a name-table number, or an address for MFP_GET_DATA_BY_ADDR
    // For a numeric row at most 4, because putMfpValue packs the bytes into 32 bits; the text rows
    // are longer.
    int32_t length;
    tagMfpReadTypeEnum readType;
    bool text;  // the bytes up to the first zero byte, else a number most significant first
};
// GetMfpParameterValue looks items up here. An item without a row is not an error there: the call
// returns S_OK and leaves the result untouched, so a new item needs its own row, and only one.
constexpr CheckMfpItem kCheckMfpItems[] = {
    {HardCodedParameterEnum::Entry24, 24, 4, MFP_GET_DATA_BY_NTN, false},
    {HardCodedParameterEnum::BootLoaderVersion, 69, 4, MFP_GET_DATA_BY_NTN, false},
    {HardCodedParameterEnum::ModuleNameId, 0, 2, MFP_GET_DATA_BY_NTN, false},
    {HardCodedParameterEnum::AddressText, 0x0100004E, 8, MFP_GET_DATA_BY_ADDR, true},
    {HardCodedParameterEnum::Entry1, 1, 4, MFP_GET_DATA_BY_NTN, false},
    {HardCodedParameterEnum::Entry72, 72, 4, MFP_GET_DATA_BY_NTN, false},
    {HardCodedParameterEnum::Entry11, 11, 2, MFP_GET_DATA_BY_NTN, false},
    {HardCodedParameterEnum::Entry12, 12, 2, MFP_GET_DATA_BY_NTN, false},
    {HardCodedParameterEnum::HarnessKeyInputStatus, 7232, 2, MFP_GET_DATA_BY_NTN, false},
    {HardCodedParameterEnum::Entry5Text, 5, 6, MFP_GET_DATA_BY_NTN, true},
    {HardCodedParameterEnum::Entry16, 16, 1, MFP_GET_DATA_BY_NTN, false},
};

// The answer of a table item as its result type.
void putMfpValue(const CheckMfpItem& entry, const std::vector<uint8_t>& bytes, VARIANT* value) {
    // Frees what the variant held, so the caller must pass an initialised one.
    VariantClear(value);
    if (entry.text) {
        std::string text;
        for (uint8_t b : bytes) {
            if (b == 0) break;
            text.push_back(char(b));
        }
        value->vt = VT_BSTR;
        // detach() hands the string to the variant, and whoever clears the variant frees it.
        value->bstrVal = com::Bstr(text).detach();
        return;
    }
    uint32_t number = 0;
    // The first byte ends up most significant: 0x12, 0x34 gives 0x1234, which is 4660. An empty
    // answer gives 0.
    for (uint8_t b : bytes) number = (number << 8) | b;
    value->vt = VT_I4;
    // A number with its top bit set becomes negative here; callers that need the bits cast back to
    // uint32_t.
    value->lVal = int32_t(number);
}

// Raises the check's hop over whatever its body raised; an exception without an HRESULT
// becomes E_UNEXPECTED.
template <class Body>
bool checkStep(const char* hop, Body&& body) {
    return kernel::guardRoutine(hop, std::forward<Body>(body));
}

}  // namespace

int32_t CCalibrationCheckProcess::DottedVersionNumber(std::string_view text) {
    std::string digits;
    std::string_view rest = text;
    std::string_view field;
    for (int round = 0; round < 4; ++round) {
        // When no dot is left, rest is not shortened any more, so a short text repeats its last
        // field: "5.1" gives 05010101.
        const std::size_t dot = rest.find('.');
        if (dot != std::string_view::npos && dot > 0)
            field = rest.substr(0, dot);
        else if (!rest.empty())
            field = rest;
        char printed[16];
        std::snprintf(printed, sizeof printed, "%02ld", long(LeadingDecimal(field)));
        digits += printed;
        if (dot != std::string_view::npos) rest = rest.substr(dot + 1);
    }
    return LeadingDecimal(digits);
}

// Chooses the checks by calibration type and, for kCheckWend45, by mode. A type other than the two
// known ones passes unchecked, because compatible starts as true.
HRESULT CCalibrationCheckProcess::PreProcess(com::Ptr<IQzAmbrel>& source,
                                             com::Ptr<IQzAmbrel>& destination) {
    return kernel::guardRoutine("CCalibrationCheckProcess::PreProcess", [&] {
        TraceRecord(logger(), "CCalibrationCheckProcess::PreProcess", "CalibrationCheckProcess",
                    __LINE__);
        // A cancelled run reports success and sends neither the start nor the end message.
        if (cancelled()) return S_OK;
        SendProgressMsg(messageFactory(), MSG_PROG_START_CC_PROCESS, group(), MSG_ORIG_YORL,
                        u"Checking if the calibration is compatible with the destination module...",
                        MSGPROG_MINOR, nullptr);
        if (!configuration()) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
        int32_t type = 0;
        com::check(configuration()->GetCalibrationType(&type));
        bool compatible = true;
        if (type == kCheckWend38) {
            compatible = CheckWend38ModuleCompatibility(source, destination, kCheckWend38);
        } else if (type == kCheckWend45 && calibrationMode() == kRecalibrationMode) {
            // In recalibration mode the module's values come from the destination's ConfigFile
            // entities instead of being read from the module. The product is compared first, and a
            // false result skips the module checks.
            compatible = CheckVornProductCompatibility(source, destination) &&
                         CheckVornModuleCompatibility(source, destination);
        } else if (type == kCheckWend45) {
            // In the other modes the module itself is asked through MFP reads.
            compatible = CheckMfpModuleCompatibility(source, destination);
        }
        // The checks return false only for a type they do not handle. A mismatch that the user
        // refuses does not arrive here, since askToContinue has already raised.
        if (!compatible)
            kernel::raiseError(E_POINTER, IID_IQzYorl,
                               "The calibration is not compatible with the module!");
        SendProgressMsg(messageFactory(), MSG_PROG_END_CC_PROCESS, group(), MSG_ORIG_YORL,
                        u"Successfully completed calibration calibration check process.",
                        MSGPROG_MINOR, nullptr);
        return S_OK;
    });
}

// Puts a mismatch to the user as an OK/Cancel question. Returning means the download may go on, so
// the checks return true right after the call; any other answer raises and ends the process.
void CCalibrationCheckProcess::askToContinue(
    int32_t identifier, std::u16string_view sentence,
    std::initializer_list<std::pair<const char*, std::u16string_view>> values,
    std::u16string_view signature, int32_t line) {
    com::Ptr<IQzMsgParams> parameters;
    // The parameter object is created only when there are values; otherwise the message is sent
    // with a null one.
    if (values.size() != 0) {
        parameters = com::create<IQzMsgParams>("Halvard.MsgParams");
        for (const auto& [name, value] : values)
            com::check(parameters->AddParameter(com::Bstr(name), com::Variant(value).get()));
    }
    const int32_t response =
        SendDiagnosticMsg(messageFactory(), identifier, group(), MSG_ORIG_YORL, MSGREQ_OKCANCEL,
                          std::u16string(sentence) + std::u16string(kCheckQuestion), signature,
                          MSGSEV_ERROR, parameters.get(), u"CalibrationCheckProcess", line);
    // Nobody answering counts as OK: the download goes on.
    if (response == MSGRT_OK || response == MSGRT_UNSPECIFIED) return;
    // Raises the sentence without the question. It goes through "%s" because it can contain text
    // read from the module or calibration, where a percent sign must not act as a format.
    kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", com::Bstr(sentence).ansi().c_str());
}

// The name is compared before the boot loader version, so a refused name ends the process before a
// second question is asked. The final false selects MFP reads for the boot loader version.
bool CCalibrationCheckProcess::CheckWend38ModuleCompatibility(Server& source, Server& destination,
                                                              int32_t type) {
    return checkStep("CCalibrationCheckProcess::CheckWend38ModuleCompatibility", [&] {
        TraceRecord(logger(), "CCalibrationCheckProcess::CheckWend38ModuleCompatibility",
                    "CalibrationCheckProcess", __LINE__);
        return CheckECMNameIDCompatibility(source, destination, type, false) &&
               CheckBootLoaderVersionCompatibility(source, destination, type, false);
    });
}

bool CCalibrationCheckProcess::CheckVornModuleCompatibility(Server& source, Server& destination) {
    return checkStep("CCalibrationCheckProcess::CheckVornModuleCompatibility", [&] {
        TraceRecord(logger(), "CCalibrationCheckProcess::CheckVornModuleCompatibility",
                    "CalibrationCheckProcess", __LINE__);
        if (cancelled()) return true;
        // The true and kCheckWend45 arguments make both checks take the module's side from
        // ConfigFile entities, which suits the recalibration path.
        return CheckBootLoaderVersionCompatibility(source, destination, kCheckWend45, true) &&
               ModuleHarnessKeyCompatibleCheck(source, destination, kCheckWend45);
    });
}

bool CCalibrationCheckProcess::CheckMfpModuleCompatibility(Server& source, Server& destination) {
    return checkStep("CCalibrationCheckProcess::CheckMfpModuleCompatibility", [&] {
        TraceRecord(logger(), "CCalibrationCheckProcess::CheckMfpModuleCompatibility",
                    "CalibrationCheckProcess", __LINE__);
        if (cancelled()) return true;
        // The harness key check gets kCheckWend38 although this path serves kCheckWend45. There
        // the argument only selects where the input status is read, and this value selects the MFP
        // read from the module.
        return CheckBootLoaderVersionCompatibility(source, destination, kCheckWend45, false) &&
               ModuleHarnessKeyCompatibleCheck(source, destination, kCheckWend38);
    });
}

// Compares the product id held by the destination with the one in the calibration header, ignoring
// ASCII case. Both entities are required: a missing one raises instead of asking the user.
bool CCalibrationCheckProcess::CheckVornProductCompatibility(Server& source, Server& destination) {
    return checkStep("CCalibrationCheckProcess::CheckVornProductCompatibility", [&] {
        TraceRecord(logger(), "CCalibrationCheckProcess::CheckVornProductCompatibility",
                    "CalibrationCheckProcess", __LINE__);
        if (cancelled()) return true;
        auto module = checkOptionalValueEntity(destination.get(), "ConfigFile._Product_ID");
        if (!module)
            kernel::raiseError(E_FAIL, IID_IQzYorl,
                               "Failed to get _Product_ID entity in the process of checking the "
                               "VORN product compatibility.");
        auto image = checkOptionalValueEntity(source.get(), "CalHeaders.product_id");
        if (!image)
            kernel::raiseError(E_FAIL, IID_IQzYorl,
                               "Failed to get product_id entity in the process of checking the "
                               "VORN product compatibility.");
        const std::u16string moduleId = checkScaledText(module.get());
        const std::u16string imageId = checkScaledText(image.get());
        if (checkTextsMatch(moduleId, imageId)) return true;
        const std::u16string sentence = u"The product id - " + imageId +
                                        u" in calibration does not match the id - " + moduleId +
                                        u" in ECM.";
        // The names are the keys under which the message receives the two ids; they have to match
        // what the message expects.
        askToContinue(MSG_DIAG_NOT_COMPATIBLE_PPRO_ID, sentence,
                      {{"calProdID", imageId}, {"ecmProdID", moduleId}}, u"CheckCalCompatibility",
                      __LINE__);
        return true;
    });
}

// Handles kCheckWend38 only and returns false for another type. The last argument is not used.
bool CCalibrationCheckProcess::CheckECMNameIDCompatibility(Server& source, Server& destination,
                                                           int32_t type, bool) {
    return checkStep("CCalibrationCheckProcess::CheckECMNameIDCompatibility", [&] {
        TraceRecord(logger(), "CCalibrationCheckProcess::CheckECMNameIDCompatibility",
                    "CalibrationCheckProcess", __LINE__);
        // Cancelling yields true so that PreProcess does not report an incompatibility that was
        // never found.
        if (cancelled()) return true;
        if (type != kCheckWend38) return false;
        const std::u16string imageName =
            checkScaledText(checkValueEntity(source.get(), "CalHeaders.ModuleID").get());
        // The module sends its two name characters first to last; the read takes them most
        // significant first, so they come back out low byte first.
        const uint32_t read =
            uint32_t(mfpValue(destination.get(), HardCodedParameterEnum::ModuleNameId));
        // Reverses the four bytes. For the characters "AB" the read is 0x4142 and the result
        // 0x42410000.
        const uint32_t swapped =
            (read >> 24) | ((read >> 8) & 0xFF00) | ((read << 8) & 0xFF0000) | (read << 24);
        char hex[16];
        // Prints at least four digits, which the next line relies on when it takes the first four:
        // a read of 0 prints "0000" and leads to an empty name. For "AB" the text is "42410000",
        // and its first four digits give 0x4241.
        std::snprintf(hex, sizeof hex, "%04x", unsigned(swapped));
        const uint32_t leading = uint32_t(std::stoul(std::string(hex, 4), nullptr, 16));
        std::u16string moduleName;
        // Takes the low byte first, so 0x4241 yields 0x41 and then 0x42, which is "AB" again. A
        // zero byte ends the name.
        for (uint32_t byte : {leading & 0xFF, (leading >> 8) & 0xFF}) {
            if (byte == 0) break;
            moduleName += char16_t(byte);
        }
        if (checkTextsMatch(imageName, moduleName)) return true;
        const std::u16string sentence = u"The module name/id - " + imageName +
                                        u" in calibration does not match the name/id - " +
                                        moduleName + u" in ECM.";
        askToContinue(MSG_DIAG_NOT_COMPATIBLE_NAME, sentence,
                      {{"calModuleName", imageName}, {"ecmModuleName", moduleName}},
                      u"CheckCalCompatibility", __LINE__);
        return true;
    });
}

// Checks that the module's boot loader version lies in the range given by the calibration header.
// The type selects the header entity names; isRecal selects whether the module's version comes
// from a ConfigFile entity or from an MFP read.
bool CCalibrationCheckProcess::CheckBootLoaderVersionCompatibility(Server& source,
                                                                   Server& destination,
                                                                   int32_t type, bool isRecal) {
    return checkStep("CCalibrationCheckProcess::CheckBootLoaderVersionCompatibility", [&] {
        TraceRecord(logger(), "CCalibrationCheckProcess::CheckBootLoaderVersionCompatibility",
                    "CalibrationCheckProcess", __LINE__);
        if (cancelled()) return true;
        const char* startName = nullptr;
        const char* endName = nullptr;
        // The two calibration types name the same range entities differently. Another type has no
        // range to compare with and returns false.
        if (type == kCheckWend38) {
            startName = "CalHeaders.StartBootLoaderVersion";
            endName = "CalHeaders.EndBootLoaderVersion";
        } else if (type == kCheckWend45) {
            startName = "CalHeaders.start_boot_loader_version";
            endName = "CalHeaders.end_boot_loader_version";
        } else {
            return false;
        }
        std::u16string moduleText;
        int32_t moduleNumber = 0;
        if (isRecal) {
            moduleText = checkScaledText(
                checkValueEntity(destination.get(), "ConfigFile._Boot_Loader_Version").get());
            const std::string narrow = com::Bstr(moduleText).ansi();
            // A text without a dot counts as version 0 here, unlike the range ends below, which
            // are then read as a plain number.
            moduleNumber = narrow.find('.') == std::string::npos ? 0 : DottedVersionNumber(narrow);
        } else {
            // The cast restores the unsigned bits, so that the shifts and the hex print below work
            // on the raw four bytes.
            const uint32_t version =
                uint32_t(mfpValue(destination.get(), HardCodedParameterEnum::BootLoaderVersion));
            char hex[16];
            std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(version));
            moduleNumber = LeadingDecimal(hex);
            if (type == kCheckWend45 || calibrationMode() == kWend45RunningWend38Mode) {
                char dotted[32];
                std::snprintf(dotted, sizeof dotted, "%d.%d.%d.%d", int(int8_t(version >> 24)),
                              int(int8_t(version >> 16)), int(int8_t(version >> 8)),
                              int(int8_t(version)));
                moduleText = com::Bstr(dotted).str();
            } else {
                moduleText = com::Bstr(hex).str();
            }
        }
        auto rangeEnd = [&](const char* name, std::u16string& shown) {
            shown = checkScaledText(checkValueEntity(source.get(), name).get());
            const std::string narrow = com::Bstr(shown).ansi();
            return narrow.find('.') == std::string::npos ? LeadingDecimal(narrow)
                                                         : DottedVersionNumber(narrow);
        };
        std::u16string startText, endText;
        const int32_t start = rangeEnd(startName, startText);
        const int32_t end = rangeEnd(endName, endText);
        if (start <= moduleNumber && moduleNumber <= end) return true;
        const std::u16string sentence =
            u"The module boot loader version - " + moduleText +
            u" is not in the required boot loader range of calibration file from " + startText +
            u" to " + endText;
        askToContinue(MSG_DIAG_NOT_COMPATIBLE_BL, sentence,
                      {{"currentBLVersion", moduleText},
                       {"startBLVersion", startText},
                       {"endBLVersion", endText}},
                      u"CheckCalCompatibility", __LINE__);
        return true;
    });
}

// Masks the module's harness key input status and looks for the result in the calibration's
// compatibility list. checkType selects where the status comes from: the ConfigFile entity for
// kCheckWend45, an MFP read otherwise. It returns true or raises, never false.
bool CCalibrationCheckProcess::ModuleHarnessKeyCompatibleCheck(Server& source, Server& destination,
                                                               int32_t checkType) {
    return checkStep("CCalibrationCheckProcess::ModuleHarnessKeyCompatibleCheck", [&] {
        TraceRecord(logger(), "CCalibrationCheckProcess::ModuleHarnessKeyCompatibleCheck",
                    "CalibrationCheckProcess", __LINE__);
        uint32_t masked = 0;
        bool matched = false;
        try {
            uint32_t input = 0;
            if (checkType == kCheckWend45) {
                input = WholeScaledValue(
                    checkValueEntity(destination.get(), "ConfigFile._Harness_Key_Input_Status")
                        .get());
            } else {
                input = uint32_t(
                    mfpValue(destination.get(), HardCodedParameterEnum::HarnessKeyInputStatus));
            }
            const uint32_t mask = WholeScaledValue(
                checkValueEntity(source.get(), "ConfigFile._Harness_Key_Mask").get());
            // Only the bits set in the mask take part: input 0x35 with mask 0x0F gives 0x05, which
            // a list entry of 5 matches.
            masked = input & mask;
            com::Ptr<IQzCalEntity> entity;
            com::check(
                source->GetEntityByName(
                    nullptr, com::Bstr("ConfigFile._Harness_Key_Compatibility_List"), entity.put()),
                source.get(), iidOf<IQzAmbrel>());
            auto list = entity ? entity.as<IQzCalArrayEntity>() : nullptr;
            // A calibration whose list entity is absent or is not an array sets no restriction, so
            // the check passes.
            if (!list) return true;
            int32_t count = 0;
            com::check(list->get_NumberOfElements(&count), list.get(), iidOf<IQzCalArrayEntity>());
            // Fetched once for the whole loop: put_CurrentIndex moves the array to another
            // element, and this same object then reads the value at that position.
            auto element = ArrayElementValue(list.get(), "The compatibility list has no element.");
            // Stops at the first match, leaving the array's current index on that element.
            for (int32_t index = 0; index < count && !matched; ++index) {
                com::check(list->put_CurrentIndex(index), list.get(), iidOf<IQzCalArrayEntity>());
                matched = WholeScaledValue(element.get()) == masked;
            }
        } catch (...) {
            // Without its entities the check cannot tell: it lets the download go on.
            SetErrorInfo(0, nullptr);
            return true;
        }
        // Asked outside the try block on purpose: a refusal raises from askToContinue, and the
        // catch above would turn it into a pass.
        if (!matched)
            askToContinue(MSG_DIAG_HARNESS_KEY_INPUT_NOT_COMPATIBLE,
                          u"The harness key input status is not compatible. ", {},
                          u"ModuleHarnessKeyCompatibleCheck", __LINE__);
        return true;
    });
}

// Reads the result as a 32-bit integer, so item must be a numeric row of kCheckMfpItems; a text
// row stores a string pointer in the variant instead.
int32_t CCalibrationCheckProcess::mfpValue(IQzAmbrel* server, HardCodedParameterEnum item) {
    com::Variant value;
    GetMfpParameterValue(server, item, value.out());
    return value.get().lVal;
}

// Works out the instruction protocol from the device configuration, then reads the item as its
// table row describes. With a null value pointer the module is still read, but the answer is not
// stored.
HRESULT CCalibrationCheckProcess::GetMfpParameterValue(IQzAmbrel* server,
                                                       HardCodedParameterEnum item,
                                                       VARIANT* value) {
    return kernel::guardRoutine("CCalibrationCheckProcess::GetMfpParameterValue", [&] {
        TraceRecord(logger(), "CCalibrationCheckProcess::GetMfpParameterValue",
                    "CalibrationCheckProcess", __LINE__);
        com::Ptr<IXMLDOMElement> root = GetDeviceConfigurationNode(server);
        com::Ptr<IXMLDOMNode> protocol, j1939, j1708;
        com::check(root->selectSingleNode(com::Bstr("protocol"), protocol.put()));
        // selectSingleNode reports a missing node as S_FALSE with a null pointer, which is not a
        // failure code, so the pointer itself has to be tested.
        if (!protocol)
            kernel::raiseError(E_FAIL, IID_IQzYorl,
                               "Failed to find out the instruction protocol in function "
                               "CCalibrationCheckProcess::GetMfpParameterValue(...)");
        com::check(protocol->selectSingleNode(com::Bstr("J1939"), j1939.put()));
        com::check(protocol->selectSingleNode(com::Bstr("J1708"), j1708.put()));
        com::Ptr<IQzWnxDevice> device = GetDevice(server);
        // J1939 wins when the configuration lists both protocols, then J1708; only when neither
        // node exists does the device decide.
        const tagMfpInstProtocolEnum instructionProtocol =
            j1939 ? BRASTLE_MFPJ1939
                  : (j1708 ? BRASTLE_MFPJ1708_32 : GetInstructionProtocol(device.get()));
        for (const CheckMfpItem& entry : kCheckMfpItems) {
            // The loop runs through the whole table, but each item has a single row, so at most
            // one read is sent.
            if (entry.item != item) continue;
            std::optional<std::vector<uint8_t>> answer;
            try {
                HRESULT processed = S_OK;
                answer = ReadMfpBytes(device.get(), entry.number, 0, entry.readType, entry.length,
                                      instructionProtocol, 0, 0, processed);
            } catch (const com::ComError& error) {
                error.report();
                kernel::raiseChainedError(kernel::kChainAppend, E_FAIL, IID_IQzYorl,
                                          "Failed to fetch MFP parameter.");
            }
            // A read the module did not answer with success has no value to check.
            if (!answer) kernel::raiseError(E_FAIL, IID_IQzYorl, "Failed to fetch MFP parameter.");
            if (value) putMfpValue(entry, *answer, value);
        }
        return S_OK;
    });
}

}  // namespace transfer
