// The generator's side: writes the vehicle into a folder, the same bytes on every run but for
// the production configuration archive's encryption salt:
//   vehicle.txt       the map the host builds the modules from (vehicle_map.h);
//   PROD_INFO.xml     the product database the tool reads ("Halvard.Metadata", ReadFile): the
//                     shipped one, with a record for each vehicle product it lacks, made from
//                     a product of the same family;
//   <key>.xml, <key>.cal  a Wend 4.5 module's configuration and calibration files (the
//                     simulated module's own writers; the calibration image component must
//                     be registered);
//   <key>.cfg, <key>.cal  a Wend 3.8 module's configuration file (format 3.8) and
//                     calibration file (level 3.8; the calibration image component must be
//                     registered), from wend38Calibration;
//   <key>.cal         a heavy-duty module's calibration file (heavyDutyCalibration);
//                     the host loads each module's calibration file into it;
//   <key>-changed.cal a new calibration for it: the delivered one with its calibration value
//                     raised by kCalibrationChange;
//   data/             the communications library's data set with the vehicle's module types:
//                     their module files, detection (method 7 on J1939 through
//                     "DetectRule.dat", the detection rule at each J1708 module's MID), the
//                     production configuration archive with each Wend 4.5 module's
//                     configuration file, tokens 11 and 15 and the vehicle's parameters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "workshop/vehicle.h"

namespace ecmsim {
struct HeavyDutyCalibration;
struct Wend38Calibration;
}
namespace tvldata {
struct VehicleDataSet;
}

namespace workshop {

inline constexpr char kVehicleMapFile[] = "vehicle.txt";
inline constexpr char kProductsFile[] = "PROD_INFO.xml";
inline constexpr char kDataFolder[] = "data";
// Generic module types beside the vehicle's in the data set.
inline constexpr uint32_t kGenericTokens = 400;

// The data set's description of the vehicle, with `configurations` (product, Wend 4.5
// configuration text) in the production configuration archive.
tvldata::VehicleDataSet vehicleDataSet(
    const Vehicle& vehicle, const std::vector<std::pair<std::string, std::string>>& configurations);

// The product database text of the vehicle: `shipped` with the missing products added.
std::string vehicleProducts(const Vehicle& vehicle, std::string shipped);
// The product database the suite ships.
std::string shippedProducts();

// The calibration a heavy-duty module is delivered with: two modules of a pattern from its
// calibration address, the module's settings that lie in them with their bytes, each module
// closed by its CRC; header records that compare the module's identifier.
ecmsim::HeavyDutyCalibration heavyDutyCalibration(const VehicleModule& module);

// The calibration a Wend 3.8 module is delivered with: two blocks of a pattern from its
// calibration address with the module's settings that lie in them, each setting an entry of
// the index table; and the configuration file's records of those settings.
ecmsim::Wend38Calibration wend38Calibration(const VehicleModule& module);
std::vector<std::string> wend38ConfigurationRecords(const VehicleModule& module);
// The one block of the calibration a Wend 4.5 module is delivered with, at its calibration
// address: what its map puts there.
std::vector<uint8_t> deliveredCalibration(const VehicleModule& m);
// The parameter of Wend 4.5 module `m` that its delivered calibration holds: a value a new
// calibration changes. Throws std::runtime_error when it has none.
const VehicleParameter& calibrationParameter(const VehicleModule& m);
// The block of `m`'s delivered calibration with `value` in place of that parameter's, in the
// module's byte order (most significant byte first).
std::vector<uint8_t> calibrationWithValue(const VehicleModule& m, uint32_t value);

// The new calibration of a Wend 4.5 module: its file, and the value it brings.
inline constexpr char kChangedCalibrationSuffix[] = "-changed.cal";
inline constexpr uint32_t kCalibrationChange = 50;
uint32_t changedCalibrationValue(const VehicleModule& m);

// Writes a calibration file for Wend 4.5 module `m` of one block, `block` at its calibration
// address (the calibration image component must be registered); throws std::runtime_error.
void writeCalibrationFile(const std::filesystem::path& path, const VehicleModule& m,
                          const std::vector<uint8_t>& block);

// Writes the folder (made when missing); throws std::runtime_error naming what failed.
void writeVehicleFolder(const std::filesystem::path& folder, const Vehicle& vehicle);

}  // namespace workshop
