// A session with the communications library: the program writes a small data directory (a
// token file with one detection rule, a module file of module type 20 whose tokens are read
// and written by name), plays an ECM at 0x80 on J1939 through the data-link library's link
// simulator, detects the module by its rule, populates it, prints each item's name and value,
// writes one desired value and reads it back.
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
#include "commlib/port.h"
#include "commlib/system.h"
#include "tvldata/compiled_files.h"
#include "tvldata/elements.h"
#include "win/command_line.h"

namespace fs = std::filesystem;

namespace {

// The ECM at 0x80 with the port's local address 0xF9: name 0x0100 answers module type 20,
// name 0x0124 answers 05 01; name 0x0123 answers 07 02 once, then 2A 00, the byte a write of
// name 5 with 2A (acknowledged) puts there.
constexpr const char* kScript =
    "D 80 F9\n"
    "Ip EF 43 01 00 00 00 00 02\n"
    "O EF 44 01 00 02 14 00\n"
    "Ip EF 43 01 24 00 00 00 02\n"
    "O EF 44 01 24 02 05 01\n"
    "I EF 43 01 23 00 00 00 02\n"
    "O EF 44 01 23 02 07 02\n"
    "Ip EF 43 01 23 00 00 00 02\n"
    "O EF 44 01 23 02 2A 00\n"
    "Ip EF 44 00 05 01 2A\n"
    "O EF 0C 44 00 05\n";

bool writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

// Tokens 1000 (engine speed limit, read and written) and 1003 (idle speed, read), both
// unsigned 16-bit, in module 20.
bool writeData(const fs::path& dir) {
    using namespace tvldata;
    const uint8_t kRead = 39, kWrite = 40;
    TokenFile t;
    t.header = fileHeader("tokens", "demo");
    t.adapters = {{3, {}}};
    t.elements = {uint8Constant(0, 1), uint32Constant(4, 0x0100),
                  operatorRecord(kRead, kEncType | kEncParam2, 2, {1, 2})};
    t.ruleElements = {3};
    t.ruleKeys = {1};
    t.attempts = {{0xFFFF, 0xFFFF, {{1, 0x80, 0, 0}}}};
    t.tokens = {{1000, 2, 0, 0, 0, 0, 0}, {1003, 2, 0, 0, 0, 0, 0}};
    t.modules = {{20, "m20.qzc", 0}};
    ModuleFile m;
    m.header = fileHeader("module", "demo");
    m.fileName = "m20.qzc";
    m.moduleType = 20;
    m.elements = {uint8Constant(0, 1),
                  uint32Constant(4, 0x0123),
                  operatorRecord(kRead, kEncType | kEncParam2, 2, {1, 2}),
                  uint32Constant(4, 0x0124),
                  operatorRecord(kRead, kEncType | kEncParam2, 2, {1, 4}),
                  uint32Constant(4, 5),
                  operatorRecord(kWrite, kEncType | kEncParam2, 1, {1, 6, 0xFFFF})};
    ModuleToken limit;
    limit.token = 1000;
    limit.mask = 0x03;
    limit.readExp = 3;
    limit.writeExps = {7};
    ModuleToken idle;
    idle.token = 1003;
    idle.mask = 0x01;
    idle.readExp = 5;
    m.tokens = {limit, idle};
    return writeFile(dir / "tokens.qzc", t.bytes()) && writeFile(dir / "m20.qzc", m.bytes()) &&
           writeFile(dir / "simhal.txt", kScript);
}

const char* nameOf(uint32_t token) {
    return token == 1000 ? "engine speed limit" : token == 1003 ? "idle speed" : "?";
}

void printItems(tvlGroup& group) {
    for (uint16_t i = 0; tvlItem* item = group.item(i); ++i) {
        tvlValue value;
        const TVLStatus s = item->getValue(value);
        if (s == TVL_NO_ERROR)
            std::printf("  %-20s (token %lu): %u\n", nameOf(item->getToken()),
                        (unsigned long)item->getToken(), unsigned(value.asUint16()));
        else
            std::printf("  %-20s (token %lu): status %d\n", nameOf(item->getToken()),
                        (unsigned long)item->getToken(), int(s));
    }
}

int session(const fs::path& dir) {
    tvlConfig config(tvlValue(dir.string().c_str()));
    if (config.verify() != TVL_NO_ERROR) {
        std::printf("the data directory does not open: status %d\n", int(config.verify()));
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
    std::printf("detected module type %u at address 0x%02lX\n", unsigned(module->getType()),
                (unsigned long)module->getAddress());
    if (module->populate() != TVL_NO_ERROR || module->read(0, 0) != TVL_NO_ERROR) {
        std::printf("the module's items could not be read\n");
        return 1;
    }
    std::printf("items:\n");
    printItems(*module);

    tvlItem* limit = module->findItem(1000);
    if (limit == nullptr || limit->setDesiredValue(tvlValue((unsigned short)0x2A)) != TVL_NO_ERROR)
        return 1;
    const TVLStatus written = module->write();
    std::printf("wrote %s = 42: status %d\n", nameOf(1000), int(written));
    if (written != TVL_NO_ERROR || module->read(0, 0) != TVL_NO_ERROR) return 1;
    std::printf("read back:\n");
    printItems(*module);
    system.disconnect(port);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    win::CommandLine line("kavo_commlib_demo", "",
                          "A session with the communications library on the link simulator: "
                          "detect a module,\npopulate it, read its items, write one value and "
                          "read it back.");
    if (auto exit = line.parse(argc, argv)) return *exit;

    const fs::path dir =
        fs::temp_directory_path() / ("kavo-commlib-demo-" + std::to_string(getpid()));
    std::error_code error;
    fs::create_directories(dir, error);
    if (error || !writeData(dir)) {
        std::printf("cannot write the data directory %s\n", dir.c_str());
        return 1;
    }
    const fs::path previous = fs::current_path();
    fs::current_path(dir, error);
    const int result = error ? 1 : session(dir);
    fs::current_path(previous, error);
    fs::remove_all(dir, error);
    return result;
}
