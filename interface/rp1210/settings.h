// The library's settings as the host's INI file gives them, and the J1939 ECU parameter record
// that a connect hands to the interface API.
//
// The INI file is named the host's way (".\sarabel.ini": a path relative to the current
// directory; a bare name lies in the Windows directory). A missing file or key gives the
// default. Texts are cut to 255 characters, as the original's buffers were.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrum {

inline constexpr const char* kDefaultIniFile = ".\\sarabel.ini";
inline constexpr size_t kMaxSettingText = 255;

// J1939EcuParameters: 43 bytes, little-endian, packed.
struct EcuParameters {
    static constexpr size_t kSize = 43;

    uint8_t diagnosticConcept = 173;
    uint8_t configurationType = 1;
    uint8_t interfaceNumber = 1;
    uint8_t samples = 0;
    uint32_t baudrateIdentifier = 1024;
    uint32_t t1Timeout = 250;
    uint32_t t2Timeout = 1250;
    uint32_t t3 = 1250;
    uint32_t t4 = 550;
    uint32_t t1Timing = 50;
    uint32_t t2Timing = 50;
    uint32_t t3Timing = 50;
    uint8_t bitField1 = 0;
    uint8_t bitField2 = 0;
    uint8_t firstPacketNumber = 1;
    uint8_t maxNumberOfPackets = 10;
    uint8_t fillerByte = 255;
    uint16_t errorRepeat = 3;

    std::array<uint8_t, kSize> encode() const;
};

struct Settings {
    // [Configuration]
    std::string tracePath = ".";
    // [RP1210A]
    uint16_t traceMode = 1;
    uint16_t timestamp = 1;
    uint32_t maxTraceFileSizeKb = 128;
    uint16_t traceRp1210 = 0;
    uint16_t traceKorb = 0;
    uint16_t traceKorbDebug = 0;
    int32_t waitBeforeSendMessageMs = 0;
    int32_t ecuPars = 0;
    EcuParameters ecu;  // from the keys when ecuPars is not 0, else the defaults
    // [XKAVO]
    std::string kavoApiPath = ".";
};

Settings readSettings(std::string_view iniFile);

// The ECU parameters a connect sends: the configured ones with bit 2 of BitField1 set when
// the application packetizes incoming messages, or the defaults with BitField1 0.
EcuParameters connectParameters(const Settings& settings, bool appPacketizes);

}  // namespace kestrum
