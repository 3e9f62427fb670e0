// The report texts and the PC network information they print.
#include "reports.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include "base/byte_order.h"
#include "win/network_services.h"

namespace olmstave {
namespace {

// Builds two plain-text reports, one of a self test and one of the whole configuration, and writes
// a text to disk. Each report function fills a Text piece by piece and returns the string it has
// gathered. What is printed depends on fixed byte positions in the self-test record and the setup
// records, so a change of either layout must be followed here. collectPcNetworkInfo joins the PC's
// adapters with their WLAN state; configurationReport takes such data from its input and does not
// query the system itself.
constexpr const char* kRule = "------------------------------------\n";

// The update error codes of the WLAN module's firmware update and their messages, in the
// order they are compared.
constexpr std::pair<const char*, const char*> kUpdateErrors[] = {
    {"0x01001001", "Internal Error"},
    {"0x01001002", "Could not open Image File"},
    {"0x01001003", "Could not open Bootloader File"},
    {"0x01001004", "Could not read from Image File"},
    {"0x01001005", "Could not read from Bootloader File"},
    {"0x01001006", "Could not set Wiport Module to Terminal/Bootloader Mode"},
    {"0x01000001", "An attempt to write a page of data to the serial flash device failed"},
    {"0x01000002", "DstLoadr timed out waiting for data from the Xmodem host system."},
    {"0x01000003", "Eiter command line or hex file record is to large"},
    {"0x01000004", "Internal Error"},
    {"0x01000005", "Faild to open a serial or parallel download when one is already in progress"},
    {"0x01000006", "Faild to open the requested file for writing"},
    {"0x01000007", "Faild to read the requested page of data from the serial flash memory"},
    {"0x01000008", "Faild to read a non-existent file from serial flash"},
    {"0x01000009", "The file to be downloaded is corrupt"},
    {"0x0100000a", "Parsing of a hex file being downloaded has failed"},
    {"0x0100000b", "The file type being downloaded is not supported"},
    {"0x0100000c", "The memory type being downloaded to is not supported"},
    {"0x0100000d", "Syntax error in the Xmodem protocol"},
    {"0x0100000e", "DstLoadr was unable to negotiate an acceptable Xmodem transfer"},
    {"0x0100000f", "General internal error within Xmodem state machine"},
    {"0x01000010", "host system attempted a Ymodem transfer which is not supported"},
    {"0x01000011", "Faildto read from or write to the serial flash memory"},
    {"0x01000012", "Faild to reference a non-existent sector of parallel flash memory"},
    {"0x01000013", "Faild to program code into a non-existent region of parallel flash memory"},
    {"0x01000014", "Checksum failure with a received binary file"},
    {"0x01000015", "The file is corrupted or there was a transmission error"},
    {"0x01000016", "Parallel flash memory timed out during an erase or a program operation."},
    {"0x01000017", "An area of flash memory to be written to is not erased"},
    {"0x01000018", "The file is out of bounds of available parallel flash memory"},
    {"0x01000019", "Wrong adress mode from File"},
    {"0x0100001a", "Faild to read or write the serial flash"},
    {"0x0100001b", "Faild to write past the end of a storage device"},
};

// Collects a report in one string. put appends its text unchanged, so a percent sign means nothing
// there, while line treats its first argument as a printf format.
class Text {
  public:
    // The attribute counts this as argument 1, so the format is 2 and the values start at 3.
    // vsnprintf returns the length the full text would have had: for 1500 characters, 1023 are
    // appended and the rest, with the newline, is dropped. A negative result appends nothing.
    [[gnu::format(printf, 2, 3)]] void line(const char* format, ...) {
        va_list args;
        va_start(args, format);
        char buffer[1024];
        const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        if (n > 0) text_.append(buffer, std::min<size_t>(size_t(n), sizeof buffer - 1));
    }
    void put(const char* text) { text_ += text; }
    // The heading must bring its own newline, or the closing rule would continue its line.
    void section(const char* heading) {
        put(kRule);
        put(heading);
        put(kRule);
        put("\n");
    }
    // Moves the string out, so it has to be the last call on the object.
    std::string take() { return std::move(text_); }

