// A session with the communications library on a data directory the data generator wrote
// (the one `make demo` hands over, or one the program writes with the same writer): it plays
// an ECM at 0x80 on J1939 through the data-link library's link simulator, detects the module
// by the token file's rule, populates it, prints the name and value of each item of a group
// of its first parameters, writes one desired value and reads it back.
//
// Then it plays simulator type 3 on the simulator port: the simulator file's writes store the
// values its reads give, so a value written is what the next read gives, without a data link.
//
// It works in a temporary folder of its own: the simulator reads its script "simhal.txt" from
// the current directory, which the program moves into that folder for the session.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "commlib/config.h"
#include "commlib/group.h"
#include "commlib/item.h"
#include "commlib/module.h"
#include "commlib/name_source.h"
#include "commlib/port.h"
#include "commlib/system.h"
#include "tvldata/compiled_files.h"
#include "win/command_line.h"
#include "win/install_root.h"

namespace fs = std::filesystem;

namespace {

// In the generated data set, detection rule 1 reads the module type as two bytes by name
// 0xF0; module 20's first parameters 1000 + 3t sit at names 0x100 + 2t, read by name with the
// token's width and divided by 1 << (t % 4); writable ones write the desired value times that
// divisor. The ECM at 0x80 (local address 0xF9) answers module type 20 and
// 1000 (t 0, two bytes): 0x04D2, 1234;
// 1003 (t 1, two bytes, divisor 2): 0x0190 once, 200; after the write of 300 (0x0258), 300;
// 1006 (t 2, four bytes, divisor 4): 0x00001F40, 2000;
// 1009 (t 3, a float of two bytes, divisor 8): 0x0064, 12.5;
// 1012 (t 4, one byte): 0x2A, 42;
// 1015 (t 5, signed two bytes, divisor 2): 0xFF9C, -50.
constexpr const char* kScript =
    "D 80 F9\n"
    "Ip EF 43 00 F0 00 00 00 02\n"
    "O EF 44 00 F0 02 14 00\n"
    "Ip EF 43 01 00 00 00 00 02\n"
    "O EF 44 01 00 02 D2 04\n"
    "I EF 43 01 02 00 00 00 02\n"
    "O EF 44 01 02 02 90 01\n"
    "Ip EF 43 01 04 00 00 00 04\n"
    "O EF 44 01 04 04 40 1F 00 00\n"
    "Ip EF 43 01 06 00 00 00 02\n"
    "O EF 44 01 06 02 64 00\n"
    "Ip EF 43 01 08 00 00 00 01\n"
    "O EF 44 01 08 01 2A\n"
    "Ip EF 43 01 0A 00 00 00 02\n"
    "O EF 44 01 0A 02 9C FF\n"
    "Ip EF 44 01 02 02 58 02\n"
    "O EF 0C 44 01 02\n"
    "Ip EF 43 01 02 00 00 00 02\n"
    "O EF 44 01 02 02 58 02\n";
constexpr uint32_t kParameters[] = {1000, 1003, 1006, 1009, 1012, 1015};
constexpr uint32_t kWritten = 1003;
constexpr unsigned short kDesired = 300;
constexpr uint16_t kEnglish = 9;

bool writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

void printItems(tvlGroup& group, uint16_t moduleType) {
    tvlNameSource names(kEnglish);
    for (uint16_t i = 0; tvlItem* item = group.item(i); ++i) {
        const tvlValue name = names.getTokenName(item->getToken(), moduleType);
        tvlValue value;
        const TVLStatus s = item->getValue(value);
        char text[64] = "";
        if (s == TVL_NO_ERROR) value.print(text, sizeof text - 1, 1);
        std::printf("  %-28s (token %lu): %s\n", name.isValid() ? name.asText() : "?",
                    (unsigned long)item->getToken(),
                    s == TVL_NO_ERROR ? text : ("status " + std::to_string(int(s))).c_str());
    }
}

// Simulator 3's tokens 1003 (a simulated array entry) and 1006 (a stored value).
constexpr uint32_t kSimulated[] = {1000, 1003, 1006};
constexpr unsigned short kSimulatedArrayValue = 777;
constexpr unsigned long kSimulatedStoredValue = 123456;

int simulatorSession(tvlConfig& config) {
    config.setSimulatorType(3);
    tvlPort port(23, 0);
    tvlSystem system;
    system.connect(port);
    const TVLStatus detected = system.detect(0);
    tvlModule* module = system.findModule(0);
    if (detected != TVL_NO_ERROR || module == nullptr) {
        std::printf("the simulator port found no module: status %d\n", int(detected));
        return 1;
    }
    const uint16_t type = module->getType();
    std::printf("simulator 3 plays module type %u on the simulator port\n", unsigned(type));
    tvlGroup* group = nullptr;
    if (module->addGroup(&group) != TVL_NO_ERROR) return 1;
    for (uint32_t token : kSimulated)
        if (group->addItem(token) != TVL_NO_ERROR) return 1;
    if (const TVLStatus s = group->read(0, 0); s != TVL_NO_ERROR) {
        std::printf("the simulated group could not be read: status %d\n", int(s));
        return 1;
    }
    printItems(*group, type);
    tvlItem* entry = group->findItem(kSimulated[1]);
    tvlItem* stored = group->findItem(kSimulated[2]);
    if (entry == nullptr || stored == nullptr ||
        entry->setDesiredValue(tvlValue(kSimulatedArrayValue)) != TVL_NO_ERROR ||
        stored->setDesiredValue(tvlValue(kSimulatedStoredValue)) != TVL_NO_ERROR)
        return 1;
    const TVLStatus written = module->write();
    std::printf("wrote token %lu = %u and token %lu = %lu: status %d\n",
                (unsigned long)kSimulated[1], unsigned(kSimulatedArrayValue),
                (unsigned long)kSimulated[2], kSimulatedStoredValue, int(written));
    if (written != TVL_NO_ERROR || group->read(0, 0) != TVL_NO_ERROR) return 1;
    std::printf("read back from the simulator:\n");
    printItems(*group, type);
    system.disconnect(port);
    return entry->getValue().asUint16() == kSimulatedArrayValue &&
                   stored->getValue().asUint32() == kSimulatedStoredValue
               ? 0
               : 1;
}

int session(const fs::path& dir) {
    tvlConfig config(tvlValue(win::fromNativePath(dir).c_str()));
    if (config.verify() != TVL_NO_ERROR) {
        std::printf("the data directory %s does not open: status %d\n", dir.c_str(),
                    int(config.verify()));
        return 1;
    }
    tvlPort port(0, 0);
    if (port.setDLA(TVL_DLA_LINK_SIMULATOR, TVL_PROT_J1939_11, 0xFFFF, 0xFFFFFFFF, 0, 0, nullptr) !=
        TVL_NO_ERROR) {
        std::printf("the link simulator is not available\n");
        return 1;
    }
    tvlSystem system;
    system.connect(port);
    const TVLStatus detected = system.detect(0xFFFFFFFF);
    tvlModule* module = system.findModule(0x80);
    if (detected != TVL_NO_ERROR || module == nullptr) {
        std::printf("detection found no module: status %d\n", int(detected));
        return 1;
    }
    const uint16_t type = module->getType();
    std::printf("detected module type %u at address 0x%02lX\n", unsigned(type),
                (unsigned long)module->getAddress());
    if (const TVLStatus s = module->populate(); s != TVL_NO_ERROR) {
        std::printf("the module does not populate: status %d\n", int(s));
        return 1;
    }
    std::printf("populated %u items\n", unsigned(module->numItems()));

    tvlGroup* group = nullptr;
    if (module->addGroup(&group) != TVL_NO_ERROR) return 1;
    for (uint32_t token : kParameters)
        if (group->addItem(token) != TVL_NO_ERROR) return 1;
    if (const TVLStatus s = group->read(0, 0); s != TVL_NO_ERROR) {
        std::printf("the group could not be read: status %d\n", int(s));
        return 1;
    }
    std::printf("items:\n");
    printItems(*group, type);

    tvlItem* item = group->findItem(kWritten);
    if (item == nullptr || item->setDesiredValue(tvlValue(kDesired)) != TVL_NO_ERROR) return 1;
    const TVLStatus written = module->write();
    std::printf("wrote token %lu = %u: status %d\n", (unsigned long)kWritten, unsigned(kDesired),
                int(written));
    if (written != TVL_NO_ERROR || group->read(0, 0) != TVL_NO_ERROR) return 1;
    std::printf("read back:\n");
    printItems(*group, type);
    system.disconnect(port);
    return simulatorSession(config);
}

}  // namespace

