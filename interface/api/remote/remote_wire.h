// The wire of the remote API link: the 8-byte frame header, the frame types, the buffer
// sizes both ends rely on and the opcodes this client sends or accepts. Every field is
// little-endian and is read and written field by field.
//
// Header: u32 tag (the waiting request's identifier, copied into the answer), u16 payload
// length (header not included), u8 type, u8 reserved. A payload starts with a u16 opcode.
#pragma once

#include <cstdint>

namespace kavolib::remote {

inline constexpr uint16_t kDefaultPort = 5678;
inline constexpr uint32_t kHeaderSize = 8;
// Request and answer buffers of a slot; a request payload must leave room for the header.
inline constexpr uint32_t kBufferSize = 1152;
inline constexpr uint32_t kMaxRequestPayload = kBufferSize - kHeaderSize;  // 1144
inline constexpr uint32_t kMaxAnswerPayload = kBufferSize;
inline constexpr uint32_t kResultBufferSize = 1026;

// Timers of the link.
inline constexpr uint32_t kKeepAliveIdleMs = 3000;    // idle time before a keep-alive
inline constexpr uint32_t kPollSliceMs = 10;          // receive thread's socket poll
inline constexpr uint32_t kConnectRefusedMs = 3000;   // retries of a refused connect
inline constexpr uint32_t kConnectRetryMs = 10;
inline constexpr uint32_t kThreadStopMs = 3000;       // receive thread given to end
inline constexpr uint32_t kFrameBodyMs = 3000;        // rest of a frame, real time
inline constexpr uint32_t kDefaultTimeoutMs = 70000;  // no device record
inline constexpr uint32_t kDefaultReceiveMs = 5000;   // no firmware set
inline constexpr uint32_t kLoadTimeoutMs = 120000;
inline constexpr uint32_t kPowerStateFreshMs = 800;
inline constexpr uint32_t kForever = 0xFFFFFFFF;

enum class FrameType : uint8_t { Message = 1, KeepAlive = 2, Close = 3 };

struct FrameHeader {
    uint32_t tag = 0;
    uint16_t length = 0;
    uint8_t type = 0;
};

void writeHeader(uint8_t* out, const FrameHeader& header);
FrameHeader readHeader(const uint8_t* in);

// Opcodes, numbered after the list both ends share.
namespace op {
inline constexpr uint16_t kGetError = 14, kGetErrorEx = 15, kSetConfigLong = 19,
                          kGetConfigLong = 20, kSetConfigString = 21, kGetConfigString = 22,
                          kLoad = 26, kGetEcuComm = 29, kComTrcActivate = 46,
                          kComTrcDeactivate = 47, kComTrcGetTrace = 50, kBreak = 63,
                          kGetSoftwareVersionString = 64, kGetPowerState = 66,
                          kGetHWNumber = 77, kGetIfhTrace = 84, kSuperInit = 85,
                          kSuperEnd = 86;
// The interpreter calls (YRG_...).
inline constexpr uint16_t kOpen = 87, kClose = 88, kReset = 89, kSetEcuComm = 90,
                          kCancelEcuComm = 91, kSetTelParameter = 92, kGetEcuIdData = 93,
                          kSendEcuTel = 94, kSendEcuTelFrequent = 95,
                          kRequestEcuTelFrequent = 96, kStopEcuTelFrequent = 97, kLoopTest = 98,
                          kSetPort = 99, kGetPort = 100, kGetBatteryVoltage = 101,
                          kGetIgnitionVoltage = 102, kSetProgVoltage = 103, kSwitchRelais = 104,
                          kGetInterfaceVersion = 105, kSendAndRecvInterfaceTel = 106,
                          kReadDigitalInputs = 107, kSetDigitalOutputs = 108,
                          kReadAnalogInputs = 109, kOpenEx = 110, kRequestEcuIdData = 111,
                          kGetHandlerType = 112, kGetInterfaceState = 113,
                          kSendInterfaceTel = 114, kWaitForInterfaceTel = 115,
                          kRepeatLastInterfaceTel = 116, kSilenceInterface = 117,
                          kDownload = 118, kControl = 119, kGetExtendedVersion = 120;
inline constexpr uint16_t kFirstInterpreter = kOpen, kLastInterpreter = kGetExtendedVersion;
}  // namespace op

// Offsets of the interpreter answer (20 bytes, then the result data).
namespace interp_answer {
inline constexpr uint32_t kStartResult = 0, kStatusResult = 2, kStatusWord = 4,
                          kResultCode = 6, kResultLength = 8, kPowerCode = 10, kPower = 12,
                          kSize = 20;
}

}  // namespace kavolib::remote
