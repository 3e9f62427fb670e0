// The channel link protocol that carries the interface's logical channels over one byte stream
// (the Bluetooth serial port of Glimmet, the TCP socket of Narwel): its frames, its
// synchronisation bytes, its time-outs and its link error codes, each named once here.
//
// Frame (both directions): a 6-byte header {sequence, sequence ^ 0xFF, 1 << channel, 0,
// length le16} and the telegram. Frames the interface sends over TCP carry two more bytes
// after the telegram, which the PC reads and drops. The PC starts a link with the
// synchronisation telegram F0 F1 F2 F3 (no header); the interface answers with F5 F4 F3 F2 F1
// F0 in place of a header (over TCP also F3 F2 F1 F0 33 66).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace layers::link {

enum class Dialect : uint8_t {
    bluetooth,  // Glimmet: serial port, no trailer, sequence reset by the sync answer
    tcp,        // Narwel: socket, 2-byte trailer on inbound frames, sequence reset by the sync
};

inline constexpr size_t kHeaderSize = 6;
inline constexpr size_t kTcpTrailerSize = 2;
inline constexpr std::array<uint8_t, 4> kSyncTelegram{0xF0, 0xF1, 0xF2, 0xF3};
inline constexpr std::array<uint8_t, 6> kSyncAnswer{0xF5, 0xF4, 0xF3, 0xF2, 0xF1, 0xF0};
inline constexpr std::array<uint8_t, 6> kTcpSyncAnswer{0xF3, 0xF2, 0xF1, 0xF0, 0x33, 0x66};
// Outbound sequence numbers run 0..160 and wrap to 0.
inline constexpr uint8_t kLastSequence = 160;
// The system-mode request: a telegram on channel 2.
inline constexpr int32_t kSystemModeChannel = 2;
inline constexpr std::array<uint8_t, 2> kSystemModeRequest{0xAA, 0x01};

// Receive queues: one ring per channel, channels 0..2 (count up to 3).
inline constexpr uint16_t kMaxChannels = 3;
inline constexpr size_t kQueueSize = 65536;
// ReadData sizes from here on are refused.
inline constexpr int32_t kMaxReadSize = 65536;
// The trace channel: the interface's trace items arrive here.
inline constexpr int32_t kTraceChannel = 1;
// The item the trace channel's queue puts in front of the next data after it had to drop some
// (type 2 = overrun, read by the communication trace like the interface's own overrun item).
inline constexpr std::array<uint8_t, 6> kOverrunItem{2, 0, 0, 0, 0, 0};

// At most this many synchronisation telegrams per synchronisation.
inline constexpr uint32_t kSyncAttempts = 3;

// ---- Time-outs and pauses (ms) ----
// Defaults of the INI keys (BLUECON for Bluetooth, TCPCON for TCP).
inline constexpr uint32_t kBluetoothSyncResponseTimeout = 1500;  // SYNC_RESPONSE_TIMEOUT
inline constexpr uint32_t kBluetoothConnectRetryTimeout = 5000;  // CONNECT_RETRY_TIMEOUT
inline constexpr uint32_t kSysmodePause = 400;                   // SYNC_AFTER_ENTER_SYSMODE_PAUSE
inline constexpr uint32_t kCloseOpenWait = 3000;                 // CLOSE_OPEN_WAIT
inline constexpr uint32_t kWaitBeforeModemStatus = 1000;         // WAIT_BEFORE_GET_MODEM_STATUS
inline constexpr uint32_t kWaitAfterModemStatus = 1000;          // WAIT_AFTER_GET_MODEM_STATUS
inline constexpr uint32_t kWaitModemStatusError = 4000;          // WAIT_GET_MODEM_STATUS_ERROR
inline constexpr uint32_t kReadIntervalTimeout = 0;              // READ_INTERVAL_TIMEOUT
inline constexpr uint32_t kReadTotalMultiplier = 3;              // READ_TOTALTIMEOUT_MULTIPLIER
inline constexpr uint32_t kReadTotalConstant = 5;                // READ_TOTALTIMEOUT_CONSTANT
inline constexpr uint32_t kWriteTotalMultiplier = 0;             // WRITE_TOTALTIMEOUT_MULTIPLIER
inline constexpr uint32_t kWriteTotalConstant = 0;               // WRITE_TOTALTIMEOUT_CONSTANT
inline constexpr uint32_t kTcpSyncResponseTimeout = 5000;        // SYNC_RESPONSE_TIMEOUT
inline constexpr uint32_t kTcpConnectRetryTimeout = 3000;        // CONNECT_RETRY_TIMEOUT

// Fixed pauses and waits.
inline constexpr uint32_t kCloseOpenWaitStep = 100;    // steps of the wait before a reopen
inline constexpr uint32_t kSyncPurgePause = 10;        // KAVO_SYNC on Bluetooth, before the purge
inline constexpr uint32_t kTcpStopWait = 1000;         // receive thread end, then abandoned
inline constexpr uint32_t kRefusedConnectPause = 100;  // between refused connects
inline constexpr uint32_t kEchoTimeout = 1000;         // the echo check of an address
inline constexpr uint32_t kTcpHeaderPoll = 1;          // readability wait for a header
inline constexpr uint32_t kTcpTelegramPoll = 1000;     // readability wait within a telegram
inline constexpr uint32_t kReceivePollSlice = 50;      // longest wait before the stop flag is seen

inline constexpr uint16_t kTcpPort = 10001;
inline constexpr uint32_t kTcpOpenAttempts = 3;
inline constexpr uint32_t kSerialOpenAttempts = 3;  // failed or too slow port openings
inline constexpr uint32_t kCarrierPasses = 3;       // passes without carrier
inline constexpr uint32_t kSerialQueueSize = 100000;
inline constexpr uint32_t kSerialBaudRate = 115200;

// ---- Link errors (0 = none) ----
// Receive side: set when the receive thread ends on a fault; the link is then broken.
// Send side (TCP): the last send failed.
enum LinkError : int32_t {
    kLinkOk = 0,
    kCarrierLost = 1,        // Bluetooth: no byte and the carrier is off (header)
    kPortReadFailed = 2,     // Bluetooth: a port read failed (header)
    kTelegramFailed = 1002,  // reading a telegram failed, or the peer closed during it
    kBadHeader = 1003,       // bad complement; on TCP also a failed or closed header read
    kSyncSendFailed = 1004,  // TCP: sending the synchronisation telegram failed
    kDataSendFailed = 1005,  // TCP: sending a telegram failed
    kQueueOverflow = 1006,   // a telegram channel's receive queue was full: link broken
};

// Short text of a link error for trace lines and reports.
const char* linkErrorText(int32_t error);

}  // namespace layers::link
