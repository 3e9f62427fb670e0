// The port's tables and status rules (see port_tables.h).
#include "commlib/port_tables.h"

#include <cstring>

#include "quelt/quelt.h"

// Translates the library's adapter, protocol, baud rate and port codes into those of the Wnx
// interface, and Wnx results back into TVLStatus. It also fills in missing adapter settings,
// compares two sets of them and ranks statuses when several have to become one. Everything works
// on its arguments and constant tables, with no state between calls. This table is indexed by
// adapter type: type 3 gives 9.
const std::array<int32_t, 14> tvlDlaWnxTable = {5, 0, 8, 9, 4, 6, 7, 10, 1, 11, 5, 2, 12, 14};
const std::array<int32_t, 10> tvlProtWnxTable = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// The unsigned cast turns a negative type into a huge index, so one comparison catches both ends.
// Such a type, or 14 and above, gets the first entry, 5.
int32_t tvlDlaToWnx(TVLDlaType type) {
    const auto index = static_cast<uint32_t>(type);
    return index < tvlDlaWnxTable.size() ? tvlDlaWnxTable[index] : tvlDlaWnxTable[0];
}

int32_t tvlProtToWnx(TVLProtType protocol) {
    const auto index = static_cast<uint32_t>(protocol);
    // A protocol outside the table is passed through as it is: 12 stays 12.
    return index < tvlProtWnxTable.size() ? tvlProtWnxTable[index] : protocol;
}

// The PC side has no code 2: its 38400 row answers 3.
const std::array<tvlBaudEntry, 6> tvlPcBaudTable = {{
    {9600, 0}, {19200, 1}, {38400, 3}, {56700, 4}, {115000, 5}, {0xFFFFFFFF, 5},
}};
const std::array<tvlBaudEntry, 9> tvlDlaBaudTable = {{
    {9600, 0}, {19200, 1}, {38400, 2}, {56700, 3}, {115000, 4},
    {250000, 5}, {500000, 6}, {1000000, 7}, {0xFFFFFFFF, 7},
}};

namespace {

// Finds the last row whose rate does not exceed the one asked for, so the rows must be in
// ascending order. 57600 falls to the 56700 row, which is code 4 on the PC side and 3 on the
// adapter side. A rate below 9600 still gets the first row.
template <size_t N>
const tvlBaudEntry& lookupBaud(const std::array<tvlBaudEntry, N>& table, uint32_t baud) {
    // The terminator is never a match: a rate of 0xFFFFFFFF still gets the last real row.
    size_t found = 0;
    for (size_t i = 1; i + 1 < N; ++i)
        if (table[i].baud <= baud) found = i;
    return table[found];
}

}  // namespace

const tvlBaudEntry& tvlPcBaud(uint32_t baud) { return lookupBaud(tvlPcBaudTable, baud); }
const tvlBaudEntry& tvlDlaBaud(uint32_t baud) { return lookupBaud(tvlDlaBaudTable, baud); }

bool tvlPortIsValid(uint8_t port) {
    return port <= 7 || (port >= 10 && port <= 12) || port == 23 ||
           (port >= 100 && port <= 103) || port >= 254;
}

// The offsets make the names count from one: 0 is COM1, 10 is LPT1 and 100 is SIM1.
std::string tvlPortName(uint8_t port) {
    if (port <= 7) return "TVL_PORT_COM" + std::to_string(port + 1);
    if (port >= 10 && port <= 12) return "TVL_PORT_LPT" + std::to_string(port - 9);
    if (port == 23) return "TVL_PORT_SIMULATOR";
    if (port >= 100 && port <= 103) return "TVL_PORT_SIM" + std::to_string(port - 99);
    if (port == 255) return "TVL_PORT_MURVCOMM";
    return "(invalid)";
}

// COM ports 0 to 7 become 1 to 8, and LPT ports 10 to 12 follow on as 9 to 11. On an error code is
// left untouched.
TVLStatus tvlPortWnxCode(uint8_t port, int32_t& code) {
    if (port <= 7) code = port + 1;
    else if (port >= 10 && port <= 12) code = port - 1;
    else if (port == 254) code = 0;
    else if (port == 255) code = 12;
    else return port == 23 ? TVL_NOT_SUPPORTED : TVL_INV_PORT;
    return TVL_NO_ERROR;
}

uint32_t tvlDefaultLocalAddress(TVLProtType protocol) {
    // Switching on the integer lets the bare code 8 stand beside the named protocols.
    switch (static_cast<int32_t>(protocol)) {
        case TVL_PROT_J1939_11:
        case TVL_PROT_J1939_12:
        case 8:  // the USB interface's protocol
            return 249;
        case TVL_PROT_J1708:
            return 172;
        default:
            return 0;
    }
}

