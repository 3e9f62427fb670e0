// Status and card-state names (contract in sysmode_status.h).
#include "firmware/sysmode_status.h"

#include <array>
#include <cstdio>

namespace kavolib::firmware {
namespace {

// Translates answer type bytes into statuses, and statuses and card state bytes into the texts of
// the load log. Answer types are looked up by position, names by a linear search for the value.
// Each lookup has a fallback, so an unknown input still gives a result.
struct Named {
    uint16_t value;
    const char* name;
};

// The position is the answer type, so the order must not change: type 3 gives kCommError. An entry
// dropped without lowering the 11 would shift the later ones and leave a 0, which reads as kReady,
// at the end.
constexpr std::array<SysModeStatus, 11> kAnswerTypes{
    sysmode::kReady,   sysmode::kBusy,     sysmode::kOk,     sysmode::kCommError,
    sysmode::kTimeout, sysmode::kNak,      sysmode::kRamError, sysmode::kTdError,
    sysmode::kRdError, sysmode::kNoUbat,   sysmode::kNoLoop};

// Searched by value, so the order is free. The entries from kLengthError on belong to no answer
// type.
constexpr Named kStatusNames[] = {
    {sysmode::kReady, "UDRIXREADY"},        {sysmode::kBusy, "UDRIXBUSY"},
    {sysmode::kOk, "UDRIXOK"},              {sysmode::kCommError, "COMMERROR"},
    {sysmode::kTimeout, "TIMEOUT"},         {sysmode::kNak, "NAK"},
    {sysmode::kRamError, "RAMERR"},         {sysmode::kTdError, "TD_ERR"},
    {sysmode::kRdError, "RD_ERR"},          {sysmode::kNoUbat, "NO_UBAT"},
    {sysmode::kNoLoop, "NO_LOOP"},          {sysmode::kLengthError, "TELLENGTHERR"},
    {sysmode::kLinkCommError, "KAVOCOMMERROR"}, {sysmode::kLinkTimeout, "KAVOTIMEOUT"},
    {sysmode::kOverrun, "OVERRUNERROR"},    {sysmode::kDeviceError, "DOSDEVICEERR"},
    {sysmode::kNotInitialised, "UDRIXERROR"},
};

constexpr Named kStateNames[] = {
    {0x00, "BootSequence"},
    {0x10, "SystemModusSequence"},
    {0x11, "SystemModusSequence1"},
    {0x12, "SystemModusSequence2"},
    {0x13, "SystemModusSequence3"},
    {0x14, "SystemModusSequence4"},
    {0x15, "SystemModusSequence5"},
    {0x1E, "SystemModusSequenceToggle1"},
    {0x1F, "SystemModusSequenceToggle2"},
    {0x3E, "FlshPrgToggle1"},
    {0x3F, "FlshPrgToggle2"},
    {0x80, "PUDRIXSequence"},
    {0x82, "UdrixInstall"},
    {0x84, "IOD_Init"},
    {0x86, "InitZeitTimer"},
    {0x88, "InitSyswatchTimerqueue"},
    {0x8A, "InitDiagnoseBus"},
    {0x8C, "UdrixInitHostSchnittstelle"},
    {0x8E, "RingBufInit"},
    {0x90, "InitConfiguration"},
    {0x92, "InitAufsteckPlatinen"},
    {0x94, "HoleDiagnoseTabellen"},
    {0x96, "FPGAProgSequence"},
    {0x98, "UdrixInstallFinished"},
    {0xA0, "UdrixInit"},
    {0xA2, "INTIFInit"},
    {0xA4, "InitBusses"},
    {0xA6, "InitDiagInt"},
    {0xA8, "InitTimeFlags"},
    {0xAA, "UdrixInitFinised"},
    {0xFE, "StartUpFinishedToggle1"},
    {0xFF, "StartUpFinishedToggle2"},
};

}  // namespace

// Types from 11 up become kLinkCommError, so an unknown answer never passes as success.
SysModeStatus statusOfAnswerType(uint8_t type) {
    return type < kAnswerTypes.size() ? kAnswerTypes[type] : sysmode::kLinkCommError;
}

// Returns string literals, so the pointer stays valid and must not be freed.
const char* statusName(SysModeStatus status) {
    for (const Named& n : kStatusNames)
        if (n.value == status) return n.name;
    return "Unbekannter Fehlercode";
}

std::string cardStateName(uint8_t state) {
    for (const Named& n : kStateNames)
        if (n.value == state) return n.name;
    char text[32];
    // The number is printed without leading zeros: 0x05 gives "undefined (0x5)". The longest text,
    // with two digits, fits easily into 32 bytes.
    std::snprintf(text, sizeof text, "undefined (0x%hx)", static_cast<unsigned short>(state));
    return text;
}

}  // namespace kavolib::firmware
