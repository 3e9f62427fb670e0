// The simulated vehicle of the workshop, described once in code: on J1939 a Wend 4.5 module
// (secured, product X5R) and a Wend 3.8 module (product TQM), on J1708 a heavy-duty module.
// Each module has its place on the bus, its module type in the communications library's data
// set, its identity and the parameters the library reads by name (the secured module's by
// identifier, over its session): where each sits in the module's memory and the bytes the
// module holds there at first.
//
// Plain data: the generator (vehicle_files.h) writes it out, the host (vehicle_host.h) builds
// the modules from what the generator wrote, never from this description.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace workshop {

enum class Family : uint8_t { Wend45, Wend38, HeavyDuty };
enum class Bus : uint8_t { J1939, J1708 };

// A named entry of a module: a parameter of the library, or (token 0) memory the library's
// detection reads.
// The library's data types of the vehicle's parameters.
inline constexpr uint8_t kUcharValue = 0, kUshortValue = 2, kUlongValue = 4, kTextValue = 8;

struct VehicleParameter {
    uint32_t token = 0;
    uint8_t type = kUshortValue;
    uint16_t name = 0;  // name-table entry
    uint32_t id = 0;    // a secured module's parameter identifier, its road for the library
    uint32_t address = 0;
    std::vector<uint8_t> bytes;  // the module's memory at `address`, in the bus's byte order
    bool writable = false;
    std::string text;  // its English name
};

struct VehicleModule {
    std::string key;  // names its files: "<key>.xml", "<key>.cal"
    Family family = Family::Wend45;
    Bus bus = Bus::J1939;
    uint8_t address = 0;       // J1939 source address; J1708: the MID the tool asks
    uint16_t moduleType = 0;   // in the data set
    // A Wend 4.5 module's type in the data set while it runs its boot loader (a download cut
    // short leaves it there), so that the library finds it at its address then too; 0: none.
    // Only the data set needs it: the map does not carry it.
    uint16_t bootLoaderType = 0;
    std::string productId;     // in the product database; empty: none
    std::string moduleId;      // what the module names itself at name-table entry 0
    uint32_t partNumber = 0;
    uint32_t serialNumber = 0;
    uint32_t calibrationAt = 0;
    uint32_t calibrationSize = 0;
    std::vector<VehicleParameter> parameters;
};

struct Vehicle {
    std::vector<VehicleModule> modules;
};

// The bytes of the Wend 4.5 module's calibration: the whole of its calibration memory, one block
// that the module's block data structure lists. The demo's vehicle holds 64 KiB so that its
// download stays short on the real clock; a module of the field holds 256 KiB, which the
// download's main test and its benchmark move.
inline constexpr uint32_t kDemoWend45Calibration = 0x10000;
inline constexpr uint32_t kFullWend45Calibration = 0x40000;

// The workshop's vehicle, its Wend 4.5 module's calibration `wend45Calibration` bytes.
Vehicle workshopVehicle(uint32_t wend45Calibration = kDemoWend45Calibration);

// Token 11 gives and takes the password the library uses for a Wend module, token 15 reads
// its ECM type as text.
inline constexpr uint32_t kPasswordToken = 11;
inline constexpr uint32_t kEcmTypeToken = 15;
// A Wend 4.5 module takes and gives its calibration blocks in messages of this many bytes.
inline constexpr uint16_t kWend45MessageSize = 0x40;
// The heavy-duty module's password: the restricted commands of a download take it, as the
// download's job gives it.
inline constexpr char kHeavyDutyPassword[] = "TRK708";
// Where the library's detection rules read a J1708 module's type: name 0xF2, two bytes.
inline constexpr uint16_t kJ1708TypeName = 0xF2;

}  // namespace workshop
