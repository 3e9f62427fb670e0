// A realistic data directory: what a workshop installation ships, at a size the library's
// benchmarks and demo can measure against.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "commlib/password_scrambler.h"
#include "operator_codes.h"
#include "tvldata/compiled_files.h"
#include "tvldata/elements.h"
#include "tvldata/detect_rules.h"
#include "tvldata/text_files.h"
#include "tvldata/vehicle_set.h"
#include "tvldata/writer.h"

namespace tvldata {
namespace {

// Device reads and writes name their token protocol by a one-byte constant; protocol 1 reads
// and writes by name on both J1939 and J1708.
constexpr uint8_t kByName = 1;

bool isInteger(uint8_t type) {
    return type == kUchar || type == kUshort || type == kShort || type == kUlong;
}

uint32_t tokenNumber(uint32_t t) { return 1000 + t * 3; }

// The token file's record of the t-th token: mostly numbers, some texts, every 50th an
// application item.
TokenRecord tokenRecord(uint32_t t) {
    TokenRecord r;
    r.token = tokenNumber(t);
    static const uint8_t kTypes[] = {kUshort, kUshort, kUlong, kFloat, kUchar, kShort, kText};
    r.typeByte = kTypes[t % 7];
    if (r.typeByte == kText) r.size = 16;
    if (t % 50 == 0) r.typeByte |= 0x10;
    r.decimals = uint8_t(t % 3);
    r.units = uint16_t(t % 80);
    r.valueSet = uint16_t(t % 11 == 0 ? 1 + t % 95 : 0);
    r.unitsFamily = uint16_t(t % 25);
    return r;
}

// Module contents: the shared protocol constant, then per token its name constant and a data
// read of the token's width. Numbers are divided by a scale of the token's type (so the read
// keeps that type, as the item needs); writable integer tokens write the desired value
// multiplied by that scale, so that a value written reads back. Texts are read as 16 bytes.
struct ModuleBuilder {
    ModuleFile file;
    static constexpr uint16_t kProtocol = 1;
    // The module's own tokens, which dependencies refer to: a reference must be in the module,
    // and none is the token itself.
    std::vector<uint32_t> references;

    uint16_t add(std::string record) {
        file.elements.push_back(std::move(record));
        return uint16_t(file.elements.size());
    }


    static std::string scaleOf(uint8_t type, uint16_t scale) {
        switch (type) {
            case kUchar:
                return uint8Constant(kUchar, uint8_t(scale));
            case kUlong:
                return uint32Constant(kUlong, scale);
            case kFloat:
                return floatConstant(float(scale));
            default:
                return uint16Constant(type, scale);
        }
    }

