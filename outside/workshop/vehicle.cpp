// The workshop's vehicle (see vehicle.h).
#include "workshop/vehicle.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ecmsim/wend45_files.h"

namespace workshop {
namespace {

// Where the vehicle's parameters sit: a region of their own in each module, away from the
// entries the module models keep.
constexpr uint32_t kJ1939ParametersAt = 0x00400000;
constexpr uint32_t kJ1708ParametersAt = 0x4000;
constexpr uint16_t kFirstName = 0x300;
constexpr uint32_t kFirstIdentifier = 0x01003000;
// Where a module's calibration keeps its setting, from the calibration's start.
constexpr uint32_t kCalibrationSettingAt = 0x20;
// The Wend 4.5 module's delivered calibration: one block filling its whole calibration memory
// at its calibration address, under a name-table entry of its own, with the rated speed inside
// it.
constexpr uint16_t kCalibrationName = 0x2F0;
constexpr uint32_t kRatedSpeedOffset = 0x10;
// The module's block data structure, which an upload reads by its identifier to learn the
// blocks it holds: its own name-table entry, after the parameters' region.
constexpr uint16_t kBlockStructureName = 0x2F1;
constexpr uint32_t kBlockStructureAt = kJ1939ParametersAt + 0x100;
// The items of its compatibility header that an upload copies into the file, as text, 16
// bytes apart after the structure, at names and identifiers of their own.
constexpr uint16_t kFirstHeaderName = 0x2F2;
constexpr uint32_t kFirstHeaderIdentifier = 0x01003100;

std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> number(uint32_t value, size_t width, bool msbFirst) {
    std::vector<uint8_t> bytes(width);
    for (size_t i = 0; i < width; ++i) {
        const uint8_t byte = uint8_t(value >> (8 * i));
        bytes[msbFirst ? width - 1 - i : i] = byte;
    }
    return bytes;
}

// Lays the parameters out one after another from `at`, 16 bytes apart, at names from
// kFirstName on; a secured module's also at identifiers from kFirstIdentifier on.
void place(VehicleModule& module, uint32_t at) {
    uint16_t name = kFirstName;
    uint32_t id = kFirstIdentifier;
    for (VehicleParameter& p : module.parameters) {
        p.name = name++;
        if (module.family == Family::Wend45) p.id = id++;
        p.address = at;
        at += 16;
    }
}

VehicleParameter numeric(uint32_t token, uint8_t type, uint32_t value, bool msbFirst,
                         bool writable, std::string name) {
    const size_t width = type == kUcharValue ? 1 : type == kUlongValue ? 4 : 2;
    return {token, type, 0, 0, 0, number(value, width, msbFirst), writable, std::move(name)};
}

VehicleModule wend45(uint32_t calibrationSize) {
    VehicleModule m;
    m.key = "wend45";
    m.family = Family::Wend45;
    m.bus = Bus::J1939;
    m.address = 0x00;
    // The module type of the Wend 4.5 server level: the calibration download opens the
    // module's secured session for this type only (a job names the ECM type, 250).
    m.moduleType = 135;
    m.bootLoaderType = 136;
    m.productId = "X5R";
    m.moduleId = "XX";
    m.partNumber = 45010001;
    m.serialNumber = 45020002;
    m.calibrationAt = 0x00800000;
    m.calibrationSize = calibrationSize;
    m.parameters = {
        {kEcmTypeToken, kTextValue, 0, 0, 0, text("135"), false, "ECM type"},
        numeric(101, kUshortValue, 1450, true, true, "Engine speed"),
        numeric(102, kUcharValue, 88, true, false, "Coolant temperature"),
        numeric(103, kUlongValue, 123456, true, false, "Engine hours"),
        numeric(104, kUshortValue, 2100, true, false, "Rated speed"),
    };
    place(m, kJ1939ParametersAt);
    // The rated speed is a value of the calibration: a new calibration changes it.
    VehicleParameter& rated = m.parameters.back();
    rated.address = m.calibrationAt + kRatedSpeedOffset;
    // The calibration the module holds as delivered: a counting pattern around its values.
    VehicleParameter calibration{0, kUcharValue, kCalibrationName, 0, m.calibrationAt,
                                 std::vector<uint8_t>(calibrationSize), false, ""};
    for (size_t i = 0; i < calibration.bytes.size(); ++i)
        calibration.bytes[i] = uint8_t(i * 7 + m.moduleType);
    std::copy(rated.bytes.begin(), rated.bytes.end(),
              calibration.bytes.begin() + kRatedSpeedOffset);
    // Message size, block count, then one column each of the blocks' addresses, lengths and
    // content lengths, most significant byte first.
    std::vector<uint8_t> structure = number(kWend45MessageSize, 2, true);
    for (const std::vector<uint8_t>& field :
         {number(1, 2, true), number(m.calibrationAt, 4, true),
          number(uint32_t(calibration.bytes.size()), 4, true),
          number(uint32_t(calibration.bytes.size()), 4, true)})
        structure.insert(structure.end(), field.begin(), field.end());
    m.parameters.push_back(std::move(calibration));
    m.parameters.push_back({0, kUcharValue, kBlockStructureName,
                            ecmsim::kBlockDataStructureParameter, kBlockStructureAt,
                            std::move(structure), false, ""});
    // The header the module's delivered calibration file carries.
    const ecmsim::Wend45Calibration delivered;
    char tableAt[16];
    std::snprintf(tableAt, sizeof tableAt, "%08X", ecmsim::kIndexTableAt);
    const std::pair<const char*, std::string> header[] = {
        {"_Calibration_Version", delivered.calibrationVersion},
        {"_ECM_Name", "ECM"},
        {"_ECM_Part_Number", std::to_string(m.partNumber)},
        {"_Interface_Level", "45"},
        {"_Start_Boot_Loader_Version", delivered.startBootLoaderVersion},
        {"_End_Boot_Loader_Version", delivered.endBootLoaderVersion},
        {"_Byte_Order", "MSB"},
        {"_Index_Table_Address", tableAt},
    };
    for (uint16_t i = 0; i < std::size(header); ++i)
        m.parameters.push_back({0, kTextValue, uint16_t(kFirstHeaderName + i),
                                kFirstHeaderIdentifier + i, kBlockStructureAt + 16u * (i + 1u),
                                text(header[i].second), false, header[i].first});
    return m;
}

VehicleModule wend38() {
    VehicleModule m;
    m.key = "wend38";
    m.family = Family::Wend38;
    m.bus = Bus::J1939;
    m.address = 0x01;
    m.moduleType = 38;
    m.productId = "TQM";
    m.moduleId = "VK";
    m.partNumber = 38010001;
    m.serialNumber = 38020002;
    m.calibrationAt = 0x00800000;
    m.calibrationSize = 0x10000;
    m.parameters = {
        {kEcmTypeToken, kTextValue, 0, 0, 0, {'3', '8', 0}, false, "ECM type"},
        numeric(111, kUshortValue, 105, true, false, "Road speed limit"),
        numeric(112, kUshortValue, 650, true, true, "Idle speed"),
        numeric(113, kUlongValue, 98765, true, false, "Fuel used"),
    };
    place(m, kJ1939ParametersAt);
    // A setting of its calibration, in the calibration's first block: a download changes it.
    VehicleParameter limit = numeric(114, kUshortValue, 110, true, false, "Maximum vehicle speed");
    limit.name = uint16_t(kFirstName + m.parameters.size());
    limit.address = m.calibrationAt + kCalibrationSettingAt;
    m.parameters.push_back(std::move(limit));
    return m;
}

VehicleModule heavyDuty() {
    VehicleModule m;
    m.key = "j1708";
    m.family = Family::HeavyDuty;
    m.bus = Bus::J1708;
    m.address = 0x80;
    m.moduleType = 17;
    m.moduleId = "TR";
    m.calibrationAt = 0x00010000;
    m.calibrationSize = 0x00080000;
    m.parameters = {
        numeric(121, kUshortValue, 95, false, true, "Cruise set speed"),
        numeric(122, kUcharValue, 1, false, false, "Fan state"),
        numeric(123, kUlongValue, 456789, false, false, "Total distance"),
    };
    place(m, kJ1708ParametersAt);
    // A setting of its calibration, in the calibration's first module: a download changes it.
    VehicleParameter governed =
        numeric(124, kUshortValue, 2100, false, false, "Governed engine speed");
    governed.name = uint16_t(kFirstName + m.parameters.size());
    governed.address = m.calibrationAt + kCalibrationSettingAt;
    m.parameters.push_back(std::move(governed));
    // Its type where the detection rule reads it; no parameter of the library.
    m.parameters.push_back(
        {0, kUshortValue, kJ1708TypeName, 0, kJ1708ParametersAt + 0x100, number(17, 2, false), false,
         ""});
    return m;
}

}  // namespace

Vehicle workshopVehicle(uint32_t wend45Calibration) {
    return {{wend45(wend45Calibration), wend38(), heavyDuty()}};
}

}  // namespace workshop
