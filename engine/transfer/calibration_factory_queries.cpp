// CCalibrationFactory's module queries (run location, status, identifier, the Sollam run
// location) and the calibration's interface level; see transfer/calibration_factory.h.
#include <optional>
#include <string>
#include <string_view>

#include "caldata/ambrel.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "device/mfp_request.h"
#include "entity_values.h"
#include "kernel/error_report.h"
#include "mfp_module_steps.h"
#include "sollam_entries.h"
#include "transfer/calibration.h"
#include "transfer/calibration_factory.h"
#include "transfer/vocabulary.h"
#include "transfer/yorl_helper.h"

namespace transfer {
namespace {

// Asks the module where it runs, what status it has and which identifier it carries, and works out
// the interface level from the calibration's header text. The module reads pass on
// instructionProtocol_ and byteOrder_, so both must be set before the first request.
// interfaceLevel_ must be set before getECMID and getSollam_RunLocation, because level 3 switches
// them to the Sollam way of reading. Where an answer is unpacked here, one that is not VT_I4 falls
// back to a default instead of raising an error.
constexpr int32_t kRunLocationEntry = 16;
constexpr int32_t kIdentifierEntry = 0;
constexpr int32_t kSollamInterfaceLevel = 3;

constexpr int32_t kLevelWend20 = 5;
constexpr int32_t kLevelWend38 = 7;
constexpr int32_t kLevelWend45 = 8;

}  // namespace

// An answer counts as a single byte or with that byte doubled: 0xEE and 0xEEEE both give 3, 0xAA
// and 0xAAAA both give 4. 0xEA belongs with 0xAA, not with 0xEE.
int32_t RunLocationOfAnswer(uint32_t answer) {
    switch (answer) {
        case 0xBB:
        case 0xBBBB:
            return kRunLocationBootLoader;
        case 0xEE:
        case 0xEEEE:
            return 3;
        case 0xAA:
        case 0xAAAA:
        case 0xEA:
        case 0xEAEA:
            return 4;
        default:
            return kRunLocationUnknown;
    }
}

int32_t InterfaceLevelOfText(std::u16string_view text) {
    // The first character of each dotted part but the last, then the last part whole: 3.8.2
    // gives 382, 4.10 gives 410; the first two digits of that decide.
    std::string digits;
    // Ends at the last part. After a trailing dot, from equals the length of the text, which
    // substr still accepts, so the last part is then empty.
    for (std::size_t from = 0;;) {
        const std::size_t dot = text.find(u'.', from);
        const std::u16string_view part =
            text.substr(from, dot == text.npos ? text.npos : dot - from);
        if (dot == text.npos) {
            for (char16_t c : part) digits += char(c);
            break;
        }
        // Two dots in a row give an empty part, on which front() must not be called.
        if (!part.empty()) digits += char(part.front());
        from = dot + 1;
    }
    // 3.8.2 is cut to 38 and gives level 7, 4.10 is cut to 41 and gives 7 as well, and 4.5 gives
    // 45 and so level 8. The higher bound has to be tested first.
    const int32_t number = LeadingDecimal(std::string_view(digits).substr(0, 2));
    if (number >= 45) return kLevelWend45;
    if (number >= 38) return kLevelWend38;
    return kLevelWend20;
}

int32_t CCalibrationFactory::GetRunLocation(IQzWnxDevice* device) {
    trace("long CCalibrationFactory::GetRunLocation(IQzWnxDevice* device)", __LINE__);
    return kernel::guardRoutine("CCalibrationFactory::getRunlocation", [&] {
        com::Variant answer;
        ExecuteMfpReadRequest(device, kRunLocationEntry, 0, MFP_GET_DATA_BY_NTN, 1,
                              instructionProtocol_, 1, 0, 0, byteOrder_, answer.out());
        // An answer of another variant type becomes 0, which RunLocationOfAnswer maps to the
        // unknown location.
        return RunLocationOfAnswer(answer.vt() == VT_I4 ? uint32_t(answer.get().lVal) : 0);
    });
}

int32_t CCalibrationFactory::getECMStatus(IQzWnxDevice* device) {
    trace("long CCalibrationFactory::getECMStatus(IQzWnxDevice* device)", __LINE__);
    return kernel::guardRoutine("CCalibrationFactory::getECMStatus", [&] {
        // Preset so that the result is defined even if ReadEcmStatus leaves it unwritten.
        int32_t status = kEcmStatusOther;
        ReadEcmStatus(device, instructionProtocol_, byteOrder_, &status);
        return status;
    });
}

int32_t CCalibrationFactory::getECMID(IQzWnxDevice* device) {
    trace("long CCalibrationFactory::getECMID(IQzWnxDevice* device)", __LINE__);
    return kernel::guardRoutine("CCalibrationFactory::getECMID", [&] {
        auto read = [&](int32_t location, tagMfpReadTypeEnum type) {
            com::Variant value;
            ExecuteMfpReadRequest(device, location, 0, type, 2, instructionProtocol_, 2, 0, 0,
                                  byteOrder_, value.out());
            return value.vt() == VT_I4 ? value.get().lVal : 0;
        };
        if (interfaceLevel_ != kSollamInterfaceLevel)
            return read(kIdentifierEntry, MFP_GET_DATA_BY_NTN);
        // For Sollam the identifier takes two reads: the first fetches a pointer, and the
        // identifier lies kSollamIdentifierBelowPointer below the address it holds.
        const int32_t pointer = read(kSollamIdentifierPointer, MFP_GET_DATA_BY_ADDR);
        return read(pointer - kSollamIdentifierBelowPointer, MFP_GET_DATA_BY_ADDR);
    });
}

// Tries the old item name before the newer one. A null source, a missing item or an unreadable
// value gives level 5 and no error; a header text of 4.5.1 gives 8.
int32_t CCalibrationFactory::getInterfaceLevelFromHeader(IQzAmbrel* source) {
    trace("long CCalibrationFactory::getInterfaceLevelFromHeader(IQzAmbrel* source)", __LINE__);
    return kernel::guardRoutine("CCalibrationFactory::getInterfaceLevelFromHeader", [&] {
        if (!source) return kLevelWend20;
        for (std::string_view name :
             {vocabulary::interfaceLevelItemOld, vocabulary::interfaceLevelItem}) {
            com::Ptr<IQzCalEntity> entity;
            // A lookup that succeeds without handing out an entity also counts as not found.
            if (FAILED(source->GetEntityByName(nullptr, com::Bstr(name), entity.put())) || !entity)
                continue;
            // Clears the COM error information that a failed lookup of the first name may have
            // left on the thread.
            SetErrorInfo(0, nullptr);
            com::Ptr<IQzCalValueEntity> value = entity.as<IQzCalValueEntity>();
            com::Bstr text;
            // Once an item is found the other name is not tried, even if this value cannot be
            // read.
            if (!value || FAILED(value->get_ScaledValue(text.out()))) break;
            return InterfaceLevelOfText(text.view());
        }
        // A calibration whose level cannot be read is taken for the oldest.
        SetErrorInfo(0, nullptr);
        return kLevelWend20;
    });
}

// Tests the executing address against two ranges read from the module, with the bounds themselves
// excluded. With limits 0x1000 and 0x8000, address 0x2000 gives 3. Outside them, with RAM base
// 0x9000 and size 0x400, 0x9010 gives 4, while 0x9000 itself gives the boot loader.
int32_t CCalibrationFactory::getSollam_RunLocation(IQzWnxDevice* device) {
    trace("long CCalibrationFactory::getSollam_RunLocation(IQzWnxDevice* device)", __LINE__);
    return kernel::guardRoutine("CCalibrationFactory::getSollam_RunLocation", [&] {
        if (interfaceLevel_ != kSollamInterfaceLevel) return kRunLocationUnknown;
        auto read = [&](int32_t location, tagMfpReadTypeEnum type,
                        int32_t length) -> std::optional<uint32_t> {
            com::Variant value;
            ExecuteMfpReadRequest(device, location, 0, type, length, instructionProtocol_,
                                  uint32_t(length), 0, 0, byteOrder_, value.out());
            if (value.vt() != VT_I4) return std::nullopt;
            return uint32_t(value.get().lVal);
        };
        // The area's address is needed first, since the two limits are stored at offsets 4 and 6
        // from it.
        const uint32_t area = read(kSollamParameterAreaEntry, MFP_GET_ADDR_AT_NTN, 4).value_or(0);
        const uint32_t low = read(int32_t(area + 4), MFP_GET_DATA_BY_ADDR, 2).value_or(0);
        const uint32_t high = read(int32_t(area + 6), MFP_GET_DATA_BY_ADDR, 2).value_or(0);
        const uint32_t executing = read(kSollamExecutionEntry, MFP_GET_DATA_BY_NTN, 2).value_or(0);
        if (low < executing && executing < high) return 3;
        const uint32_t base = read(kSollamRamAddressEntry, MFP_GET_DATA_BY_NTN, 2).value_or(0);
        const std::optional<uint32_t> size = read(kSollamRamSizeEntry, MFP_GET_DATA_BY_NTN, 2);
        // The size is the one answer kept optional: others that are missing count as 0, but
        // without a size the RAM range cannot be tested.
        if (!size) return kRunLocationUnknown;
        return base < executing && executing < base + *size ? 4 : kRunLocationBootLoader;
    });
}

}  // namespace transfer
