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

// Opens, writes and closes before one check at the end. A failed open or write leaves the stream
// in a failed state, so that check catches it too.
void put(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffered bytes, so a write that fails only at the flush still shows in
    // the stream's state below.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Wraps the bytes as a calibration of a single block that starts at the module's calibration
// address.
ecmsim::Wend45Calibration calibrationOf(const VehicleModule& m, std::vector<uint8_t> block) {
    ecmsim::Wend45Calibration calibration;
    calibration.messageSize = kWend45MessageSize;
    calibration.blocks = {{m.calibrationAt, std::move(block)}};
    return calibration;
}

// The parameters read by identifier (the library's and the header items an upload copies),
// named by their English names.
std::string configurationParameters(const VehicleModule& m) {
    std::string elements;
    for (const VehicleParameter& p : m.parameters) {
        // The block data structure (no name) the configuration describes itself.
        if (p.id == 0 || p.text.empty()) continue;
        // The element name is the text with underscores for spaces: "Oil Temperature" becomes
        // "Oil_Temperature".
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

// The calibration is the first parameter without a token that starts exactly at calibrationAt. The
// length of the result also bounds the search in calibrationParameter.
std::vector<uint8_t> deliveredCalibration(const VehicleModule& m) {
    for (const VehicleParameter& p : m.parameters)
        if (p.token == 0 && p.address == m.calibrationAt) return p.bytes;
    // A module whose map holds none: a counting pattern.
    std::vector<uint8_t> bytes(256);
    // The sum wraps at 256: with module type 10 the bytes run 10, 17, 24, reach 255 at index 35
    // and go on with 6.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + m.moduleType);
    return bytes;
}

// Takes the first parameter with a token whose start address falls inside the delivered block; the
// block's end is excluded. The reference points into m.parameters, so it is good only as long as
// the module is.
const VehicleParameter& calibrationParameter(const VehicleModule& m) {
    const size_t size = deliveredCalibration(m).size();
    for (const VehicleParameter& p : m.parameters)
        if (p.token != 0 && p.address >= m.calibrationAt && p.address < m.calibrationAt + size)
            return p;
    throw std::runtime_error("module " + m.key + " has no value in its calibration");
}

// Copies the delivered block and overwrites just the bytes of the value that calibrationParameter
// picks, so both functions must agree on that parameter.
std::vector<uint8_t> calibrationWithValue(const VehicleModule& m, uint32_t value) {
    std::vector<uint8_t> block = deliveredCalibration(m);
    const VehicleParameter& p = calibrationParameter(m);
    // The parameter's address is absolute; the block's index 0 stands for calibrationAt.
    const size_t at = p.address - m.calibrationAt;
    // Most significant byte first: 0x1234 in a two-byte parameter writes 0x12, then 0x34. A value
    // that runs past the block's end makes at() throw.
    for (size_t i = 0; i < p.bytes.size(); ++i)
        block.at(at + i) = uint8_t(value >> (8 * (p.bytes.size() - 1 - i)));
    return block;
}

// Reads the parameter's bytes most significant first, the order calibrationWithValue writes them
// in: 01 02 gives 258 before the change is added. A sum too wide for the parameter loses its high
// bytes when it is written.
uint32_t changedCalibrationValue(const VehicleModule& m) {
    uint32_t value = 0;
    for (uint8_t byte : calibrationParameter(m).bytes) value = (value << 8) | byte;
    return value + kCalibrationChange;
}

void writeCalibrationFile(const std::filesystem::path& path, const VehicleModule& m,
                          const std::vector<uint8_t>& block) {
    ecmsim::writeWend45CalibrationFile(path.string(), wend45IdentityOf(m), calibrationOf(m, block));
}

// Writes the map and product records, then each module's files by family, and the data set last,
// because it needs the configurations gathered in the loop. A failure throws and leaves the files
// already written in place.
void writeVehicleFolder(const std::filesystem::path& folder, const Vehicle& vehicle) {
    std::error_code error;
    // Creates the vehicle folder on the way, which put() does not do, so this has to come first. A
    // folder that already exists is no error.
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
        // Only Wend45 modules go on from here, so the data set receives configurations of that
        // family alone.
        if (m.family != Family::Wend45) continue;
        const std::vector<uint8_t> calibration = deliveredCalibration(m);
        const std::string configuration =
            ecmsim::wend45ConfigurationText(wend45IdentityOf(m), 1, configurationParameters(m));
        put(folder / (m.key + ".xml"), configuration);
        writeCalibrationFile(folder / (m.key + ".cal"), m, calibration);
        // Same identity and block as the delivered file except for the one changed value.
        writeCalibrationFile(folder / (m.key + kChangedCalibrationSuffix), m,
                             calibrationWithValue(m, changedCalibrationValue(m)));
        // The text written as the module's .xml goes into the data set too, where vehicleDataSet
        // files it under the product's name.
        configurations.push_back({m.productId, configuration});
    }
    if (!tvldata::writeDataSet((folder / kDataFolder).string(),
                               vehicleDataSet(vehicle, configurations), kGenericTokens))
        throw std::runtime_error("cannot write the data set into " +
                                 (folder / kDataFolder).string());
}

}  // namespace workshop
