// The vehicle's map file (see vehicle_map.h).
#include "workshop/vehicle_map.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ecmsim/heavy_duty_files.h"

namespace workshop {
namespace {

// The position of each word is the numeric value of its Family, for writing and for reading, so
// the order must follow the enum.
constexpr const char* kFamilies[] = {"wend45", "wend38", "heavyduty"};
// Indexed by the value of Bus in the same way.
constexpr const char* kBuses[] = {"J1939", "J1708"};

// Upper case without prefix or padding: 255 gives "FF". Eight digits and the terminator fit the
// buffer easily.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", unsigned(value));
    return text;
}

// Fields are separated by spaces, so an empty one would vanish and shift those after it; "-" holds
// its place and bytesOf turns it back.
std::string hexBytes(const std::vector<uint8_t>& bytes) {
    return bytes.empty() ? "-" : ecmsim::hexBytes(bytes);
}

// Matches the whole word, case included. An unknown word throws, which parseVehicleMap reports
// with its line number.
template <size_t N>
uint8_t indexOf(const char* const (&names)[N], const std::string& word) {
    for (size_t i = 0; i < N; ++i)
        if (word == names[i]) return uint8_t(i);
    throw std::invalid_argument(word);
}

uint32_t hexNumber(const std::string& word) {
    size_t used = 0;
    const unsigned long value = std::stoul(word, &used, 16);
    // stoul stops at the first character it cannot use, so "12G" would pass as 0x12 without the
    // length check. The upper limit matters where unsigned long has 64 bits.
    if (used != word.size() || value > 0xFFFFFFFFul) throw std::invalid_argument(word);
    return uint32_t(value);
}

// The base is fixed at 10, so a leading zero does not mean octal: "010" is ten.
uint32_t decimal(const std::string& word) {
    size_t used = 0;
    const unsigned long value = std::stoul(word, &used, 10);
    if (used != word.size() || value > 0xFFFFFFFFul) throw std::invalid_argument(word);
    return uint32_t(value);
}

std::vector<uint8_t> bytesOf(const std::string& word) {
    if (word == "-") return {};
    if (word.size() % 2 != 0) throw std::invalid_argument(word);
    std::vector<uint8_t> bytes;
    // Two digits make a byte: "0AFF" gives 0x0A and 0xFF. The check for an odd length above keeps
    // the last pair whole.
    for (size_t i = 0; i < word.size(); i += 2) bytes.push_back(uint8_t(hexNumber(word.substr(i, 2))));
    return bytes;
}

// Each call consumes the next field of the line, so the order of the calls in parseVehicleMap is
// the file format.
std::string word(std::istringstream& line) {
    std::string w;
    if (!(line >> w)) throw std::invalid_argument("missing field");
    return w;
}

}  // namespace

// Writes each module line followed directly by its name lines, with the fields in the order
// parseVehicleMap reads them. Any change to the fields must be made in both.
std::string vehicleMapText(const Vehicle& vehicle) {
    std::string out =
        "# The workshop's simulated vehicle: its modules and the named entries they serve.\n";
    for (const VehicleModule& m : vehicle.modules) {
        out += "module " + m.key + " " + kFamilies[size_t(m.family)] + " " +
               kBuses[size_t(m.bus)] + " " + hex(m.address) + " " + std::to_string(m.moduleType) +
               " " + (m.productId.empty() ? "-" : m.productId) + " " + m.moduleId + " " +
               std::to_string(m.partNumber) + " " + std::to_string(m.serialNumber) + " " +
               hex(m.calibrationAt) + " " + hex(m.calibrationSize) + "\n";
        for (const VehicleParameter& p : m.parameters)
            out += "name " + m.key + " " + std::to_string(p.token) + " " +
                   std::to_string(p.type) + " " + hex(p.name) + " " + hex(p.id) + " " +
                   hex(p.address) + " " +
                   (p.writable ? "rw" : "ro") + " " + hexBytes(p.bytes) +
                   (p.text.empty() ? "" : " " + p.text) + "\n";
    }
    return out;
}

// Reads the text line by line; blank lines and pure comments are skipped but counted. The first
// line that does not read ends the parse with an exception, so a partial vehicle is never
// returned.
Vehicle parseVehicleMap(const std::string& text) {
    Vehicle vehicle;
    std::istringstream lines(text);
    std::string content;
    for (int number = 1; std::getline(lines, content); ++number) {
        // A '#' starts a comment wherever it stands, so no field can contain one. Without one,
        // find gives npos and the whole line is kept.
        content = content.substr(0, content.find('#'));
        std::istringstream line(content);
        std::string kind;
        if (!(line >> kind)) continue;
        try {
            if (kind == "module") {
                VehicleModule m;
                m.key = word(line);
                m.family = Family(indexOf(kFamilies, word(line)));
                m.bus = Bus(indexOf(kBuses, word(line)));
                m.address = uint8_t(hexNumber(word(line)));
                m.moduleType = uint16_t(decimal(word(line)));
                m.productId = word(line);
                if (m.productId == "-") m.productId.clear();
                m.moduleId = word(line);
                m.partNumber = decimal(word(line));
                m.serialNumber = decimal(word(line));
                m.calibrationAt = hexNumber(word(line));
                m.calibrationSize = hexNumber(word(line));
                vehicle.modules.push_back(std::move(m));
            } else if (kind == "name") {
                // A name line belongs to the module line most recently read; its key is repeated
                // only as a check.
                if (vehicle.modules.empty() || word(line) != vehicle.modules.back().key)
                    throw std::invalid_argument("no such module");
                VehicleParameter p;
                p.token = decimal(word(line));
                p.type = uint8_t(decimal(word(line)));
                p.name = uint16_t(hexNumber(word(line)));
                p.id = hexNumber(word(line));
                p.address = hexNumber(word(line));
                const std::string access = word(line);
                if (access != "rw" && access != "ro") throw std::invalid_argument(access);
                p.writable = access == "rw";
                p.bytes = bytesOf(word(line));
                // The text is the rest of the line, spaces included. When nothing is left it stays
                // empty, which is no error.
                std::getline(line >> std::ws, p.text);
                vehicle.modules.back().parameters.push_back(std::move(p));
            } else {
                throw std::invalid_argument(kind);
            }
            // Surplus fields are refused on module lines only; on a name line the text has already
            // taken the rest.
            if (std::string rest; kind == "module" && line >> rest)
                throw std::invalid_argument(rest);
        } catch (const std::logic_error&) {
            // std::invalid_argument from the helpers and std::out_of_range from stoul are both
            // logic errors, so each kind of bad field ends up here and gains its line number.
            throw std::runtime_error("vehicle map, line " + std::to_string(number) +
                                     " does not read: " + content);
        }
    }
    return vehicle;
}

}  // namespace workshop
