// Row 2: any adapter that comes with an RP1210A vendor library. The library named in the
// device options is loaded at connect; each protocol client of the link layer (J1939 or J1708)
// is one RP1210 client with its own reader thread blocking in RP1210_ReadMessage. Frames are
// converted between the RP1210A message layouts and the library's frame addresses, the link
// stacks' receive filters become RP1210 filter commands, and, unless the device options ask the
// library to packetize, the J1939 address claim is handed to the vendor library (command 19).
//
// The Wnx build binds six entry points (no hardware status), passes time stamps unscaled, sends
// "pass all" to a J1708 vendor on every filter call, reads before the client identifier is
// known and ends the reader on -148.
//
// Lock order: the mailbox's lock, then the link client's (the mailbox calls hold them while they
// enable, disable or destroy a receiver), then the client's own lock, which guards its receiver
// list, then channel 32 (the claim bookkeeping and list changes). A receiver's callback takes
// the first two, so receivers are called with neither of the last two held and each call
// counted; destroying a receiver waits, with neither held, until its calls are over.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <list>
#include <new>
#include <string>

#include "adapters/driver_parts.h"
#include "adapters/hal.h"
#include "adapters/outside_entry.h"
#include "datalink/wnx_status.h"
#include "kernel/event.h"
#include "kernel/library.h"
#include "kernel/os_lock.h"
#include "kernel/os_thread.h"
#include "link/link_stack.h"
#include "win/ini_file.h"
#include "win/install_root.h"
#include "win/library.h"

