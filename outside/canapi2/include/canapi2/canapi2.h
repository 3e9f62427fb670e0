// The entry points of the PEAK client/net driver library, with the records they pass. Answers
// are PEAK error words: 0 success, single bits for the conditions (0x0020 receive queue empty,
// 0x0010 bus off), 0x1400 no such hardware, 0x1800 no such net, 0x1C00 no such client, 0x4000
// parameter type not allowed, 0x8000 parameter value invalid, 0x2000 too many objects.
#pragma once

#include <cstdint>

extern "C" {

#pragma pack(push, 1)
struct CanApiMessage {
    uint32_t id;
    uint8_t type;  // 2: 29-bit identifier; 0: 11-bit
    uint8_t length;
    uint8_t data[8];
};
struct CanApiTime {
    uint32_t millis;
    uint16_t millisOverflow;
    uint16_t micros;
};
#pragma pack(pop)

inline constexpr uint32_t kCanApiQueueEmpty = 0x0020;
inline constexpr uint32_t kCanApiBusOff = 0x0010;
inline constexpr uint32_t kCanApiNoHardware = 0x1400;
inline constexpr uint32_t kCanApiNoNet = 0x1800;
inline constexpr uint32_t kCanApiNoClient = 0x1C00;
inline constexpr uint32_t kCanApiBadParameterType = 0x4000;
inline constexpr uint32_t kCanApiBadParameterValue = 0x8000;
inline constexpr uint32_t kCanApiTooMany = 0x2000;

// Parameters: hardware 3 (probe), 59 and 60 (version), 90 (controller reset); net 3 (name, 20
// characters), 7 (bit-rate code), 19 (hardware); client 26 (receive event, a win::Handle),
// 27 (set to 0).
uint32_t CAN_RegisterClient(const char* name, uint32_t window, uint8_t* client);
uint32_t CAN_RemoveClient(uint8_t client);
uint32_t CAN_ResetClient(uint8_t client);
uint32_t CAN_ConnectToNet(uint8_t client, const char* netName, uint8_t* net);
uint32_t CAN_DisconnectFromNet(uint8_t client, uint8_t net);
uint32_t CAN_SetClientParam(uint8_t client, uint16_t parameter, uint32_t value);
uint32_t CAN_GetClientParam(uint8_t client, uint16_t parameter, void* buffer, uint16_t size);
uint32_t CAN_Read(uint8_t client, CanApiMessage* message, uint8_t* net, CanApiTime* time);
uint32_t CAN_Write(uint8_t client, uint8_t net, const CanApiMessage* message,
                   const CanApiTime* time);
uint32_t CAN_VersionInfo(char* text);
uint32_t CAN_RegisterMsg(uint8_t client, uint8_t net, const CanApiMessage* from,
                         const CanApiMessage* to);
uint32_t CAN_GetSystemTime(CanApiTime* time);
uint32_t CAN_GetHwParam(uint8_t hardware, uint16_t parameter, void* buffer, uint16_t size);
uint32_t CAN_SetHwParam(uint8_t hardware, uint16_t parameter, uint32_t value);
uint32_t CAN_GetNetParam(uint8_t net, uint16_t parameter, void* buffer, uint16_t size);
uint32_t CAN_GetDriverParam(uint16_t parameter, void* buffer, uint16_t size);
uint32_t CAN_RegisterNet(uint8_t net, const char* name, uint8_t hardware, uint16_t bitRate);
uint32_t CAN_RemoveNet(uint8_t net);
uint32_t CAN_ResetHardware(uint8_t hardware);
uint32_t CAN_Status(uint8_t hardware);

}  // extern "C"
