// The calibrations the vehicle's modules are delivered with (see vehicle_files.h).
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "ecmsim/heavy_duty_files.h"
#include "ecmsim/wend38_files.h"
#include "workshop/vehicle_files.h"

namespace workshop {
namespace {

// The heavy-duty calibration's two modules, each closed by its CRC in the module.
constexpr uint32_t kHeavyDutyModuleLengths[] = {0xFE, 0xBE};
// The Wend 3.8 calibration's two blocks: where each starts from the calibration's address, and
// its length.
constexpr uint32_t kWend38BlockStarts[] = {0x0, 0x1000};
constexpr uint32_t kWend38BlockLengths[] = {0x100, 0x80};

bool within(const VehicleParameter& p, uint32_t start, size_t size) {
    return p.address >= start && p.address + p.bytes.size() <= start + size;
}

// The configuration file's name of a parameter: its English name, words joined by '_'.
std::string itemName(const std::string& text) {
    std::string name = text;
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
}

}  // namespace

ecmsim::HeavyDutyCalibration heavyDutyCalibration(const VehicleModule& m) {
    ecmsim::HeavyDutyCalibration calibration;
    calibration.start = m.calibrationAt;
    size_t size = 0;
    for (uint32_t length : kHeavyDutyModuleLengths) {
        calibration.moduleLengths.push_back(length);
        size += length + 2;
    }
    calibration.image.resize(size);
    for (size_t i = 0; i < size; ++i) calibration.image[i] = uint8_t(i * 5 + m.moduleType);
    // The settings the calibration holds, as the module keeps them.
    for (const VehicleParameter& p : m.parameters) {
        if (!within(p, calibration.start, size)) continue;
        std::copy(p.bytes.begin(), p.bytes.end(),
                  calibration.image.begin() + long(p.address - calibration.start));
    }
    calibration.image = ecmsim::closedImage(calibration);
    calibration.records = {
        ecmsim::compareRecord('5', 0, {'X', 'X'}),  // never processed
        ecmsim::compareRecord('5', 0, std::vector<uint8_t>(m.moduleId.begin(), m.moduleId.end())),
    };
    return calibration;
}

ecmsim::Wend38Calibration wend38Calibration(const VehicleModule& m) {
    ecmsim::Wend38Calibration calibration;
    for (size_t b = 0; b < std::size(kWend38BlockStarts); ++b) {
        ecmsim::Wend45Block block;
        block.address = m.calibrationAt + kWend38BlockStarts[b];
        block.bytes.resize(kWend38BlockLengths[b]);
        for (size_t i = 0; i < block.bytes.size(); ++i)
            block.bytes[i] = uint8_t(i * 7 + b * 31 + m.moduleType);
        for (const VehicleParameter& p : m.parameters) {
            if (!within(p, block.address, block.bytes.size())) continue;
            std::copy(p.bytes.begin(), p.bytes.end(),
                      block.bytes.begin() + long(p.address - block.address));
            calibration.entries.push_back({p.address, uint32_t(p.bytes.size())});
        }
        calibration.blocks.push_back(std::move(block));
    }
    return calibration;
}

std::vector<std::string> wend38ConfigurationRecords(const VehicleModule& m) {
    std::vector<std::string> records;
    const ecmsim::Wend38Calibration calibration = wend38Calibration(m);
    // The settings after the block record in the index table, in the calibration's order.
    uint32_t itn = ecmsim::kWend38BlockRecordItn;
    for (const ecmsim::Wend38Entry& entry : calibration.entries) {
        ++itn;
        for (const VehicleParameter& p : m.parameters)
            if (p.address == entry.address)
                records.push_back(
                    ecmsim::wend38Record(itemName(p.text), 'N', itn, entry.size, p.text));
    }
    return records;
}

}  // namespace workshop
