// The generator's folder (see vehicle_files.h).
#include "workshop/vehicle_files.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ecmsim/heavy_duty_files.h"
#include "ecmsim/wend38_files.h"
#include "ecmsim/wend45_files.h"
#include "module_identity.h"
#include "tvldata/vehicle_set.h"
#include "workshop/vehicle_map.h"

namespace workshop {
namespace {

void put(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The calibration the module is delivered with: one block of a counting pattern.
ecmsim::Wend45Calibration deliveredCalibration(const VehicleModule& m) {
    ecmsim::Wend45Calibration calibration;
    std::vector<uint8_t> bytes(256);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + m.moduleType);
    calibration.blocks = {{m.calibrationAt, std::move(bytes)}};
    return calibration;
}

// The parameters the library reads by identifier, named by their English names.
std::string configurationParameters(const VehicleModule& m) {
    std::string elements;
    for (const VehicleParameter& p : m.parameters) {
        if (p.id == 0) continue;
        std::string name = p.text;
        for (char& c : name)
            if (c == ' ') c = '_';
        elements += p.type == kTextValue ? ecmsim::wend45TextParameter(name, p.id, p.bytes.size())
                                    : ecmsim::wend45IntegerParameter(name, p.id,
                                                                     uint32_t(p.bytes.size()));
    }
    return elements;
}

}  // namespace

void writeVehicleFolder(const std::filesystem::path& folder, const Vehicle& vehicle) {
    std::error_code error;
    std::filesystem::create_directories(folder / kDataFolder, error);
    if (error) throw std::runtime_error("cannot make " + (folder / kDataFolder).string());
    put(folder / kVehicleMapFile, vehicleMapText(vehicle));
    put(folder / kProductsFile, vehicleProducts(vehicle, shippedProducts()));
    std::vector<std::pair<std::string, std::string>> configurations;
    for (const VehicleModule& m : vehicle.modules) {
        if (m.family == Family::Wend38) {
            const ecmsim::Wend38Calibration calibration = wend38Calibration(m);
            put(folder / (m.key + ".cfg"),
                ecmsim::wend38ConfigurationText(wend45IdentityOf(m), calibration.blocks.size(),
                                                wend38ConfigurationRecords(m)));
            ecmsim::writeWend38CalibrationFile((folder / (m.key + ".cal")).string(),
                                               wend45IdentityOf(m), calibration);
        }
        if (m.family == Family::HeavyDuty)
            put(folder / (m.key + ".cal"),
                ecmsim::heavyDutyCalibrationText(heavyDutyCalibration(m)));
        if (m.family != Family::Wend45) continue;
        const ecmsim::Wend45Calibration calibration = deliveredCalibration(m);
        const std::string configuration = ecmsim::wend45ConfigurationText(
            wend45IdentityOf(m), calibration.blocks.size(), configurationParameters(m));
        put(folder / (m.key + ".xml"), configuration);
        ecmsim::writeWend45CalibrationFile((folder / (m.key + ".cal")).string(), wend45IdentityOf(m),
                                           calibration);
        configurations.push_back({m.productId, configuration});
    }
    if (!tvldata::writeDataSet((folder / kDataFolder).string(),
                               vehicleDataSet(vehicle, configurations), kGenericTokens))
        throw std::runtime_error("cannot write the data set into " +
                                 (folder / kDataFolder).string());
}

}  // namespace workshop
