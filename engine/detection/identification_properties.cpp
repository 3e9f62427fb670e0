// The properties of the device-information object that read the module or derive a value from
// what it reports: run location, status, version, phase, the component information, the module
// numbers, the harness-key values, the ECM code and the boot-loader version.
#include <cstdlib>
#include <string>

#include "configuration.h"
#include "detection_texts.h"
#include "device.h"
#include "device_info.h"
#include "device_info_method.h"
#include "j1939_device.h"
#include "parameter_names.h"
#include "phase_identifier.h"
#include "pyxel_globals.h"

namespace detection {
namespace {

// Where the run location and the status word lie in a module.
constexpr PARAMETER kWend45RunLocation{0x01002226, 0, 1, 4};
// Read for module identifiers other than XX, VK and VX. Only the low four bits of the value select
// the location, so higher bits can differ without changing the result.
constexpr PARAMETER kRunLocationNtn{16, 0, 1, 2};
constexpr PARAMETER kStatusWord{11, 0, 2, 2};

// Adjacent string literals join at compile time, so the argument must itself be a literal. The run
// of spaces before "by the product" becomes part of the message text, and editing it changes what
// callers receive.
#define NOT_SUPPORTED_SPACED(first) first "                                       by the product"
constexpr std::string_view kNoMake = "Make property is not supported by the product";
constexpr std::string_view kNoModel = "Model property is not supported by the product";
constexpr std::string_view kNoSerialNumber =
    "Serialnumber property is not supported by the product";
constexpr std::string_view kNoUnitNumber = "Unitnumber property is not supported by the product";
constexpr std::string_view kNoVersion = "Version property is not supported by the product";
constexpr std::string_view kNoModulePartNumber =
    "ModulePartNumber property is not supported by the product";
constexpr std::string_view kNoModuleSerialNumber =
    "ModuleSerialNumber property is not supported by the product";
constexpr std::string_view kNoModuleFootPrint =
    "ModuleFootPrint property is not supported by the product";
constexpr std::string_view kNoHarnessKeyInputStatus =
    "HarnessKeyInputStatus property is not supported by the product";
constexpr std::string_view kNoEcmCode = "ECM code property is not supported by the product";
constexpr std::string_view kNoHarnessKeyEcmInstance =
    NOT_SUPPORTED_SPACED("HarnessKey ECM instance property is not supported");
constexpr std::string_view kNoBootLoaderVersion =
    NOT_SUPPORTED_SPACED("Boot loader version property is not supported");
#undef NOT_SUPPORTED_SPACED

// The J1708 products whose maker is known without a read.
bool makerIsFixed(const std::string& productIdentifier) {
    return productIdentifier == "TXB" || productIdentifier == "TXD";
}

}  // namespace

// Works out where the module is running and keeps the answer in runLocation_. PYXEL_RL_UNKNOWN
// doubles as the mark for "not read yet", so an unknown result is returned but the module is asked
// again on the next call. The module identifier selects one of three ways to read, each with its
// own code values.
QzRunLocationEnum CDeviceInfo::runLocation() {
    if (runLocation_ != PYXEL_RL_UNKNOWN) return runLocation_;
    const std::string identifier = GetDevice().GetModuleIdentifier();
    QzRunLocationEnum location = PYXEL_RL_UNKNOWN;
    if (identifier == "XX") {
        uint32_t value = 0;
        ReadData(kWend45RunLocation, value);
        location = value == 0   ? PYXEL_RL_ROM_BOOT_LOADER
                   : value == 1 ? PYXEL_RL_DEFAULT
                                : PYXEL_RL_UNKNOWN;
    } else if (identifier == "VK" || identifier == "VX") {
        // These modules keep the location under a named parameter in the product cache, with codes
        // of their own, so the nibble decoding further down does not apply to them.
        location = ReadRunLocationCode();
    } else {
        uint32_t value = 0;
        bool read = true;
        try {
            ReadData(kRunLocationNtn, value);
        } catch (const com::ComError& error) {
            // Only a "not supported" answer is a reason to try the status word. Any other failure
            // is reported with the run-location text, as is a "not supported" answer from a module
            // whose level turns out not to be PREWEND.
            if (!IsNotSupportedCode(error.hr())) append(error, text::kNoRunLocation, __LINE__);
            // Must come before the test of wendLevel_, which decides whether the fallback applies.
            InitializeWendLevel();
            if (wendLevel_ != PREWEND) append(error, text::kNoRunLocation, __LINE__);
            // A module before the first Wend level has no run-location parameter: its
            // status word tells whether it runs its boot loader.
            read = false;
            QzModuleStatusEnum status = PYXEL_MS_UNKNOWN;
            try {
                status = moduleStatus();
            } catch (const com::ComError&) {
                // A failed status read is not passed on: the pending COM error object is cleared
                // and status stays PYXEL_MS_UNKNOWN, which leads to PYXEL_RL_UNKNOWN.
                SetErrorInfo(0, nullptr);
            }
            // For example, status word 0x600D gives PYXEL_MS_VALID_PROGRAM and so
            // PYXEL_RL_DEFAULT, while 0x5EED gives PYXEL_MS_INITIAL_LOAD, which tells nothing
            // about the location and ends as unknown.
            location = status == PYXEL_MS_RECALIBRATION_IN_PROGRESS_INVALID_STATE
                           ? PYXEL_RL_ROM_BOOT_LOADER
                       : status == PYXEL_MS_VALID_PROGRAM ? PYXEL_RL_DEFAULT
                                                          : PYXEL_RL_UNKNOWN;
        }
        // Without this test the fallback's answer would be lost: after a failed read value is
        // still 0, which the switch would turn into PYXEL_RL_UNKNOWN.
        if (read) {
            // A value of 0x1E masks to 14 and gives PYXEL_RL_DEFAULT, and 0x2B masks to 11 and
            // gives the ROM boot loader.
            switch (value & 0xF) {
                case 10:
                    location = PYXEL_RL_DEVELOPMENT;
                    break;
                case 11:
                    location = PYXEL_RL_ROM_BOOT_LOADER;
                    break;
                case 14:
                    location = PYXEL_RL_DEFAULT;
                    break;
                default:
                    location = PYXEL_RL_UNKNOWN;
                    break;
            }
        }
    }
    // Reached only when no exception has left the method, so a failed read leaves the earlier
    // state in place and the next call starts afresh.
    runLocation_ = location;
    return location;
}

// Looks up the run-location parameter by name in the product cache, reads it as a byte array and
// maps the resulting number to the enumeration. It stores nothing; runLocation() keeps the result.
QzRunLocationEnum CDeviceInfo::ReadRunLocationCode() {
    const PARAMETER location = productCache_->GetParameterLocation(
        std::string(names::kProductTQM), 1, std::string(names::kRunLocationParameter));
    com::Variant data;
    GetDevice().ReadData(location, data.out());
    const std::vector<uint8_t> bytes = ByteArrayToBytes(data.get());
    // Bytes are joined with the lowest first. A single byte 0x80 gives 128 and so
    // PYXEL_RL_DEFAULT; the bytes 0x10, 0x00 give 16 and so the boot loader. An empty array leaves
    // 0, which maps to unknown.
    uint32_t code = 0;
    // The code is one byte in every known product; more than four would not fit.
    for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) code |= uint32_t(bytes[i]) << (8 * i);
    switch (code) {
        case 16:
            return PYXEL_RL_ROM_BOOT_LOADER;
        case 128:
            return PYXEL_RL_DEFAULT;
        case 208:
            return PYXEL_RL_DEVELOPMENT;
        default:
            return PYXEL_RL_UNKNOWN;
    }
}

