/*
 * Reads the INI file into a Settings value and prepares the ECU parameter record from it. Defaults
 * are the member initialisers of the structs, which are passed along as each key's fallback.
 * connectParameters then picks the record for one connect, and encode turns it into its byte form.
 */
#include "settings.h"

#include "base/byte_order.h"
#include "win/ini_file.h"

namespace kestrum {
namespace {

constexpr const char* kSectionConfiguration = "Configuration";
constexpr const char* kSectionRp1210 = "RP1210A";
constexpr const char* kSectionXkavo = "XKAVO";
constexpr uint8_t kBitAppPacketizes = 0x04;

std::string cut(std::string text) {
    if (text.size() > kMaxSettingText) text.resize(kMaxSettingText);
    return text;
}

EcuParameters readEcuParameters(const win::IniFile& ini) {
    // Untouched record that supplies the default for each key.
    EcuParameters d;
    auto u8 = [&](const char* key, uint8_t def) {
        // Only the low byte is kept, with no range check: 256 becomes 0 and -1 becomes 255.
        return uint8_t(ini.getInt(kSectionRp1210, key, def));
    };
    auto u32 = [&](const char* key, uint32_t def) {
        return uint32_t(ini.getInt(kSectionRp1210, key, int32_t(def)));
    };
    EcuParameters p;
    p.diagnosticConcept = u8("DiagnosticConcept", d.diagnosticConcept);
    p.configurationType = u8("ConfigurationType", d.configurationType);
    p.interfaceNumber = u8("Interface", d.interfaceNumber);
    p.samples = u8("Samples", d.samples);
    p.baudrateIdentifier = u32("BaudrateIdentifier", d.baudrateIdentifier);
    p.t1Timeout = u32("T1Timeout", d.t1Timeout);
    p.t2Timeout = u32("T2Timeout", d.t2Timeout);
    p.t3 = u32("T3", d.t3);
    p.t4 = u32("T4", d.t4);
    p.t1Timing = u32("T1Timing", d.t1Timing);
    p.t2Timing = u32("T2Timing", d.t2Timing);
    p.t3Timing = u32("T3Timing", d.t3Timing);
    p.bitField1 = u8("BitField1", d.bitField1);
    p.bitField2 = u8("BitField2", d.bitField2);
    p.firstPacketNumber = u8("FirstPacketNumber", d.firstPacketNumber);
    p.maxNumberOfPackets = u8("MaxNumberOfPackets", d.maxNumberOfPackets);
    p.fillerByte = u8("FillerByte", d.fillerByte);
    p.errorRepeat = uint16_t(ini.getInt(kSectionRp1210, "ErrorRepeat", d.errorRepeat));
    return p;
}

}  // namespace

std::array<uint8_t, EcuParameters::kSize> EcuParameters::encode() const {
    // Written field by field because the struct in memory has padding and need not be
    // little-endian. The default baudrateIdentifier 1024 gives 00 04 00 00 at offsets 4 to 7;
    // errorRepeat sits at the odd offset 41 and ends the 43 bytes.
    std::array<uint8_t, kSize> out{};
    out[0] = diagnosticConcept;
    out[1] = configurationType;
    out[2] = interfaceNumber;
    out[3] = samples;
    base::writeLe32(&out[4], baudrateIdentifier);
    base::writeLe32(&out[8], t1Timeout);
    base::writeLe32(&out[12], t2Timeout);
    base::writeLe32(&out[16], t3);
    base::writeLe32(&out[20], t4);
    base::writeLe32(&out[24], t1Timing);
    base::writeLe32(&out[28], t2Timing);
    base::writeLe32(&out[32], t3Timing);
    out[36] = bitField1;
    out[37] = bitField2;
    out[38] = firstPacketNumber;
    out[39] = maxNumberOfPackets;
    out[40] = fillerByte;
    base::writeLe16(&out[41], errorRepeat);
    return out;
}

Settings readSettings(std::string_view iniFile) {
    const win::IniFile ini(iniFile);
    Settings s;
    s.tracePath = cut(ini.getString(kSectionConfiguration, "TracePath", s.tracePath));
    s.traceMode = uint16_t(ini.getInt(kSectionRp1210, "TraceMode", s.traceMode));
    s.timestamp = uint16_t(ini.getInt(kSectionRp1210, "Timestamp", s.timestamp));
    s.maxTraceFileSizeKb =
        uint32_t(ini.getInt(kSectionRp1210, "MaxTraceFileSize", int32_t(s.maxTraceFileSizeKb)));
    s.traceRp1210 = uint16_t(ini.getInt(kSectionRp1210, "TraceRP1210", s.traceRp1210));
    s.traceKorb = uint16_t(ini.getInt(kSectionRp1210, "TraceKORB", s.traceKorb));
    s.traceKorbDebug = uint16_t(ini.getInt(kSectionRp1210, "TraceKORB_debug", s.traceKorbDebug));
    s.waitBeforeSendMessageMs =
        ini.getInt(kSectionRp1210, "WaitBeforeSendMessage", s.waitBeforeSendMessageMs);
    s.ecuPars = ini.getInt(kSectionRp1210, "EcuPars", s.ecuPars);
    // With EcuPars 0 the single ECU keys are not even read, and s.ecu keeps its defaults.
    if (s.ecuPars != 0) s.ecu = readEcuParameters(ini);
    s.kavoApiPath = cut(ini.getString(kSectionXkavo, "KavoApiPath", s.kavoApiPath));
    return s;
}

EcuParameters connectParameters(const Settings& settings, bool appPacketizes) {
    // The packetizing flag has no effect here, so BitField1 stays 0.
    if (settings.ecuPars == 0) return EcuParameters{};
    EcuParameters p = settings.ecu;
    // The bit is only ever added: 0x01 becomes 0x05, and a configured 0x04 stays set even when
    // appPacketizes is false. The change is made on a copy, so the settings stay as read.
    if (appPacketizes) p.bitField1 |= kBitAppPacketizes;
    return p;
}

}  // namespace kestrum