int main(int argc, char** argv) {
    std::string data;
    win::CommandLine line("kavo_commlib_demo", "[DATA-DIRECTORY]",
                          "A session with the communications library on the link simulator: "
                          "detect a module,\npopulate it, read its items, write one value and "
                          "read it back.");
    line.operands("DATA-DIRECTORY",
                  "the data directory tvldata_gen wrote (without it, the program writes one)",
                  win::CommandLine::text(data));
    if (auto exit = line.parse(argc, argv)) return *exit;

    const fs::path folder =
        fs::temp_directory_path() / ("kavo-commlib-demo-" + std::to_string(getpid()));
    std::error_code error;
    fs::create_directories(folder, error);
    fs::path dir = data.empty() ? folder / "data" : fs::absolute(data, error);
    const bool ready = !error && (!data.empty() || tvldata::writeDataSet(dir.string())) &&
                       writeFile(folder / "simhal.txt", kScript);
    if (!ready) {
        std::printf("cannot prepare the session in %s\n", folder.c_str());
        fs::remove_all(folder, error);
        return 1;
    }
    const fs::path previous = fs::current_path();
    fs::current_path(folder, error);
    const int result = error ? 1 : session(dir);
    fs::current_path(previous, error);
    fs::remove_all(folder, error);
    return result;
}