// Keeps the status in status_ with the same rule as runLocation(): an unknown status is not
// treated as an answer and is read again. It does not call runLocation(), which matters because
// runLocation() calls this method in its fallback.
QzModuleStatusEnum CDeviceInfo::moduleStatus() {
    if (status_ != PYXEL_MS_UNKNOWN) return status_;
    // Modules identified as XX are taken to hold a valid program, with no status word read.
    status_ =
        GetDevice().GetModuleIdentifier() == "XX" ? PYXEL_MS_VALID_PROGRAM : ReadModuleStatus();
    return status_;
}

QzModuleStatusEnum CDeviceInfo::ReadModuleStatus() {
    uint32_t word = 0;
    ReadData(kStatusWord, word);
    // The whole word must match. Any other value counts as unknown rather than as an error, so
    // callers need to handle PYXEL_MS_UNKNOWN even after a successful read.
    switch (word) {
        case 0x1D0A:
            return PYXEL_MS_RECALIBRATION_IN_PROGRESS_INVALID_STATE;
        case 0x5EED:
            return PYXEL_MS_INITIAL_LOAD;
        case 0x600D:
            return PYXEL_MS_VALID_PROGRAM;
        default:
            return PYXEL_MS_UNKNOWN;
    }
}

HRESULT CDeviceInfo::get_RunLocation(QzRunLocationEnum* location) {
    return method("CDeviceInfo::get_RunLocation", true, [&] {
        requireMaker(__LINE__);
        requirePointer(location, __LINE__);
        *location = runLocation();
    });
}

