// HWKAVO.INI on the WDM OS class (4): the Bluetooth interfaces, by COM port and serial
// number. Their type keys are Corrimet's display names of the three Bluetooth types.
#include <cstdio>

#include "hollen/kavo_type.h"
#include "installed_ini_frame.h"

namespace hollen {
namespace {

// Stores the Bluetooth entries of the installed list and reads them back, by handing callbacks to
// the shared section functions. The writer passes a filter and a function that fills one section;
// the reader passes a function that fills one entry or turns it down. Both directions depend on
// Corrimet, as the type is stored as its display name and recognised by comparing with the same
// names.
constexpr uint16_t kBluetoothTypes[] = {kavo::kTypeGlimmetBlue, kavo::kTypeTravetBlue,
                                        kavo::kTypeGorsandBlue};

// The Bluetooth type whose key is exactly `key`; 0 for none. An unbound Corrimet names no
// type ("???" is never a key).
uint16_t bluetoothTypeOf(const std::string& key) {
    // Tested before the loop, since the placeholder name would otherwise match a key of the same
    // text.
    if (!corrimet_link::isCorrimetLoaded()) return 0;
    for (uint16_t type : kBluetoothTypes)
        if (key == corrimet_link::callGetKavoTypeName2(type)) return type;
    return 0;
}

}  // namespace

int32_t writeInstalledIni2k(const TDevInfo* list) {
    return writeInstalledSections(
        list,
        [](const TDevInfo& e) {
            if (kavo::isBluetoothType(e.type)) return true;
            processLog().printf(2, "WriteKAVOsToIni2k: ignoring dev type:0x%x\r\n", e.type);
            return false;
        },
        [](const TDevInfo& e, const std::string& section) {
            const char* s = section.c_str();
            char serial[16];
            // Written as a signed number: 3000000000 becomes "-1294967296". The longest text,
            // "-2147483648", fits the 16 bytes with its terminator.
            std::snprintf(serial, sizeof serial, "%d", static_cast<int32_t>(e.u.blue.serialNumber));
            // A null key drops the whole section first, as in the Windows profile functions, so no
            // key of an earlier entry survives.
            writeIniText(s, nullptr, nullptr, kInstalledIniName);
            writeIniText(s, "Type", corrimet_link::callGetKavoTypeName2(e.type), kInstalledIniName);
            if (e.u.blue.port) writeIniText(s, "ComPort", e.u.blue.port, kInstalledIniName);
            writeIniText(s, "SerialNr", serial, kInstalledIniName);
        });
}

int32_t readInstalledIni2k(TDevInfo** list) {
    const char* prefix = "GetKAVOsFromIni2k";
    return readInstalledSections(
        list, prefix,
        [&](TDevInfo& e, const IniReader& ini, const std::string& section, int32_t,
            const std::string& type) {
            e.type = bluetoothTypeOf(type);
            if (e.type == 0) {
                processLog().printf(2, "%s: ignoring dev id:'%s'\r\n", prefix, type.c_str());
                return false;
            }
            std::string port = ini.text(section, "ComPort", 63);
            if (port.empty()) {
                processLog().printf(1, "%s: Error reading ComPort:'%s'\r\n", prefix, type.c_str());
                return false;
            }
            // Set before the serial number is checked, so an entry turned down below can already
            // carry a port.
            corrimet_link::callAllocCopy(&e.u.blue.port, port.c_str());
            std::string serial = ini.text(section, "SerialNr", 63);
            if (serial.empty()) {
                processLog().printf(1, "%s: Error reading SerialNr:'%s'\r\n", prefix, type.c_str());
                return false;
            }
            // The cast undoes the writer's signed form: "-1" becomes 4294967295 again.
            e.u.blue.serialNumber = static_cast<uint32_t>(win::parseProfileInt(serial, 0));
            return true;
        });
}

}  // namespace hollen
