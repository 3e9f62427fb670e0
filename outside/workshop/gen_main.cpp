// kavo_vehicle_gen FOLDER: writes the workshop's simulated vehicle into the folder (made when
// missing): the map the host builds its modules from, the product database, the modules'
// configuration and calibration files and the communications library's data set.
// Exit code 0 on success, 1 when the folder cannot be written, 2 for a bad command line.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "com/activation.h"
#include "win/command_line.h"
#include "workshop/vehicle_files.h"

int main(int argc, char** argv) {
    std::string folder;
    int folders = 0;
    win::CommandLine line("kavo_vehicle_gen", "FOLDER",
                          "Writes the workshop's simulated vehicle (three engine modules on "
                          "J1939 and J1708)\ninto FOLDER.");
    line.operands("FOLDER", "the folder to write into, made when missing",
                  [&](std::string_view value) {
                      folder = value;
                      ++folders;
                      return !value.empty();
                  });
    if (auto exit = line.parse(argc, argv)) return *exit;
    if (folders != 1) return line.refuse("name one folder");
    try {
        // The calibration file is written by the calibration image component.
        CoInitializeEx(nullptr, 0);
        workshop::writeVehicleFolder(folder, workshop::workshopVehicle());
        CoUninitialize();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavo_vehicle_gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