HRESULT CDeviceInfo::get_Status(QzModuleStatusEnum* status) {
    return method("CDeviceInfo::get_Status", true, [&] {
        requireMaker(__LINE__);
        requirePointer(status, __LINE__);
        *status = moduleStatus();
    });
}

HRESULT CDeviceInfo::get_Version(VARIANT* version) {
    return method("CDeviceInfo::get_Version", true, [&] {
        requireMaker(__LINE__);
        requirePointer(version, __LINE__);
        // VT_EMPTY marks a version not yet fetched. Unlike the numeric properties, which use 0 for
        // this, a version of 0 is therefore kept and not read again.
        if (version_.get().vt == VT_EMPTY) {
            const PARAMETER& located = ensureLocations()[names::kVersion];
            if (located.location != 0) {
                uint32_t value = 0;
                ReadData(located, value);
                version_ = com::Variant(value);
            } else {
                // A module in its boot loader reports the boot loader's version instead.
                bool known = false;
                try {
                    if (runLocation() == PYXEL_RL_ROM_BOOT_LOADER) {
                        int32_t bootVersion = 0;
                        // This goes through the public property, so a failure arrives as an
                        // HRESULT and not as an exception. It leaves known false and leads to the
                        // "not supported" answer below.
                        known = SUCCEEDED(get_BootLoaderVersion(&bootVersion));
                        if (known) version_ = com::Variant(uint32_t(bootVersion));
                    }
                } catch (const com::ComError&) {
                }
                if (!known) {
                    // Drops any error object left by the attempts above, before the version's own
                    // error is reported. The reverse order would wipe out the new error.
                    SetErrorInfo(0, nullptr);
                    notSupported(kNoVersion, __LINE__);
                }
            }
        }
        com::check(version_.copyTo(version));
    });
}

// Refuses a phase while the module is in its boot loader, and otherwise takes it from the
// product's default or from a phase identifier. The boot-loader check comes before the look at
// phase_, so a phase stored earlier is not handed out once the module is known to be in its boot
// loader.
HRESULT CDeviceInfo::get_Phase(BSTR* phase) {
    return method("CDeviceInfo::get_Phase", true, [&] {
        requireMaker(__LINE__);
        requirePointer(phase, __LINE__);
        QzRunLocationEnum location{};
        try {
            location = runLocation();
        } catch (const com::ComError& error) {
            append(error, text::kNoRunLocation, __LINE__);
        }
        bool boot = location == PYXEL_RL_ROM_BOOT_LOADER;
        // When the location is unknown, the status decides instead: a recalibration in progress
        // counts as running in the boot loader. If the status cannot be read either, boot stays
        // false and the phase is still looked for.
        if (location == PYXEL_RL_UNKNOWN) {
            try {
                boot = moduleStatus() == PYXEL_MS_RECALIBRATION_IN_PROGRESS_INVALID_STATE;
            } catch (const com::ComError&) {
                SetErrorInfo(0, nullptr);
            }
        }
        if (boot) raise(HRESULT(0x800410DC), iidOf<IQzScryden>(), text::kNoPhaseInBoot, __LINE__);
        if (phase_.empty()) {
            // The result is not used here, but the call has to stay ahead of the reads of
            // phaseClassName_ and defaultPhase_.
            ensureLocations();
            if (equalsNullPhaseClass(phaseClassName_)) {
                phase_ = defaultPhase_;
            } else {
                // The phase class name selects the identifier, which is handed this object and so
                // can use its other properties to reach a phase.
                PhaseIdentifierRef identifier = PhaseIdentifierFactory(phaseClassName_);
                phase_ = identifier->IdentifyPhase(*this);
            }
        }
        *phase = com::Bstr(phase_).detach();
    });
}

// One request fills make, model, serial number and unit number together. identified_ is set only
// after that call returns, so an exception leaves the next property call free to try again. On a
// device that is not a CJ1939Device nothing is filled and the flag stays false.
void CDeviceInfo::GetIdentification() {
    auto* device = dynamic_cast<CJ1939Device*>(&GetDevice());
    if (!device) return;
    device->GetComponentIdentification(make_, model_, serialNumber_, unitNumber_);
    identified_ = true;
}