// Only fields whose flag is missing are filled; what the caller supplied stays.
void tvlFillAdapterDefaults(tvlAdapterInfo& info, TVLDlaType type) {
    const bool j1939Adapter = type == 1 || type == 5 || type == 6 || type == 8;
    const uint16_t given = info.flags;
    if (!(given & tvlAdapterInfo::kProtocol))
        info.protocol = j1939Adapter ? TVL_PROT_J1939_11 : TVL_PROT_J1708;
    if (!(given & tvlAdapterInfo::kChannel)) info.channel = type == 7 ? 1 : 0;
    if (!(given & tvlAdapterInfo::kMemoryAddress))
        info.memoryAddress = (type == 5 || type == 6) ? 0xD000DFFFu : 0;
    if (!(given & tvlAdapterInfo::kPortAddress)) info.portAddress = 0;
    if (!(given & tvlAdapterInfo::kPcBaudRate))
        info.pcBaudRate = (type == 1 || type == 8 || type == 12) ? 115000 : 9600;
    // Depends on the protocol settled above, so the order must stay. Type 5 with no protocol given
    // becomes J1939 and gets 250000; with J1708 given it gets 9600.
    if (!(given & tvlAdapterInfo::kAdapterBaudRate))
        info.adapterBaudRate = (info.protocol == TVL_PROT_J1939_11 || info.protocol == 8) ? 250000 : 9600;
    if (!(given & tvlAdapterInfo::kOptionPointer)) info.optionPointer = nullptr;
    if (!(given & tvlAdapterInfo::kDeviceId)) info.deviceId = 0;
    if (!(given & tvlAdapterInfo::kFirstText)) info.firstText = tvlString();
    if (!(given & tvlAdapterInfo::kSecondText)) info.secondText = tvlString();
    if (!(given & tvlAdapterInfo::kThirdText)) info.thirdText = tvlString();
    // With all flags set, a second call changes nothing.
    info.flags = tvlAdapterInfoAllFlags;
}

// The flags themselves are not compared. Texts are compared by content, the option pointer by
// address only.
bool tvlSameAdapterSettings(const tvlAdapterInfo& a, const tvlAdapterInfo& b) {
    const auto same = [](const tvlString& x, const tvlString& y) {
        return std::strcmp(x.at(0), y.at(0)) == 0;
    };
    return a.adapterBaudRate == b.adapterBaudRate && a.channel == b.channel &&
           a.pcBaudRate == b.pcBaudRate && a.memoryAddress == b.memoryAddress &&
           a.portAddress == b.portAddress && a.protocol == b.protocol &&
           a.optionPointer == b.optionPointer && same(a.firstText, b.firstText) &&
           same(a.secondText, b.secondText) && same(a.thirdText, b.thirdText) &&
           a.deviceId == b.deviceId;
}

TVLStatus tvlMapWnxStatus(int32_t wnxCode) {
    switch (wnxCode) {
        case 0:
            return TVL_NO_ERROR;
        case 2:
            return TVL_MEM_ERR;
        case 22:
            return TVL_DL_ERR;
        case 23:
        case 58:
        case 97:
            return TVL_DL_TIME;
        case 27:
            return TVL_INV_PSWD;
        case 85:
            return TVL_NOT_SUPPORTED;
        case 89:
            return TVL_INV_HARDWARE;
        default:
            break;
    }
    // Code 27 is left out of the ranges because the switch has already answered it. So 30 is a
    // rejection by the module, while 53 is logged and becomes TVL_COMP_ERR.
    if ((wnxCode >= 24 && wnxCode <= 26) || (wnxCode >= 28 && wnxCode <= 52)) return TVL_MOD_REJ;
    tvlError("Failed to map Wnx error code %ld", static_cast<long>(wnxCode));
    return TVL_COMP_ERR;
}

namespace {

// A higher rank wins in tvlPreferStatus. Statuses not listed get 0 and lose to every listed one.
int statusRank(TVLStatus status) {
    switch (status) {
        case TVL_COMP_ERR: return 1;
        case TVL_MEM_ERR: return 2;
        case TVL_DL_ERR: return 3;
        case TVL_FILE_FMT: return 4;
        case TVL_INV_HARDWARE: return 5;
        case TVL_DL_TIME: return 6;
        case TVL_MOD_REJ: return 7;
        case TVL_INV_MOD: return 8;
        case TVL_NO_ERROR: return 9;
        default: return 0;
    }
}

}  // namespace

// Success ranks highest, so one good result outweighs any failure. Of TVL_DL_ERR (3) and
// TVL_DL_TIME (6) the timeout is kept; on a tie a stays.
TVLStatus tvlPreferStatus(TVLStatus a, TVLStatus b) {
    return statusRank(b) > statusRank(a) ? b : a;
}

// The opposite rule: an error beats success, and the earlier error beats the later.
TVLStatus tvlFirstError(TVLStatus a, TVLStatus b) { return a != TVL_NO_ERROR ? a : b; }