namespace datalink {
namespace {

// The one port number rpConnect accepts. The device itself is chosen by the pcPortAddr argument,
// which becomes the RP1210 device identifier.
constexpr int32_t kPseudoPort = 12;
constexpr size_t kNameLimit = 127;
constexpr size_t kPathLimit = 260;
// Size of the client's read buffer and of the length passed to RP1210_ReadMessage. rpSend sizes
// its own message from it too, with 8 bytes more, so changing it moves the longest send as well.
constexpr int16_t kReceiveBufferSize = 1796;
// Stands in clientId until rpOpenClient has connected and built everything. It lies above 127,
// which is what lets the reader recognise that no identifier is known yet.
constexpr uint16_t kNoClient = 0xFFFF;
constexpr uint8_t kPfAddressClaim = 0xEE;
// Time stamps are multiplied by the weight and divided by 1000, so with this default a stamp of
// 5000 is delivered as 500.
constexpr int32_t kDefaultWeight = 100;

// RP1210A answers the driver acts on.
constexpr int16_t kRpTransmitQueueFull = 135;
constexpr int16_t kRpBlockedNotify = 137;
// Answer to a send that makes rpSend hand the saved claim to the vendor library again.
constexpr int16_t kRpAddressLost = 153;
// Negative, unlike the answers above, because it is compared with the result of a read, where
// positive values are byte counts.
constexpr int16_t kRpStopReading = -148;

// RP1210A commands.
constexpr int16_t kCmdPassAll = 3;
constexpr int16_t kCmdJ1939Filter = 4;
constexpr int16_t kCmdEcho = 16;
constexpr int16_t kCmdProtectAddress = 19;

using ClientConnectFn = int16_t (*)(void*, int16_t, const char*, int32_t, int32_t, int16_t);
using ClientDisconnectFn = int16_t (*)(int16_t);
using SendMessageFn = int16_t (*)(int16_t, const char*, int16_t, int16_t, int16_t);
using ReadMessageFn = int16_t (*)(int16_t, char*, int16_t, int16_t);
using SendCommandFn = int16_t (*)(int16_t, int16_t, const char*, int16_t);
using ReadVersionFn = void (*)(char*, char*, char*, char*);
using GetHardwareStatusFn = int16_t (*)(int16_t, char*, int16_t, int16_t);

// One loaded vendor library, made by rpConnect and shared by the clients opened on it. Clients
// keep a plain pointer to it and still call through it while closing, so it has to outlive them.
struct Rp1210Library {
    win::ModuleHandle module = nullptr;
    int16_t deviceId = 0;
    // Points to the caller's text, not to a copy. rpOpenClient passes it to the vendor library, so
    // the text has to stay valid for as long as clients may be opened.
    const char* protocolString = nullptr;
    std::string name;
    // 1 when the vendor library packetizes and keeps the address claim, 0 when the device options
    // take that over. It selects the last argument of the connect call and switches the claim
    // handling in the reader and in rpSend.
    uint16_t vendorDoesTransport = 1;
    // Belongs to the library, not to a client: outside the Wnx build the first J1708 filter call
    // on any client clears it and sends "pass all", and later calls send nothing.
    std::atomic<uint16_t> passAllPending{1};
    char driverId[10] = {};
    char hardwareId[10] = {};
    char firmwareId[10] = {};
    char versionText1[80] = {};
    char versionText2[80] = {};
    char versionText3[80] = {};
    ClientConnectFn clientConnect = nullptr;
    ClientDisconnectFn clientDisconnect = nullptr;
    SendCommandFn sendCommand = nullptr;
    SendMessageFn sendMessage = nullptr;
    ReadMessageFn readMessage = nullptr;
    ReadVersionFn readVersion = nullptr;
    // Stays null in the Wnx build, so it must be tested before use.
    GetHardwareStatusFn getHardwareStatus = nullptr;
    uint32_t timestampWeight = kDefaultWeight;
};

struct Rp1210Client;

// One registration for received frames. It starts disabled, is listed in its client and is freed
// by rpDestroyReceiver or together with the client.
struct Rp1210Receiver {
    uint16_t enabled = 0;
    Rp1210Client* client = nullptr;
    HalReceiveCallback callback = nullptr;
    void* userData = nullptr;
    int32_t kind = 0;
    uint8_t first[10] = {};
    uint8_t second[10] = {};
    // The last filter command the vendor library accepted for this receiver, meaningful once
    // filterSent is set. sameFilterHeld compares these bytes to avoid sending a filter twice.
    uint8_t lastFilter[7] = {};
    bool filterSent = false;
    // Under the client lock: unlisted, its calls under way ending.
    bool destroyed = false;
    std::atomic<uint32_t> delivering{0};
};

// One vendor client with its reader thread, send completion event and receivers. The thread and
// the event both hold a plain pointer to it, so both must be gone before it is deleted.
struct Rp1210Client {
    Rp1210Library* library = nullptr;
    int32_t linkProtocol = 0;
    // Atomic because the reader is already running when rpOpenClient stores the identifier.
    std::atomic<uint16_t> clientId{kNoClient};
    uint16_t completeEvent = 0;
    HalSendComplete completeCallback = nullptr;  // under the client lock
    void* completeUserData = nullptr;
    WorkerThread* reader = nullptr;
    uint16_t receiverEnabled = 0;
    LockObject* lock = nullptr;
    std::list<Rp1210Receiver*> receivers;
    DeliveryEnds deliveryEnds;
    // Filled by the reader thread, and receivers are handed pointers into it. It is not read into
    // again until deliver has returned, so a callback must copy what it wants to keep.
    uint8_t buffer[kReceiveBufferSize] = {};
    // 1 lets the next outgoing claim through to the vendor library. 0 makes rpSend swallow one
    // claim, report it as sent and set this back to 1.
    uint16_t claimArmed = 1;  // channel 32
    // NAME of the last claim handed to the vendor library, all zero before the first one. It is
    // what received claims are compared with and what a repeated claim sends.
    uint8_t savedName[8] = {};
};

// RP1210 codes 128-163 follow the library's own codes from 173 on; anything else failing is 208
// (164 and up would otherwise land on the boot-loader answers).
wnxStatus mapRp1210(int32_t code) {
    // For example 135 becomes 180 and 153 becomes 198, while a negative code or 127 falls through
    // to 208.
    if (code >= 128 && code <= 163) return wnxStatus(code + 45);
    return 208;
}

// "TimestampWeight" from the first section that has it of "<name minus 3 characters>INI" in
// the Windows folder: the value up to its first comma. 100 for a name with a folder part, a
// missing file, key or number.
uint32_t readTimestampWeight(const std::string& name) {
    // The size test also protects the substr below, which would wrap around for a name shorter
    // than three characters. "Trevik32.dll" leads to "Trevik32.INI".
    if (name.size() < 3 || name.find_first_of("\\/:") != std::string::npos) return kDefaultWeight;
    const std::string file = name.substr(0, name.size() - 3) + "INI";
    // Counts the folder, one separator and the file name; at 260 there would be no room left for
    // the closing zero.
    if (win::windowsDirectory().string().size() + 1 + file.size() >= kPathLimit)
        return kDefaultWeight;
    try {
        const win::IniFile ini(file);
        for (const std::string& section : ini.sectionNames()) {
            if (!ini.hasKey(section, "TimestampWeight")) continue;
            std::string value = ini.getString(section, "TimestampWeight");
            // Without a comma find gives npos and substr keeps the whole value; "1000,5" gives
            // "1000".
            value = value.substr(0, value.find(','));
            return uint32_t(win::parseProfileInt(value, kDefaultWeight));
        }
    } catch (...) {
    }
    return kDefaultWeight;
}

// Sends ten bytes: the address, the eight bytes of the saved NAME and a zero. It tries up to three
// times, stops at the first 0 and returns the last answer. Callers hold channel 32, since
// savedName is read here, and so keep it during the library calls.
int16_t protectAddress(Rp1210Client* client, uint8_t address) {
    uint8_t command[10] = {address};
    std::memcpy(command + 1, client->savedName, 8);
    int16_t r = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        r = client->library->sendCommand(kCmdProtectAddress, int16_t(client->clientId.load()),
                                         reinterpret_cast<const char*>(command), 10);
        if (r == 0) break;
    }
    return r;
}

// ---- Receiving ----

// A received claim to everyone decides whether the next claim the link sends goes out: a NAME
// above ours (two little-endian words, high word first) wins and ours is dropped once.
void noteReceivedClaim(Rp1210Client* client, const uint8_t* name) {
    auto word = [](const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    ChannelLock lock(kChannelRp1210);
    // The words are widened to 64 bits before subtracting, so the sign stays right for any pair:
    // 0xFFFFFFFF against 0 gives a positive difference, where 32 bits would give -1. The low words
    // count only when the high ones are equal.
    int64_t difference = int64_t(word(name + 4)) - int64_t(word(client->savedName + 4));
    if (difference == 0) difference = int64_t(word(name)) - int64_t(word(client->savedName));
    client->claimArmed = difference > 0 ? 0 : 1;
}

// Passes one frame to the client's receivers on the reader thread. When either lock cannot be
// taken the frame is dropped. The locks are taken in the documented order, client first, and
// handed over as a pair so that both can be let go around a callback.
void deliver(Rp1210Client* client, uint32_t time, const uint8_t* frameAddress, const uint8_t* data,
             uint16_t length) {
    ChannelLock clientLock(kChannelObject, client->lock);
    ChannelLock channelLock(kChannelRp1210);
    if (!clientLock.taken() || !channelLock.taken()) return;
    HeldPair held(clientLock, channelLock);
    deliverUnheld(held, client->receivers, client->deliveryEnds, [&](Rp1210Receiver* receiver) {
        receiver->callback(receiver->userData, 0, time, frameAddress, data, length);
    });
}

// One round of the reader thread: read a message, turn its header into a frame address and deliver
// it. Returning 1 asks for another round and 0 ends the thread, so short messages and read errors
// return 1.
uint16_t rpReaderBody(void* argument) {
    auto* client = static_cast<Rp1210Client*>(argument);
    Rp1210Library* library = client->library;
    const uint16_t id = client->clientId.load();
    // The thread starts before rpOpenClient stores the identifier. Until then it sleeps briefly
    // and tries again instead of reading with an identifier that belongs to no client.
    if (!wnxBuild() && id > 127) {
        osSleep(1);
        return 1;
    }
    const int16_t r = library->readMessage(int16_t(id), reinterpret_cast<char*>(client->buffer),
                                           kReceiveBufferSize, 1);
    if (r <= 0) return wnxBuild() && r == kRpStopReading ? 0 : 1;
    const uint8_t* b = client->buffer;
    // The first four bytes are the time stamp, high byte first: 00 00 13 88 is 5000.
    const uint32_t stamp = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    // A whole frame address: the receivers copy all of it.
    uint8_t frameAddress[kFrameAddressSize] = {};
    const uint8_t* data = nullptr;
    uint16_t length = 0;
    if (client->linkProtocol == WNX_J1708) {
        if (r < 5) return 1;  // shorter than its header
        frameAddress[1] = b[4];
        data = b + 5;
        length = uint16_t(r - 5);
    } else {
        // The J1939 header takes ten bytes: four of time stamp, then six for the PGN, priority,
        // source and destination. A message of exactly ten is delivered with length 0.
        if (r < 10) return 1;
        const uint8_t pf = b[5];
        frameAddress[0] = b[8];
        // Below 0xF0 the PGN is addressed to a node, so this byte is the destination; from 0xF0 on
        // it is the low byte of the PGN. rpSend makes the same choice in the other direction.
        frameAddress[1] = pf < 0xF0 ? b[9] : b[4];
        frameAddress[2] = pf;
        frameAddress[3] = uint8_t((b[7] & 0x07) << 2);
        // The priority was just moved to bits 2 to 4, so 6 becomes 0x18; rpSend shifts it back by
        // the same two bits.
        data = b + 10;
        length = uint16_t(r - 10);
        if (library->vendorDoesTransport && pf == kPfAddressClaim && frameAddress[1] == 0xFF &&
            length >= 8)
            noteReceivedClaim(client, data);
    }
    const uint32_t time = wnxBuild() ? stamp : uint32_t(stamp * library->timestampWeight / 1000u);
    deliver(client, time, frameAddress, data, length);
    return 1;
}

// ---- Filters ----

bool sameFilterHeld(Rp1210Client* client, const uint8_t* filter) {
    ChannelLock clientLock(kChannelObject, client->lock);
    for (const Rp1210Receiver* r : client->receivers)
        if (!r->destroyed && r->filterSent && std::memcmp(r->lastFilter, filter, 7) == 0)
            return true;
    return false;
}

// Turns a receiver's kind and addresses into a vendor filter command. Returns 1 when the filter is
// in place or needs no command, and 0 when the library refuses it or the kind is unknown. For
// J1708 the library's answer is not looked at.
int16_t applyFilter(Rp1210Receiver* receiver) {
    Rp1210Client* client = receiver->client;
    Rp1210Library* library = client->library;
    const int16_t id = int16_t(client->clientId.load());
    if (client->linkProtocol == WNX_J1708) {
        // The exchange tests and clears the flag in one step, so two filter calls at the same time
        // cannot both send the command.
        if (wnxBuild() || library->passAllPending.exchange(0) == 1)
            library->sendCommand(kCmdPassAll, id, nullptr, 0);
        return 1;
    }
    if (receiver->kind == 0) return library->sendCommand(kCmdPassAll, id, nullptr, 0) == 0;
    uint8_t filter[7] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    switch (receiver->kind) {
        // The one kind that also narrows by address: it fills the last two bytes and uses a
        // different flag byte from the rest.
        case 1:
            filter[0] = 0x0D;
            filter[2] = 0xEF;
            filter[5] = receiver->first[0];
            filter[6] = receiver->first[1];
            break;
        case 2:
            filter[2] = 0xEC;
            break;
        case 3:
            filter[2] = 0xEB;
            break;
        case 4:
            if (receiver->first[1] == 0xFF) {
                // The low byte belongs to the PGN only from 0xF0 on. With second[2] 0xFE and
                // second[1] 0xCA the filter is 01 CA FE 00 00 00 00; with second[2] 0xEA the low
                // byte stays 0, as it would be a destination.
                filter[1] = receiver->second[2] >= 0xF0 ? receiver->second[1] : 0;
                filter[2] = receiver->second[2];
                // One filter command per PGN: another receiver (or this one) already holds it.
                if (sameFilterHeld(client, filter)) return 1;
            } else {
                filter[2] = kPfAddressClaim;
            }
            break;
        default:
            return 0;
    }
    if (library->sendCommand(kCmdJ1939Filter, id, reinterpret_cast<const char*>(filter), 7) != 0)
        return 0;
    // Recorded only after the library has accepted the command; otherwise a refused filter would
    // make later receivers believe it is in place and skip theirs.
    ChannelLock clientLock(kChannelObject, client->lock);
    std::memcpy(receiver->lastFilter, filter, 7);
    receiver->filterSent = true;
    return 1;
}

// ---- Operations ----

wnxStatus rpConnect(int32_t port, uint16_t pcPortAddr, uint32_t, int32_t, uint16_t,
                    wnxDeviceOptions* options, void** adapter, wnxDlaInfo* info) {
    if (port != kPseudoPort) return wnx::kInvalidComPort;
    if (!options || !options->name) return wnx::kNullData;
    auto* library = new (std::nothrow) Rp1210Library;
    if (!library) return wnx::kNoMemory;
    library->module = win::loadLibrary(options->name);
    if (!library->module) {
        delete library;
        return wnx::kAdapterLibraryNotLoaded;
    }
    library->name.assign(options->name, std::min(std::strlen(options->name), kNameLimit));
    win::ModuleHandle m = library->module;
    bool bound = bindEntry(m, library->clientConnect, "RP1210_ClientConnect") &&
                 bindEntry(m, library->clientDisconnect, "RP1210_ClientDisconnect") &&
                 bindEntry(m, library->readMessage, "RP1210_ReadMessage") &&
                 bindEntry(m, library->sendMessage, "RP1210_SendMessage") &&
                 bindEntry(m, library->sendCommand, "RP1210_SendCommand") &&
                 bindEntry(m, library->readVersion, "RP1210_ReadVersion");
    if (bound && !wnxBuild())
        bound = bindEntry(m, library->getHardwareStatus, "RP1210_GetHardwareStatus");
    if (!bound) {
        win::freeLibrary(library->module);
        delete library;
        return wnx::kAdapterFunctionMissing;
    }
    if (!wnxBuild()) library->timestampWeight = readTimestampWeight(library->name);
    library->deviceId = int16_t(pcPortAddr);
    library->protocolString = options->protocolString;
    // Both low bits must be set to take packetizing away from the vendor library: flags 0x3 or 0x7
    // give 0, while 0x1 or 0x2 give 1.
    library->vendorDoesTransport = (options->j1939Flags & 0x3) == 0x3 ? 0 : 1;
    // Each output is a text of its own (libraries end it with a zero), so only its first
    // character goes into "0.0/0.0".
    char parts[4][16] = {{'0'}, {'0'}, {'0'}, {'0'}};
    library->readVersion(parts[0], parts[1], parts[2], parts[3]);
    char text[] = "0.0/0.0";
    for (int i = 0; i < 4; ++i)
        if (parts[i][0]) text[2 * i] = parts[i][0];
    copyText(library->driverId, text);
    copyText(library->hardwareId, "Unknown");
    copyText(library->firmwareId, "Unknown");
    copyText(library->versionText1, "X.X/2.0");
    if (info) {
        copyText(info->driverId, library->driverId);
        copyText(info->hardwareId, library->hardwareId);
        copyText(info->firmwareId, library->firmwareId);
        copyText(info->versionText1, library->versionText1);
        info->versionText2[0] = 0;
        info->versionText3[0] = 0;
    }
    *adapter = library;
    return 0;
}

// Clients have to be closed first: their readers run code in the module, and closing them calls
// through the function pointers bound from it.
void rpDisconnect(void* adapter) {
    auto* library = static_cast<Rp1210Library*>(adapter);
    win::freeLibrary(library->module);
    delete library;
}

wnxStatus rpGetInfo(void* adapter, wnxDlaInfo* info) {
    auto* library = static_cast<Rp1210Library*>(adapter);
    // rpOpenClient may be rewriting the hardware and firmware texts on another thread; the lock
    // keeps a half-written text from being copied.
    ChannelLock lock(kChannelRp1210);
    copyText(info->driverId, library->driverId);
    copyText(info->hardwareId, library->hardwareId);
    copyText(info->firmwareId, library->firmwareId);
    copyText(info->versionText1, library->versionText1);
    copyText(info->versionText2, library->versionText2);
    copyText(info->versionText3, library->versionText3);
    return 0;
}

// Runs from the completion event that rpSend signals. The callback is copied under the client lock
// and called after its release, because a callback may take locks that come before the client's.
// The status is 0, since a failed send never signals the event.
void onSendComplete(void* userData, uint16_t) {
    auto* client = static_cast<Rp1210Client*>(userData);
    HalSendComplete callback;
    void* callbackData;
    {
        ChannelLock lock(kChannelObject, client->lock);
        callback = client->completeCallback;
        callbackData = client->completeUserData;
    }
    if (callback) callback(callbackData, 0);
}

// Also cleans up a client that was only partly built, so the event and the lock may be missing.
// The event goes first because its handler takes the lock and reads the client. The reader thread
// must already have ended.
void freeClient(Rp1210Client* client) {
    if (client->completeEvent) evtDelete(client->completeEvent);
    for (Rp1210Receiver* r : client->receivers) delete r;
    if (client->lock) osDestroyLock(client->lock);
    delete client;
}

wnxStatus rpOpenClient(void* adapter, void*, wnxAddressClaimCallback, uint16_t, int32_t,
                       int32_t linkProtocol, void** out) {
    auto* library = static_cast<Rp1210Library*>(adapter);
    if (linkProtocol != WNX_J1939_11 && linkProtocol != WNX_J1708)
        return wnx::kHardwareIncompatible;
    // The last argument tells the library whether the application packetizes, hence the inverted
    // flag. Success is an identifier from 0 to 126; anything else is treated as an error code, so
    // 134 comes back as status 179.
    const int16_t id = library->clientConnect(nullptr, library->deviceId, library->protocolString,
                                              2000, 2000, library->vendorDoesTransport ? 0 : 1);
    if (id < 0 || id > 126) return mapRp1210(id);
    const char echo[2] = {'0', 0};
    library->sendCommand(kCmdEcho, id, echo, 2);
    if (library->getHardwareStatus &&
        (library->name == "Trevik32.dll" || library->name == "Trevik32")) {
        char status[16] = {};
        library->getHardwareStatus(id, status, 16, 0);
        ChannelLock lock(kChannelRp1210);
        // The status bytes are printed as signed numbers, so the longest result, "-128.-128",
        // takes exactly the ten bytes of the text with its closing zero. Bytes 2 and 5 give "2.5".
        std::snprintf(library->hardwareId, sizeof library->hardwareId, "%d.%d",
                      int(int8_t(status[14])), int(int8_t(status[15])));
        std::snprintf(library->firmwareId, sizeof library->firmwareId, "%d.%d",
                      int(int8_t(status[12])), int(int8_t(status[13])));
    }
    auto* client = new (std::nothrow) Rp1210Client;
    wnxStatus r = client ? 0 : wnx::kNoMemory;
    if (client) {
        client->library = library;
        client->linkProtocol = linkProtocol;
        // A failed creation sets the pointer back to null so that freeClient does not destroy a
        // lock that was never made. The thread comes last because it uses the client at once.
        if (osCreateLock(&client->lock) != kLockTaken) {
            client->lock = nullptr;
            r = wnx::kThreadDied;
        } else if (!(client->completeEvent =
                         evtCreate(onSendComplete, client, kLevelAdapterReceive))) {
            r = wnx::kNoMemory;
        } else {
            r = osCreateThread(kNoInterval, rpReaderBody, client, &client->reader, 0);
        }
    }
    if (r != 0) {
        if (client) freeClient(client);
        library->clientDisconnect(id);
        return r;
    }
    // Publishes the identifier to the waiting reader, which outside the Wnx build starts reading
    // from here on.
    client->clientId.store(uint16_t(id));
    *out = client;
    return 0;
}

// The reader may be sitting in a blocking read, so the stop is requested first, then the vendor
// client is disconnected, and only then is the thread stopped. Receivers are freed after that,
// since the reader walks their list. The lock is released before freeClient destroys it.
void rpCloseClient(void* driverClient) {
    auto* client = static_cast<Rp1210Client*>(driverClient);
    osRequestThreadStop(client->reader);
    client->library->clientDisconnect(int16_t(client->clientId.load()));
    osStopThread(client->reader);
    osSleep(1000);
    {
        ChannelLock lock(kChannelObject, client->lock);
        for (Rp1210Receiver* r : client->receivers) delete r;
        client->receivers.clear();
    }
    freeClient(client);
}

void rpGetCapabilities(void* driverClient, halCapabilities* capabilities) {
    auto* client = static_cast<Rp1210Client*>(driverClient);
    capabilities->adapterTxTransport = 1;
    capabilities->adapterRxTransport = 1;
    if (client->linkProtocol == WNX_J1708) {
        capabilities->linkOption = 1;
        return;
    }
    capabilities->pacedQueue1 = 1;
    capabilities->pacedQueue2 = 1;
    capabilities->ctsPacketLimit = 2;
}

wnxStatus rpCreateReceiver(void* driverClient, void* userData, HalReceiveCallback callback,
                           int32_t kind, const uint8_t* first, const uint8_t* second,
                           HalCreationRecord*, void** out) {
    auto* client = static_cast<Rp1210Client*>(driverClient);
    auto* receiver = new (std::nothrow) Rp1210Receiver;
    if (!receiver) return wnx::kNoMemory;
    receiver->client = client;
    receiver->callback = callback;
    receiver->userData = userData;
    receiver->kind = kind;
    if (first) std::memcpy(receiver->first, first, 10);
    if (second) std::memcpy(receiver->second, second, 10);
    // The list is changed under both locks, as the reader walks it while delivering. The new
    // receiver stays disabled and sends no filter until rpEnableReceiver or rpSetReceiveFilter is
    // called.
    ChannelLock clientLock(kChannelObject, client->lock);
    ChannelLock channelLock(kChannelRp1210);
    client->receivers.push_back(receiver);
    *out = receiver;
    return 0;
}

void rpDestroyReceiver(void* driverReceiver) {
    auto* receiver = static_cast<Rp1210Receiver*>(driverReceiver);
    Rp1210Client* client = receiver->client;
    {
        ChannelLock clientLock(kChannelObject, client->lock);
        // A receiver that is no longer listed is left alone, so it is not deleted here a second
        // time.
        if (std::find(client->receivers.begin(), client->receivers.end(), receiver) ==
            client->receivers.end())
            return;
        ChannelLock channelLock(kChannelRp1210);
        receiver->enabled = 0;
        receiver->destroyed = true;
        client->receivers.remove(receiver);
    }
    // Waits with both locks released, because a callback under way may need them to finish. The
    // receiver is already unlisted, so no new delivery can pick it up, and deleting it is left
    // until the wait is over.
    client->deliveryEnds.await(receiver);
    delete receiver;
}

// A null address keeps the stored one; otherwise ten bytes are read from it. The lock is released
// before applyFilter, so the vendor library is not called with the client lock held.
int16_t rpSetReceiveFilter(void* driverReceiver, const uint8_t* first, const uint8_t* second) {
    auto* receiver = static_cast<Rp1210Receiver*>(driverReceiver);
    {
        ChannelLock lock(kChannelObject, receiver->client->lock);
        if (first) std::memcpy(receiver->first, first, 10);
        if (second) std::memcpy(receiver->second, second, 10);
    }
    return applyFilter(receiver);
}

void rpEnableReceiver(void* driverReceiver) {
    auto* receiver = static_cast<Rp1210Receiver*>(driverReceiver);
    {
        ChannelLock lock(kChannelObject, receiver->client->lock);
        receiver->enabled = 1;
        receiver->client->receiverEnabled = 1;
    }
    applyFilter(receiver);
}

void rpDisableReceiver(void* driverReceiver) {
    auto* receiver = static_cast<Rp1210Receiver*>(driverReceiver);
    ChannelLock lock(kChannelObject, receiver->client->lock);
    // The vendor filter and its record stay. When a kind 4 receiver for address 0xFF is enabled
    // again with the same PGN, applyFilter finds that record and sends nothing.
    receiver->enabled = 0;
}

// Builds the vendor message and sends it within the call. On success sent is 1 and the callback
// follows through the completion event; on failure sent stays 0 and the callback is not called.
wnxStatus rpSend(void* driverClient, void* userData, HalSendComplete callback,
                 const uint8_t* frameAddress, const uint8_t* data, uint16_t length, uint32_t,
                 uint16_t, HalToken* pending, uint16_t* sent) {
    auto* client = static_cast<Rp1210Client*>(driverClient);
    Rp1210Library* library = client->library;
    *pending = 0;
    *sent = 0;
    uint8_t message[kReceiveBufferSize + 8];
    // Six bytes is the larger of the two headers, so 1798 data bytes fit for either protocol, and
    // size stays well inside int16_t.
    const size_t room = sizeof message - 6;
    if (length > room) return wnx::kInvalidLength;
    const int16_t id = int16_t(client->clientId.load());
    int16_t size;
    int16_t r;
    if (client->linkProtocol == WNX_J1708) {
        message[0] = frameAddress[0];
        message[1] = frameAddress[1];
        if (length) std::memcpy(message + 2, data, length);
        size = int16_t(length + 2);
        r = library->sendMessage(id, reinterpret_cast<const char*>(message), size, 0, 1);
    } else {
        const uint8_t source = frameAddress[0];
        const uint8_t ps = frameAddress[1];
        const uint8_t pf = frameAddress[2];
        // For PF 0xFE and PS 0xCA the PGN low byte is CA and the destination is FF; for PF 0xEA
        // and PS 0x21 the low byte is 0 and the destination 21.
        message[0] = pf >= 0xF0 ? ps : 0;
        message[1] = pf;
        message[2] = 0;
        message[3] = uint8_t((frameAddress[3] >> 2) & 0x07);
        message[4] = source;
        message[5] = pf < 0xF0 ? ps : 0xFF;
        if (length) std::memcpy(message + 6, data, length);
        size = int16_t(length + 6);
        // While the vendor library keeps the claim, a claim frame is not sent as a message: its
        // NAME is saved and passed on with the source address by command. The lock covers the flag
        // and the NAME together, as the reader compares against both.
        if (library->vendorDoesTransport && pf == kPfAddressClaim) {
            ChannelLock lock(kChannelRp1210);
            if (client->claimArmed == 1) {
                std::memset(client->savedName, 0, 8);
                // The NAME was cleared first, so a claim shorter than eight bytes leaves zeros at
                // the end, and a longer one is cut at eight.
                std::memcpy(client->savedName, data, std::min<size_t>(length, 8));
                r = protectAddress(client, source);
            } else {
                client->claimArmed = 1;
                r = 0;
            }
        } else {
            r = library->sendMessage(id, reinterpret_cast<const char*>(message), size, 0, 1);
            if (library->vendorDoesTransport && r == kRpAddressLost) {
                ChannelLock lock(kChannelRp1210);
                // The frame itself has not gone out, so a successful new claim is reported as busy
                // rather than as sent. If the claim fails too, r keeps 153 and the caller gets
                // 198.
                if (protectAddress(client, source) == 0) r = kRpTransmitQueueFull;
            }
        }
    }
    if (r == 0) {
        {
            // The callback is stored before the event is signalled; the other way round the event
            // could run with the callback of an earlier send.
            ChannelLock lock(kChannelObject, client->lock);
            client->completeCallback = callback;
            client->completeUserData = userData;
        }
        *sent = 1;
        evtSignal(client->completeEvent);
        return 0;
    }
    if (r == kRpTransmitQueueFull || r == kRpBlockedNotify) return wnx::kBusy;
    return mapRp1210(r);
}

}  // namespace

// The entries are matched by position, so their order must follow HalOps. The two null entries are
// operations this driver does not provide.
const HalOps kRp1210AdapterRow{rpConnect,
                               rpDisconnect,
                               rpGetInfo,
                               rpOpenClient,
                               rpCloseClient,
                               nullptr,
                               rpGetCapabilities,
                               rpCreateReceiver,
                               rpDestroyReceiver,
                               rpSetReceiveFilter,
                               rpEnableReceiver,
                               rpDisableReceiver,
                               rpSend,
                               nullptr};

}  // namespace datalink