// Shared path behind the four component properties. For J1708, key selects the location and the
// text lands in field. For J1939 both arguments are ignored and the members are filled directly,
// so a getter must pass the member that belongs to its key, or it would return the wrong text.
void CDeviceInfo::GetComponentInformation(std::string_view key, std::string& field) {
    const std::string& protocol = GetDevice().GetConfiguration().GetProtocol();
    if (protocol == "J1939") {
        // Reading the make and then the model on J1939 therefore costs one identification, not
        // two.
        if (!identified_) GetIdentification();
        return;
    }
    // With any other protocol the field stays as it is and no error is raised, so the getter can
    // return an empty string.
    if (protocol != "J1708") return;
    // Needed before the maker test too, which reads productIdentifier_.
    const IdentificationLocations& locations = ensureLocations();
    if (key == "Make" && makerIsFixed(productIdentifier_)) {
        // Looks at the stored values directly and reads nothing from the module. The make is
        // refused only if an earlier call has already stored a recalibration status while the
        // location is still unknown.
        if (runLocation_ == PYXEL_RL_UNKNOWN &&
            status_ == PYXEL_MS_RECALIBRATION_IN_PROGRESS_INVALID_STATE)
            notSupported(kNoMake, __LINE__);
        field = "ZELKO";
        return;
    }
    struct Slot {
        std::string_view key;
        int index;
        std::string_view notSupportedText;
    };
    // Ties each key to its place in the located parameters and to its own error text. Both must be
    // added together for a new component property.
    static constexpr Slot kComponentSlots[] = {
        {"Make", names::kMake, kNoMake},
        {"Model", names::kModel, kNoModel},
        {"SerialNumber", names::kSerialNumber, kNoSerialNumber},
        {"UnitNumber", names::kUnitNumber, kNoUnitNumber}};
    for (const Slot& slot : kComponentSlots) {
        if (slot.key != key) continue;
        const PARAMETER& located = locations[std::size_t(slot.index)];
        // Location 0 means the product has no such parameter. The same convention holds for the
        // version, the module numbers and the ECM code.
        if (located.location == 0) notSupported(slot.notSupportedText, __LINE__);
        // J1708 texts are read from the module on each call, because nothing here checks whether
        // field already holds one.
        ReadData(located, field);
    }
}

HRESULT CDeviceInfo::get_Make(BSTR* make) {
    return method("CDeviceInfo::get_Make", true, [&] {
        requirePointer(make, __LINE__);
        GetComponentInformation("Make", make_);
        *make = com::Bstr(make_).detach();
    });
}
HRESULT CDeviceInfo::get_Model(BSTR* model) {
    return method("CDeviceInfo::get_Model", true, [&] {
        requirePointer(model, __LINE__);
        GetComponentInformation("Model", model_);
        *model = com::Bstr(model_).detach();
    });
}
HRESULT CDeviceInfo::get_SerialNumber(BSTR* serialNumber) {
    return method("CDeviceInfo::get_SerialNumber", true, [&] {
        requirePointer(serialNumber, __LINE__);
        GetComponentInformation("SerialNumber", serialNumber_);
        *serialNumber = com::Bstr(serialNumber_).detach();
    });
}
HRESULT CDeviceInfo::get_UnitNumber(BSTR* unitNumber) {
    return method("CDeviceInfo::get_UnitNumber", true, [&] {
        requirePointer(unitNumber, __LINE__);
        GetComponentInformation("UnitNumber", unitNumber_);
        *unitNumber = com::Bstr(unitNumber_).detach();
    });
}

// Returns the stored number, or reads it in the form its length calls for. Because 0 stands for
// "not read yet", a module that really reports 0 is read again on each call.
int32_t CDeviceInfo::moduleNumber(int32_t& stored, int index, std::string_view notSupportedText) {
    if (stored != 0) return stored;
    const PARAMETER& located = ensureLocations()[std::size_t(index)];
    if (located.location == 0) notSupported(notSupportedText, __LINE__);
    // Up to four bytes fit the 32-bit value. The conversion to int32_t keeps the bits, so
    // 0xFFFFFFFF is returned as -1.
    if (located.length >= 1 && located.length <= 4) {
        uint32_t value = 0;
        ReadData(located, value);
        stored = int32_t(value);
        return stored;
    }
    // A longer value is kept as decimal text in the module; it is not kept here.
    std::string text;
    ReadData(located, text);
    // The text "12345" gives 12345. Parsing stops at the first character that is not a digit, and
    // text without leading digits gives 0 with no error.
    return std::atoi(text.c_str());
}

