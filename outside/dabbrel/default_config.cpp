// The shipped default configuration: one unit A whose application DEMO runs on the
// simulated interface (simulation files in C:\KAVO\SIMULATION, traces in C:\KAVO\TRACE,
// both under the install root), mapped to whichever interface is installed, and firmware
// templates for the USB interfaces. The file is written atomically (temporary file, rename),
// so a second process starting at the same moment finds either no file or the whole one.
#include "default_config.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config_file.h"
#include "win/ini_file.h"

namespace dabbrel {

const char* const kDefaultConfig =
    "; Software configuration of the interface API (see README: Dabbrel).\r\n"
    "[SYSTEM]\r\n"
    "TracePath=C:\\KAVO\\TRACE\r\n"
    "SimulationPath=C:\\KAVO\\SIMULATION\r\n"
    "MaxTraceFileSize=2048\r\n"
    "SystemTraceIfh=0\r\n"
    "SystemTraceIfhLevel=0\r\n"
    "SystemTraceIfhModul=\r\n"
    "SystemTraceIfhFunction=\r\n"
    "NoFirmwareLoad=0\r\n"
    "\r\n"
    "[UNITS]\r\n"
    "NoOfUnits=1\r\n"
    "\r\n"
    "[UNIT1]\r\n"
    "Name=A\r\n"
    "Application=Demo application\r\n"
    "Autoload=0\r\n"
    "NoOfDevices=1\r\n"
    "\r\n"
    "[UNIT1_DEVICE1]\r\n"
    "Name=DEMO\r\n"
    "IfhTrace=0\r\n"
    "ComTrace=0\r\n"
    "NoTraceItems=0\r\n"
    "Simulation=1\r\n"
    "UbattHandling=0\r\n"
    "IgnitionHandling=0\r\n"
    "InterfaceDeadlockTimeout=65535\r\n"
    "KL30KL15Gaffel=0\r\n"
    "TestForResume=0\r\n"
    "ExpertMode=0\r\n"
    "\r\n"
    "[MAPS]\r\n"
    "NoOfMaps=1\r\n"
    "\r\n"
    "[MAP1]\r\n"
    "Unit=A\r\n"
    "Device=*\r\n"
    "\r\n"
    "[FIRMWARE]\r\n"
    "NoOfSets=2\r\n"
    "\r\n"
    "[FIRMWARE1]\r\n"
    "Type=0x150\r\n"
    "Path=FIRMWARE\\TRAVET\r\n"
    "DynamicConcepts=0\r\n"
    "ReceiveTimeout=5000\r\n"
    "Runmode=0\r\n"
    "Debug=0\r\n"
    "Memcs16=1\r\n"
    "DpramWidth=0\r\n"
    "DPRAMBug=1\r\n"
    "NoOfApplications=1\r\n"
    "Application1=*\r\n"
    "\r\n"
    "[FIRMWARE2]\r\n"
    "Type=0x160\r\n"
    "Path=FIRMWARE\\GLIMMET\r\n"
    "DynamicConcepts=0\r\n"
    "ReceiveTimeout=5000\r\n"
    "Runmode=0\r\n"
    "Debug=0\r\n"
    "Memcs16=1\r\n"
    "DpramWidth=0\r\n"
    "DPRAMBug=1\r\n"
    "NoOfApplications=1\r\n"
    "Application1=*\r\n";

bool ensureConfigFile() {
    namespace fs = std::filesystem;
    fs::path path = win::profilePath(kConfigFileName);
    std::error_code ec;
    if (fs::exists(path, ec)) return true;
    fs::create_directories(path.parent_path(), ec);
    fs::path temp = path;
    temp += ".new" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << kDefaultConfig;
        if (!out.flush()) {
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, path, ec);
    if (ec) fs::remove(temp, ec);
    return fs::exists(path, ec);
}

}  // namespace dabbrel