    ModuleToken token(uint32_t number, uint8_t type, bool writable, uint32_t i) {
        const uint16_t width = linkWidthOf(type);
        const uint16_t name = add(uint16Constant(kUshort, uint16_t(0x100 + i * 2)));
        const uint16_t read =
            add(operatorRecord(kDataRead, kEncType | kEncParam2, width, {kProtocol, name}, type));
        ModuleToken t;
        t.token = number;
        t.mask = 0x01;
        if (type == kText) {
            t.readExp = add(operatorRecord(kTextOf, kEncParam2, width, {read}, type));
        } else {
            const uint16_t raw = type == kShort
                                     ? add(operatorRecord(kSignedInt, kEncType, 0, {read}, kShort))
                                     : read;
            const uint16_t scale = add(scaleOf(type, uint16_t(1u << (i % 4))));
            // Operand 1 is the dividend.
            t.readExp = add(operatorRecord(kDivide, kEncType, 0, {scale, raw}, type));
            if (writable && isInteger(type)) {
                t.mask |= 0x02;
                const uint16_t scaled =
                    add(operatorRecord(kMultiply, kEncType, 0, {scale, kDesiredValue}, type));
                t.writeExps.push_back(add(operatorRecord(kDataWrite, kEncType | kEncParam2, width,
                                                         {kProtocol, name, scaled}, type)));
            }
        }
        if (i % 5 == 0) {
            t.mask |= 0x04;
            t.precision = 0.5f;
        }
        if (i % 9 == 0) {
            t.mask |= 0x10;
            t.refreshRate = uint16_t(100 * (1 + i % 4));
        }
        if (i % 13 == 0 && !references.empty())
            t.dependencies.push_back({references[(i / 2 + 1) % references.size()], uint8_t(0x12)});
        return t;
    }
};

// A simulator file: every token reads a value the file holds, and its write (but an
// application item's) stores the desired value for the reads after it. Odd integer tokens read entry 0 of a simulated array of two
// entries, which the write overwrites (SR#, SWA); the others are stored by SMW.
ModuleFile simulatorFile(const std::string& name, uint16_t type, uint32_t tokens) {
    ModuleBuilder b;
    ModuleFile& m = b.file;
    m.header = fileHeader("simulator", "build " + std::to_string(type) + ".1");
    m.flags = 0x1 | 0x8 | 0x400;
    m.fileName = name;
    m.moduleType = type;
    const uint16_t selectFirst = b.add(uint8Constant(kUchar, 0));
    const uint16_t writeFirst = b.add(uint32Constant(5, 0));
    for (uint32_t t = 0; t < tokens; ++t) {
        const uint8_t typeByte = tokenRecord(t).typeByte;
        const uint8_t valueType = typeByte & 0x0F;
        auto initial = [&](uint32_t v) {
            switch (valueType) {
                case kUchar:
                    return uint8Constant(kUchar, uint8_t(v % 200));
                case kUlong:
                    return uint32Constant(kUlong, 1000 + v);
                case kShort:
                    return uint16Constant(kShort, uint16_t(-int32_t(v % 1000)));
                case kFloat:
                    return floatConstant(float(v) / 2);
                case kText:
                    return textConstant("sim " + std::to_string(v));
                default:
                    return uint16Constant(valueType, uint16_t(100 + v));
            }
        };
        ModuleToken token;
        token.token = tokenNumber(t);
        token.mask = 0x03;
        if (isInteger(valueType) && t % 2 == 1) {
            // Selection 0 counts from the last entry: the array's last operand is the value.
            token.readExp = b.add(operatorRecord(kSimReadArray, kEncParam2, 2,
                                                 {b.add(initial(t + 1)), b.add(initial(t)),
                                                  selectFirst}));
            token.writeExps = {
                b.add(operatorRecord(kSimWriteArray, 0, 0, {kDesiredValue, writeFirst}))};
        } else {
            token.readExp = b.add(initial(t));
            token.writeExps = {b.add(operatorRecord(kSimWrite, 0, 0, {kDesiredValue}))};
        }
        // Application items are written by the library itself, never by an expression.
        if (typeByte & 0x10) {
            token.mask = 0x01;
            token.writeExps.clear();
        }
        m.tokens.push_back(token);
    }
    return m;
}

ModuleFile moduleFile(const std::string& name, uint16_t type, uint32_t tokens, uint32_t share) {
    ModuleBuilder b;
    ModuleFile& m = b.file;
    m.header = fileHeader("module", "build " + std::to_string(type) + ".7");
    m.flags = 0x1 | 0x2 | 0x4 | 0x8 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400 | 0x2000;
    m.fileName = name;
    m.minTokenFileDate = {1, 1, 2003};
    m.lastModDate = {3, 14, 2004};
    m.moduleType = type;
    m.password = tvlScrambledPassword("ECM" + std::to_string(type));
    m.componentAddresses = {0x00, 0x03, 0x0B};
    m.writeMethod = 1;
    m.setOptions = 2;
    m.minTokenFileVersion = 3;
    m.fileVersion = 4;
    b.add(uint8Constant(kUchar, kByName));

    std::vector<uint32_t> external;
    for (uint32_t t = 0; t < tokens; ++t)
        if (t < 200 || t % share == type % share) external.push_back(t);
    for (uint32_t t : external) b.references.push_back(tokenNumber(t));
    for (size_t i = 0; i < external.size(); ++i) {
        const TokenRecord r = tokenRecord(external[i]);
        const bool appItem = r.typeByte & 0x10;
        m.tokens.push_back(b.token(r.token, r.typeByte & 0x0F, !appItem && i % 3 != 0, uint32_t(i)));
    }
    for (uint32_t i = 0; i < 24; ++i) {
        ModuleToken t = b.token(0x80000000u | (5000 + i), kUlong, i % 2 == 0, i);
        t.mask |= 0x08;
        t.type = kUlong;
        t.size = 4;
        m.tokens.push_back(t);
    }

    const struct {
        uint16_t number;
        uint8_t dimensionByte;
        std::vector<uint16_t> dimensions;
    } kArrays[] = {{1, 0, {8}}, {2, 1, {4, 6}}, {3, 255, {}}};
    for (const auto& a : kArrays) {
        ModuleArray array{a.number, a.dimensionByte, a.dimensions, {}};
        for (uint32_t i = 0; i < 12; ++i) {
            // An element's read yields its token's own type, as the token file declares it.
            const TokenRecord r = tokenRecord(external[(a.number * 37 + i * 5) % external.size()]);
            array.tokens.push_back(b.token(r.token, r.typeByte & 0x0F, i % 2 == 0, i));
        }
        ModuleToken internal = b.token(0x80000000u | (6000 + a.number), kUshort, false, a.number);
        internal.mask |= 0x08;
        internal.type = kUshort;
        internal.size = 2;
        array.tokens.push_back(internal);
        m.arrays.push_back(std::move(array));
    }

    ModuleTable gears{1, {1}, kUshort, 2, Fields().u16(0xFFFF).bytes(), {}};
    for (uint16_t g = 0; g < 16; ++g) gears.values.push_back(Fields().u16(uint16_t(g * 0x1111)).bytes());
    ModuleTable ratios{2, {0}, kFloat, 4, {}, {}};
    for (int r = 0; r < 10; ++r) {
        const float v = 0.25f * float(r + 1);
        uint32_t bits;
        static_assert(sizeof bits == sizeof v);
        std::memcpy(&bits, &v, sizeof bits);
        ratios.values.push_back(Fields().u32(bits).bytes());
    }
    ModuleTable states{3, {1}, kText, 12, std::string("unknown\0\0\0\0\0", 12), {}};
    for (const char* s : {"off", "standby", "running", "fault"}) {
        std::string v(s);
        v.resize(12, '\0');
        states.values.push_back(v);
    }
    m.tables = {gears, ratios, states};

    DLInfo timing;
    timing.flags = 0x20 | 0x40;
    timing.timeout = 250;
    timing.tries = 3;
    DLInfo adapter;
    adapter.flags = 0x01 | 0x02 | 0x10;
    adapter.adapter = 4;
    adapter.protocol = 0;
    adapter.versions[2][0] = 2;
    adapter.versions[2][1] = 1;
    m.dlInfo = {timing, adapter};
    m.attempts = {{0xFFFF, 0, {{1, 0x00, 1, 0}, {2, 0x03, 0, 5}}}};

    for (uint16_t u = 1; u <= 6; ++u) {
        Usage usage{u, {}};
        for (size_t i = u; i < external.size(); i += 7u * u) usage.tokens.push_back(tokenNumber(external[i]));
        m.usages.push_back(std::move(usage));
    }
    for (uint16_t f = 1; f <= 4; ++f) {
        Feature feature{uint16_t(f * 10), tokenNumber(external[f]), {}, {}};
        for (size_t i = f * 3u; i < external.size(); i += 11u * f) feature.tokens.push_back(tokenNumber(external[i]));
        feature.arrays.push_back(uint16_t(1 + f % 3));
        m.features.push_back(std::move(feature));
    }
    return m;
}

bool put(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace

bool writeDataSet(const std::string& directory, uint32_t tokens) {
    return writeDataSet(directory, VehicleDataSet{}, tokens);
}

bool writeDataSet(const std::string& directory, const VehicleDataSet& vehicle, uint32_t tokens) {
    namespace fs = std::filesystem;
    const fs::path dir(directory);
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) return false;

    TokenFile t;
    t.header = fileHeader("tokens", "build 2004.3");
    t.flagWords = {0x0C05};
    t.lastModDate = {6, 15, 2004};
    t.fileVersion = 5;
    // Rule r reads the module type, two bytes by name 0xF0 + r, from the node it asks.
    t.elements.push_back(uint8Constant(kUchar, kByName));
    const uint16_t protocol = 1;
    for (uint16_t r = 0; r < 3; ++r) {
        t.elements.push_back(uint16Constant(kUshort, uint16_t(0xF0 + r)));
        const uint16_t name = uint16_t(t.elements.size());
        t.elements.push_back(
            operatorRecord(kDataRead, kEncType | kEncParam2, 2, {protocol, name}, kUshort));
        t.ruleElements.push_back(uint16_t(t.elements.size()));
        t.ruleKeys.push_back(uint16_t(r + 1));
    }
    // Every step names a rule of the file. A key the rules above lack (method 7, which hands
    // the port to the module-detection component) gets a rule that finds no type if run.
    for (const DetectAttempt& a : vehicle.attempts)
        for (const DetectStep& step : a.steps)
            if (std::find(t.ruleKeys.begin(), t.ruleKeys.end(), step.ruleKey) == t.ruleKeys.end()) {
                t.elements.push_back(uint16Constant(kUshort, 0));
                t.ruleElements.push_back(uint16_t(t.elements.size()));
                t.ruleKeys.push_back(step.ruleKey);
            }
    // The vehicle's attempts come first: the first that fits the port is the one run.
    t.attempts = vehicle.attempts;
    t.attempts.insert(t.attempts.end(), {{4, 0, {{1, 0x00, 1, 0}, {2, 0x03, 0, 0}}},
                                         {0xFFFF, 2, {{3, 0x80, 0, 1}}},
                                         {0xFFFF, 0, {{1, 0x80, 0, 0}}}});
    for (const VehicleModuleType& module : vehicle.modules)
        for (const TokenRecord& r : vehicleTokenRecords(module)) t.tokens.push_back(r);
    for (uint32_t i = 0; i < tokens; ++i) t.tokens.push_back(tokenRecord(i));
    // In token order, as the library looks them up; a token two modules share is one record.
    std::stable_sort(t.tokens.begin(), t.tokens.end(),
                     [](const TokenRecord& a, const TokenRecord& b) { return a.token < b.token; });
    t.tokens.erase(std::unique(t.tokens.begin(), t.tokens.end(),
                               [](const TokenRecord& a, const TokenRecord& b) {
                                   return a.token == b.token;
                               }),
                   t.tokens.end());
    t.languages = {{9, "names_en.txt", 0}, {12, "token_fr.pombel", 0}};
    const uint16_t kModules[] = {20, 21, 22, 23};
    for (uint16_t type : kModules) t.modules.push_back({type, "m" + std::to_string(type) + ".qzc", 1});
    for (const VehicleModuleType& module : vehicle.modules)
        t.modules.push_back({module.type, vehicleModuleFileName(module.type), 1});
    t.simulators = {{3, "sim/s3.qzc", 0}, {4, "sim/s4.qzc", 0}};
    // The link simulator (3) runs on the settings it is given.
    t.adapters = {{3, {}},
                  {4, {{0x0F, 0, 1, 9600, 250000, 0, 0}, {0x0F, 2, 1, 9600, 9600, 0, 0}}},
                  {11, {{0x01, 2, 0, 0, 0, 0, 0}, {0x33, 0, 2, 0, 0, 0x3F8, 4}}}};
    DLInfo retry;
    retry.flags = 0x40;
    retry.tries = 2;
    t.dlInfo = {retry};
    bool ok = put(dir / "tokens.qzc", t.bytes());

    for (uint16_t type : kModules) {
        const std::string name = "m" + std::to_string(type) + ".qzc";
        ok = ok && put(dir / name, moduleFile(name, type, tokens, 4).bytes());
    }
    for (const VehicleModuleType& module : vehicle.modules)
        ok = ok && put(dir / vehicleModuleFileName(module.type), vehicleModuleFile(module).bytes());
    if (!vehicle.detectRules.empty()) {
        std::string rows;
        for (const DetectRuleRow& row : vehicle.detectRules) rows += detectRuleLine(row);
        ok = ok && put(dir / "DetectRule.dat", detectRuleFile(rows));
    }
    if (!vehicle.productionConfigs.empty())
        ok = ok && writeProductionArchive((dir / "productioncfgfile.qzc").string(),
                                          vehicle.productionConfigs, vehicle.archivePassword);
    fs::create_directories(dir / "sim", error);
    // Simulators 3 and 4 play module types 20 and 21.
    for (uint16_t type : {3, 4}) {
        const std::string name = "s" + std::to_string(type) + ".qzc";
        ok = ok && !error &&
             put(dir / "sim" / name, simulatorFile(name, uint16_t(17 + type), 300).bytes());
    }

    std::vector<std::pair<long, std::string>> names;
    for (const VehicleModuleType& module : vehicle.modules) {
        for (const NamedParameter& p : module.parameters)
            if (!p.text.empty()) names.push_back({long(p.token), p.text});
        if (module.passwordToken != 0 && !module.passwordText.empty())
            names.push_back({long(module.passwordToken), module.passwordText});
    }
    // One name a token (the first module's), in token order.
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                names.end());
    ok = ok && put(dir / "names_en.txt", namesFile("names_en.txt", tokens, names));

