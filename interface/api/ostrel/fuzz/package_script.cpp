// Package scripts and the files they name are written by hand: the generator answers any
// script with a load configuration or one of its error results, within bounded time and log.
//
// Input: byte 0 picks the file of the test package that the rest of the input replaces (the
// package script, the firmware include, the protocols include, the concepts file, or an
// element's configuration file); the package's other files stay as shipped.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "ostrel/ostrel.h"
#include "testsupport/temp_folder.h"
#include "testsupport/build_paths.h"

namespace fs = std::filesystem;

namespace {

const char* const kFiles[] = {"kavo_pack.ini", "kavo_fw.ini",   "kavo_prot.ini",
                              "kavo_concepts.ini", "kavofw.c1f", "kwp.c1f"};

struct Package {
    testsupport::TempFolder folder{"ostrel-fuzz"};
    fs::path dir = folder / "package";
    std::map<std::string, std::string> shipped;  // every file of the package

    Package() {
        fs::create_directories(dir);
        for (const auto& entry : fs::directory_iterator(fs::path(testsupport::testDataDir()) / "package")) {
            std::ifstream in(entry.path(), std::ios::binary);
            shipped[entry.path().filename().string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    // The package as shipped, and nothing else, in its folder.
    void restore() {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec))
            if (!shipped.count(entry.path().filename().string())) fs::remove_all(entry.path(), ec);
        for (const auto& [name, bytes] : shipped) write(name, bytes.data(), bytes.size());
    }
    void write(const std::string& name, const char* data, size_t size) const {
        std::ofstream(dir / name, std::ios::binary | std::ios::trunc)
            .write(data, std::streamsize(size));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Package package;
    if (size < 1) return 0;
    package.restore();
    package.write(kFiles[data[0] % std::size(kFiles)], reinterpret_cast<const char*>(data + 1),
                  size - 1);
    // The generator writes fmerror.log into the current folder: the package's, while it runs.
    const fs::path previous = fs::current_path();
    fs::current_path(package.dir);
    (void)GenerateFirmware("kavo_pack.ini", "gen.log");
    fs::current_path(previous);
    return 0;
}