  private:
    std::string text_;
};

// Any value but 0 counts as failed, 0xFF included.
const char* verdict(uint8_t result) {
    return result == 0 ? "OK" : "FAILED";
}

// A text field of a record: characters up to the first zero, at most `max`.
std::string recordText(const std::vector<uint8_t>& bytes, size_t from, size_t max) {
    // Stops at the end of the record, at max characters or at a zero byte, whichever comes first,
    // so an unterminated field is no problem.
    std::string text;
    for (size_t i = from; i < bytes.size() && text.size() < max && bytes[i] != 0; ++i)
        text += char(bytes[i]);
    return text;
}

// Reads at fixed offsets without testing lengths: record 0 needs at least 16 bytes, record 3 needs
// 102 and record 8 needs 71. The file layout's 120 and 126 bytes cover this.
void profileBlock(Text& out, const SetupRecords& records, uint8_t profile) {
    const auto& r0 = records.record(profile, 0);
    const auto& r3 = records.record(profile, 3);
    const auto& r8 = records.record(profile, 8);
    out.line("IP-Address: %d.%d.%d.%d\n", r0[0], r0[1], r0[2], r0[3]);
    out.line("Hostbits: %d\n", r0[6]);
    out.line("Gateway: %d.%d.%d.%d\n", r0[12], r0[13], r0[14], r0[15]);
    out.line("SSID: %s\n", recordText(r8, 3, 34).c_str());
    // Byte 1 holds the network type in bit 0 and the channel in the upper four bits: 0xB1 prints
    // Adhoc and channel 11.
    out.put((r8[1] & 0x01) ? "Network Type: Adhoc\n" : "Network Type: Infrastructure\n");
    out.line(profile == 1 ? "Radio Channel: %d\n" : "Radio channel: %d\n", r8[1] >> 4);
    static constexpr const char* kSecurity[] = {"none", "WEP", "WPA", "WPA2"};
    // Byte 2 packs three values: security in bits 0 and 1, authentication in bits 2 to 4,
    // encryption in bits 5 to 7. For example, 0x87 gives WPA2 (3), Shared/PSK (1) and CCMP (4).
    // The two-bit mask cannot leave the four-entry table.
    out.line("Security Type: %s\n", kSecurity[r8[2] & 0x03]);
    static constexpr const char* kEncryption[] = {"none", "WEP64", "WEP128", "TKIP", "CCMP"};
    const uint8_t encryption = r8[2] >> 5;
    // Three bits can hold 5 to 7, which have no entry in the table, so the index is tested first.
    out.line("Encryption Type: %s\n", encryption < 5 ? kEncryption[encryption] : "not specified");
    const uint8_t authentication = (r8[2] >> 2) & 0x07;
    out.line("Authentication Type: %s\n", authentication == 0   ? "none"
                                          : authentication == 1 ? "Shared/PSK"
                                                                : "not specified");
    out.line("Key Length: %d\n", r8[70]);
    static constexpr const char* kRates[] = {"1", "2", "5.5", "11", "18", "24", "36", "54"};
    // Bits 3 to 5 of byte 0 select one of the eight rates, and bit 6 is the fallback flag: 0x78
    // prints 54 Mbps and auto fallback enabled.
    const uint8_t rate = (r8[0] >> 3) & 0x07;
    out.line(rate == 0 && profile == 2 ? "Tx Data rate: %s Mbps\n" : "Tx Data Rate: %s Mbps\n",
             kRates[rate]);
    out.put((r8[0] & 0x40) ? "Auto fallback: enabled \n" : "Auto fallback: disabled \n");
    out.line("TCP Keep Alive Time: %d\n", r0[7]);
    // Little-endian, as in the record: the bytes 0xDC 0x05 print 1500.
    out.line("MTU Size: %d\n", base::readLe16(&r3[78]));
    out.line("ARP Cache: %d\n\n", base::readLe16(&r3[100]));
}

}  // namespace

// The field need not end in a zero, but max must not exceed the bytes that can be read at the
// pointer.
std::string fixedText(const uint8_t* bytes, size_t max) {
    return std::string(reinterpret_cast<const char*>(bytes),
                       strnlen(reinterpret_cast<const char*>(bytes), max));
}

// Record 8 must hold at least 3 bytes, because the subtraction is unsigned and would wrap. With
// 126 bytes the limit is min(33, 123) = 33.
std::string profileSsid(const SetupRecords& records, uint8_t profile) {
    constexpr size_t kSsidAt = 3, kSsidMax = 33;
    const auto& r8 = records.record(profile, 8);
    return fixedText(r8.data() + kSsidAt, std::min(kSsidMax, r8.size() - kSsidAt));
}

// Adapters come from one system list and WLAN details from another; the description text is the
// one key that joins them.
PcNetworkInfo collectPcNetworkInfo() {
    PcNetworkInfo info;
    for (const win::IpAdapterInfo& adapter : win::getAdaptersInfo()) {
        // Adapters past the limit are dropped, and a WLAN interface whose adapter was dropped
        // finds no match below and is not counted.
        if (info.adapters.size() == kMaxRecordedAdapters) break;
        AdapterRecord record;
        record.description = adapter.description;
        record.ipAddress = adapter.ipAddress;
        record.gateway = adapter.gateway;
        record.subnetMask = adapter.ipMask;
        record.adapterName = adapter.adapterName;
        info.adapters.push_back(std::move(record));
    }
    info.adapterCount = int32_t(info.adapters.size());
    const auto client = win::WlanClient::open();
    if (!client) {
        // The adapters gathered so far are still returned; the flag tells the report that their
        // WLAN details could not be read.
        info.wlanServiceFailed = true;
        return info;
    }
    for (const win::WlanInterfaceInfo& wlan : client->interfaces()) {
        for (AdapterRecord& record : info.adapters) {
            // The first adapter with the same description takes the details and the loop ends
            // there, so one interface raises wlanCount by at most one.
            if (record.description != wlan.description) continue;
            ++info.wlanCount;
            record.notWlan = false;
            record.notReady = wlan.state == 0;
            // Types above 3 are folded into 255 before the cast to a byte; otherwise 257 would
            // become 1 and print as Infrastructure.
            record.networkType = uint8_t(wlan.bssType <= 3 ? wlan.bssType : 255);
            record.ssid = wlan.connectionSsid;
            record.profileName = wlan.connectionProfile;
            record.autoConfigOff = !wlan.autoConfig;
            break;
        }
    }
    return info;
}

// Compares the text exactly, so the lower-case hex digits matter: 0x0100000a is found, 0x0100000A
// is not. A code outside the table, such as 0x00000000, gives an empty string.
std::string updateErrorMessage(const std::string& code) {
    for (const auto& [text, message] : kUpdateErrors)
        if (code == text) return message;
    return {};
}

// The record holds the buffer time in bytes 0 to 3, little-endian, the ten test results in bytes 5
// to 14 and the buffering flag in byte 16.
std::string selfTestReport(const base::CalendarTime& now, const SelfTestRecord& record) {
    Text out;
    out.line("------ VCI Olmstave report file on %d.%d.%d, Time: %02d:%02d ------\n\n", now.day,
             now.month, now.year, now.hour, now.minute);
    out.put(kRule);
    out.put("Selftest information:               \n");
    out.put(kRule);
    out.put("\n");
    out.line("WLAN enabled: %s\n", verdict(record[15]));
    if (record[16] != 0) {
        out.put("Battery Buffering: Enabled: \n");
        out.line("Battery Buffer Time: %u\n", base::readLe32(record.data()));
    } else {
        out.put("Battery Buffering: Disabled: \n");
        out.put("Battery Buffer Time:  -- \n");
    }
    static constexpr const char* kTests[] = {"SRAM test",
                                             "EEPROM test",
                                             "FLASH test",
                                             "K-Line transmit test",
                                             "L-Line transmit test",
                                             "K-Line pullup test",
                                             "L-Line pullup test",
                                             "Battery test",
                                             "Temp. sensor test",
                                             "WLAN communication test"};
    // Position in the table selects the byte: SRAM reads record[5], the last entry record[14]. The
    // names must therefore keep the record's order.
    for (size_t i = 0; i < std::size(kTests); ++i)
        out.line("%s: %s\n", kTests[i], verdict(record[5 + i]));
    return out.take();
}

// The section order and the label texts are the report's format. Values that may be absent, such
// as the alternative SSID or a switching time of 0, get a line saying so instead of being left
// out.
std::string configurationReport(const ConfigurationReportInput& in) {
    Text out;
    const SelfTestSnapshot& s = in.snapshot;
    const SelfTestRecord& r = in.record;
    out.line("------ VCI Olmstave report file, Date: %d.%d.%d, Time: %02d:%02d ------\n\n",
             in.now.day, in.now.month, in.now.year, in.now.hour, in.now.minute);
    out.section("VCI General Information   \n");
    out.line("VCI MAC Address: %s\n", s.macAddress.c_str());
    out.line("VCI Serial Number: %s\n", s.serialNumber.c_str());
    out.line("VCI Firmware Version: %s\n", s.firmwareVersion.c_str());
    out.line("Tester Software Bundle: %s\n", in.softwareBundle.c_str());
    out.line("WiPort Firmware Version: %s\n", s.moduleFirmwareVersion.c_str());
    // Has no newline on purpose: the next call adds six spaces and the message to the same line,
    // and ends it even when the message is empty.
    out.line("WiPort Firmware Update Errorcode: %s", s.lastUpdateError.c_str());
    out.line("      %s\n", updateErrorMessage(s.lastUpdateError).c_str());
    out.line("Preferred SSID: %s\n", s.preferredSsid.c_str());
    if (!s.alternativeSsid.empty())
        out.line("Alternative SSID: %s\n", s.alternativeSsid.c_str());
    else
        out.put("Alternative SSID: not available \n");
    out.put(s.connectionManagement ? "Connection Management: enabled\n"
                                   : "Connection Management: disabled\n");
    if (s.switchingTime != 0)
        out.line("Profile Switching Time: %d\n", s.switchingTime);
    else
        out.put("Profile Switching Time: not available \n");
    // Byte 4 must be exactly 1 to count as enabled, while any nonzero byte 16 below enables the
    // buffering lines.
    out.put(r[4] == 1 ? "WLAN Module: enabled \n" : "WLAN Module: disabled \n");
    if (r[16] != 0) {
        out.put("Battery Buffering: enabled \n");
        out.line("Battery Buffer Time: %u\n\n\n", base::readLe32(r.data()));
    } else {
        out.put("Battery Buffering: disabled \n");
        out.put("Battery Buffer Time:  -- \n\n\n");
    }

    out.section("Connection Status Information   \n");
    // The status arrives as display text and is compared with the reference texts in the input.
    // The report can thus print fixed English words whatever those texts say.
    if (in.connectionStatus == in.notConnectedText)
        out.put("Connection Status: not connected\n");
    else if (in.connectionStatus == in.connectedText)
        out.put("Connection Status: connected\n");
    else
        out.put("Connection Status: ---\n");
    if (in.connectionType == in.wlanText)
        out.put("Connection Type: WLAN\n");
    else if (in.connectionType == in.usbText)
        out.put("Connection Type: USB\n");
    else if (in.connectionType == "---")
        out.put("Connection Type: ---\n");
    out.put(in.activeProfile == 1   ? "Active Profile: preferred\n\n\n"
            : in.activeProfile == 2 ? "Active Profile: alternative\n\n\n"
                                    : "Active Profile: not specified\n\n\n");

    out.section("VCI Communication Profiles   \n");
    // Stands in when the input has no records, so that profileBlock has buffers to read. It must
    // live as long as the reference on the next line.
    const SetupRecords none;
    const SetupRecords& records = in.records ? *in.records : none;
    out.put("--- Preferred Profile ---\n");
    profileBlock(out, records, 1);
    out.put("--- Alternative Profile ---\n");
    profileBlock(out, records, 2);

    out.put("\n");
    out.section("Selftest Information               \n");
    // Pairs each format with its byte in the record, because the print order differs from the
    // record order at the end: byte 15 comes before byte 14.
    static constexpr std::pair<const char*, size_t> kTests[] = {
        {"SRAM Test: %s\n", 5},
        {"EEPROM Test: %s\n", 6},
        {"FLASH Test: %s\n", 7},
        {"K-Line Transmit Test: %s\n", 8},
        {"L-Line Transmit Test: %s\n", 9},
        {"K-Line Pullup Test: %s\n", 10},
        {"L-Line Pullup Test: %s\n", 11},
        {"Battery Test: %s\n", 12},
        {"Temperature Status: %s\n", 13},
        {"Connection to WLAN Module: %s\n", 15},
        {"WLAN Communication Test: %s\n\n\n", 14}};
    for (const auto& [format, at] : kTests) out.line(format, verdict(r[at]));

    out.section("Diagnostic Computer Information   \n");
    out.line("WZC service running: %s\n", in.network.wlanServiceFailed ? "FAILED" : "OK");
    out.line("Number of WLAN adapters available: %d\n\n\n", in.network.wlanCount);
    out.put("--------Network Adapters-------------\n\n");
    // Returns a string by value; the temporary lives until the end of the full call, so its
    // c_str() is still valid while line formats it.
    const auto orZero = [](const std::string& text) {
        return text.empty() ? std::string("0.0.0.0 ") : text;
    };
    for (const AdapterRecord& a : in.network.adapters) {
        out.line("Adapter: %s\n", a.description.c_str());
        out.line("IP-Address: %s\n", orZero(a.ipAddress).c_str());
        out.line("Subnet mask: %s\n", orZero(a.subnetMask).c_str());
        out.line("Gateway: %s\n", orZero(a.gateway).c_str());
        // Wired and other non-WLAN adapters end here with a blank line; the fields below are
        // filled only for a matched WLAN interface.
        if (a.notWlan) {
            out.put("\n");
            continue;
        }
        out.line("WZC enabled and leading: %s\n", a.autoConfigOff ? "NO" : "YES");
        out.line("WLAN Adapter ready to use: %s\n", a.notReady ? "NO" : "YES");
        if (!a.ssid.empty()) out.line("SSID of Adapter: %s\n", a.ssid.c_str());
        if (!a.profileName.empty()) out.line("Active Profile: %s\n", a.profileName.c_str());
        // The 255 that collectPcNetworkInfo stores for an unknown type ends up in the last case,
        // as does 0.
        out.put(a.networkType == 1   ? "Network Type: Infrastructure \n\n"
                : a.networkType == 2 ? "Network Type: AdHoc \n\n"
                : a.networkType == 3 ? "Network Type: Any \n\n"
                                     : "Network Type: -- \n\n");
    }
    out.put("\n");
    out.section("WLAN Statistics \n");
    out.line("Counter for Excellent: %u\n", in.tray.excellent());
    out.line("Counter for Good: %u\n", in.tray.good());
    out.line("Counter for Poor: %u\n", in.tray.poor());
    out.line("Counter for Disconnected: %u\n\n\n", in.tray.disconnected());
    return out.take();
}

// Replaces an existing file. Binary mode keeps each newline as the single character the report
// contains, also on systems that would expand it.
bool writeTextFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    // Flushing before the result is taken brings a failed write of buffered data into the stream's
    // state; left to the destructor, it would go unreported.
    return bool(out.flush());
}

}  // namespace olmstave
