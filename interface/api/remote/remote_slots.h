// The slot table of the remote API client: four slots, one per server host, each with its
// link, its buffers (allocated on the slot's first open and kept until resetSlots), its
// trace settings and the status cache of the interpreter calls.
//
// The table is process-wide and reached under the API lock (admin/api_state.h); a
// transaction gives the lock up while it waits, keeping what it uses (link and buffers)
// alive through shared ownership, so a slot closed meanwhile never pulls memory from under
// it. The receive thread touches only its link and the slot's trace sink.
//
// Port: the server is reached on TCP port 5678 unless the environment variable
// KAVO_REMOTE_PORT names another (1..65535), read at every connect.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "comtrace/remote_window.h"
#include "errors/ifh_error.h"
#include "remote/remote_link.h"
#include "remote/remote_wire.h"
#include "win/thread.h"

struct TDevSect;
struct TKavoFwSet;

namespace kavolib::remote {

inline constexpr int32_t kSlotCount = 4;
inline constexpr std::size_t kMaxHostLength = 259;

// What a context connected with, kept so that a lost link can be connected again.
struct ConnectRecord {
    std::string unitName;
    std::string deviceName;
    bool hasDevice = false;
    int32_t ifhTrace = 0, comTrace = 0, noTraceItems = 0, ubattHandling = 0,
            ignitionHandling = 0, interfaceDeadlockTimeout = 0, kl30Kl15Gaffel = 0,
            expertMode = 0;
};

// The answers of the last interpreter call, which the polling exports give without traffic.
struct StatusCache {
    uint32_t lastAnswerTick = 0;
    bool answered = false;  // lastAnswerTick is set
    int16_t statusResult = 0;
    int16_t statusWord = 0;
    int16_t resultCode = 0;
    uint16_t resultLength = 0;
    int16_t powerCode = 0;
    std::array<int16_t, 4> power{};
};

// A request buffer (header room + payload) and its answer buffer.
struct BufferPair {
    std::shared_ptr<Buffer> request;
    std::shared_ptr<Buffer> answer;
};

// Where the receive thread puts unsolicited trace frames; shared with the thread.
struct TraceSink {
    int32_t slot = 0;
    std::atomic<int32_t> interfaceTraceFile{-1};
    std::shared_ptr<comtrace::RemoteTraceWindow> window =
        std::make_shared<comtrace::RemoteTraceWindow>();
};

struct RemoteSlot {
    bool inUse = false;
    std::string host;
    std::shared_ptr<RemoteLink> link;
    int32_t contextWord = 0;
    std::atomic<int32_t> traceThreadRunning{0};
    std::atomic<int32_t> traceThreadExit{0};
    win::Thread traceThread;
    std::shared_ptr<TraceSink> trace;
    int32_t traceSize = 0;
    int16_t systemTraceLevel = 0;
    int16_t interfaceTraceLevel = 0;
    int16_t comTraceLevel = 0;
    char unitLetter[2] = {0, 0};
    BufferPair pairA, pairB;
    std::shared_ptr<Buffer> result;
    StatusCache cache;
    ConnectRecord record;
};

// ---- Table (API lock held) ----

// The slot at an index that is in use; nullptr otherwise.
RemoteSlot* usableSlot(int32_t slot);
bool slotConnected(int32_t slot);
// The remote time-out of every forwarded call except the firmware load.
uint32_t remoteTimeout();
void setRemoteTimeout(uint32_t ms);
uint16_t serverPort();

// RemoteOpenSlot: API number (28 no slot, 10, 74); *slot the index or -1.
int16_t openSlot(int32_t* slot, const std::string& host, const ConnectRecord& record);
// RemoteCloseSlot: API number (28 bad slot).
int16_t closeSlotApi(int32_t slot);
// Frees every slot's buffers and forgets the slots, closing links that are still up.
void resetAllSlots();
// Closes a link, giving the API lock up while its receive thread is stopped (the thread may
// need the lock for the trace library before it can end).
void closeLink(const std::shared_ptr<RemoteLink>& link);

// Connects a slot that is in use but has no live link (a link lost to a server close or a
// socket error); false when the server cannot be reached. The slot stays in use either way.
bool connectLink(RemoteSlot& slot);
// The slot's interface trace file "ifh<unit letter>.trc" in the configured trace path
// (trace library, mode 1).
void openInterfaceTraceFile(RemoteSlot& slot);
void closeInterfaceTraceFile(RemoteSlot& slot);
// The pair a call writes into and reads from.
BufferPair& pairOf(RemoteSlot& slot, bool pairB);

}  // namespace kavolib::remote