    KeywordText french;
    french.param("Filename", "token_fr.pombel").param("LastModDate", "6/15/2004").open("Tokens");
    for (uint32_t i = 0; i < tokens; i += 2)
        french.open("Token", long(tokenNumber(i))).param("Name", "Parametre " + std::to_string(tokenNumber(i))).close();
    ok = ok && put(dir / "token_fr.pombel", french.close().text());

    KeywordText m20;
    m20.param("Filename", "m20.pombel").param("LastModDate", "3/14/2004").param("Type", "20").open("Tokens");
    for (uint32_t i = 0; i < 200; i += 5)
        m20.open("Token", long(tokenNumber(i))).param("Name", "Parametre " + std::to_string(tokenNumber(i)) + " du module 20").param("Usage", "1 3").close();
    ok = ok && put(dir / "m20.pombel", m20.close().text());

    KeywordText catalogue;
    catalogue.param("Filename", "filectlg.tvl").open("ModuleTypes");
    for (uint16_t type : kModules)
        catalogue.open("ModuleType", type).param("Description", "Engine module " + std::to_string(type))
            .param("ModuleFile", "m" + std::to_string(type) + ".qzc").close();
    for (const VehicleModuleType& module : vehicle.modules)
        catalogue.open("ModuleType", module.type).param("Description", module.description)
            .param("ModuleFile", vehicleModuleFileName(module.type)).close();
    catalogue.close().open("SimulatorTypes");
    for (uint16_t type : {3, 4})
        catalogue.open("SimulatorType", type).param("Description", "Simulated module")
            .param("ModuleFile", "sim/s" + std::to_string(type) + ".qzc").close();
    ok = ok && put(dir / "filectlg.tvl", catalogue.close().text());

    KeywordText adapters;
    adapters.param("Filename", "dla.tvl").open("Adapters").open("Adapter", 4)
        .param("Description", "Serial adapter").param("BaudRate", "9600").param("DeviceProtocol", "0 2")
        .open("DevProt", 0).param("BaudRate", "250000").param("Channel", "1").close()
        .open("DevProt", 2).param("BaudRate", "9600").close().close().close()
        .open("DeviceProtocols").open("DevProt", 0).param("Description", "J1939").close()
        .open("DevProt", 2).param("Description", "J1708").close().close();
    ok = ok && put(dir / "dla.tvl", adapters.text());
    return ok;
}

}  // namespace tvldata