HRESULT CDeviceInfo::get_ModulePartNumber(int32_t* partNumber) {
    return method("CDeviceInfo::get_ModulePartNumber", true, [&] {
        requireMaker(__LINE__);
        requirePointer(partNumber, __LINE__);
        *partNumber =
            moduleNumber(modulePartNumber_, names::kModulePartNumber, kNoModulePartNumber);
    });
}
HRESULT CDeviceInfo::get_ModuleSerialNumber(int32_t* serialNumber) {
    return method("CDeviceInfo::get_ModuleSerialNumber", true, [&] {
        requireMaker(__LINE__);
        requirePointer(serialNumber, __LINE__);
        *serialNumber =
            moduleNumber(moduleSerialNumber_, names::kModuleSerialNumber, kNoModuleSerialNumber);
    });
}
HRESULT CDeviceInfo::get_ModuleFootprint(int32_t* footprint) {
    return method("CDeviceInfo::get_ModuleFootprint", true, [&] {
        requireMaker(__LINE__);
        requirePointer(footprint, __LINE__);
        *footprint = moduleNumber(moduleFootprint_, names::kModuleFootPrint, kNoModuleFootPrint);
    });
}

HRESULT CDeviceInfo::get_HarnessKeyInputStatus(int32_t* status) {
    return method("CDeviceInfo::get_HarnessKeyInputStatus", true, [&] {
        requireMaker(__LINE__);
        requirePointer(status, __LINE__);
        if (harnessKeyInputStatus_ == 0) {
            const PARAMETER& located = ensureLocations()[names::kHarnessKeyInputStatus];
            // There is no test for location 0 here. Instead, every ComError from the read is
            // replaced by the "not supported" answer, so callers cannot tell a communication
            // failure from a missing parameter.
            try {
                uint32_t value = 0;
                ReadData(located, value);
                harnessKeyInputStatus_ = int32_t(value);
            } catch (const com::ComError&) {
                SetErrorInfo(0, nullptr);
                notSupported(kNoHarnessKeyInputStatus, __LINE__);
            }
        }
        *status = harnessKeyInputStatus_;
    });
}

HRESULT CDeviceInfo::get_ECMCode(BSTR* ecmCode) {
    return method("CDeviceInfo::get_ECMCode", true, [&] {
        requirePointer(ecmCode, __LINE__);
        // An empty string marks a code not yet read, so a module that returns empty text is asked
        // again next time.
        if (ecmCode_.empty()) {
            const PARAMETER& located = ensureLocations()[names::kEcmCode];
            if (located.location == 0) notSupported(kNoEcmCode, __LINE__);
            ReadData(located, ecmCode_);
        }
        *ecmCode = com::Bstr(ecmCode_).detach();
    });
}

// Like moduleNumber, with 0 again meaning "not read yet", but without the text form: the parameter
// is read as a number whatever its length.
int32_t CDeviceInfo::locatedNumber(int32_t& stored, int index, std::string_view notSupportedText) {
    if (stored != 0) return stored;
    const PARAMETER& located = ensureLocations()[std::size_t(index)];
    if (located.location == 0) notSupported(notSupportedText, __LINE__);
    uint32_t value = 0;
    ReadData(located, value);
    stored = int32_t(value);
    return stored;
}

HRESULT CDeviceInfo::get_HarnessKeyECMInstance(int32_t* instance) {
    return method("CDeviceInfo::get_HarnessKeyECMInstance", true, [&] {
        requirePointer(instance, __LINE__);
        *instance = locatedNumber(harnessKeyEcmInstance_, names::kHarnessKeyEcmInstance,
                                  kNoHarnessKeyEcmInstance);
    });
}

// Also called by get_Version when the module is in its boot loader and has no version location.
// Changing what counts as success here changes that property too.
HRESULT CDeviceInfo::get_BootLoaderVersion(int32_t* version) {
    return method("CDeviceInfo::get_BootLoaderVersion", true, [&] {
        requirePointer(version, __LINE__);
        *version = locatedNumber(bootLoaderVersion_, names::kCurrentBootLoaderVersion,
                                 kNoBootLoaderVersion);
    });
}

// Finds the stamp's location by product identifier and parameter name, then returns the data just
// as the device delivers it. Nothing is stored, so each call reads the module.
com::Variant CDeviceInfo::ReadTimeDateStamp() {
    com::Bstr product;
    // The identifier comes through the public property, so its HRESULT has to be checked before
    // product is used for the lookup.
    com::check(get_ProductIdentifier(product.out()));
    const PARAMETER location =
        productCache_->GetParameterLocation(product.ansi(), 1, std::string(names::kTimeDateStamp));
    com::Variant data;
    GetDevice().ReadData(location, data.out());
    return data;
}

}  // namespace detection
