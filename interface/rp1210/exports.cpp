// The exports of libkestrum.so over the process's one client, which lives from the library's
// load to its unload.
#include "client.h"
#include "kestrum/rp1210.h"

// Offers the C interface of the library by passing each call on to one shared client object. The
// functions hold no state and make no checks; they only adapt argument types, so results and
// argument errors are decided by the client. The macro gives each function C linkage, which keeps
// its name unmangled for lookup by name, and makes it visible outside the library.
#define KESTRUM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Constructed during static initialisation, when the library is loaded. The interface API is not
// loaded then but only in connectLocked, so loading this library does not yet touch the hardware.
// At unload the destructor joins a reader that still runs.
kestrum::Client theClient(kestrum::Environment::ofLibrary());

// The two overloads differ in constness, so a message to send stays read-only and a buffer to fill
// stays writable. Only the pointer type changes: nothing is copied, and null stays null.
const uint8_t* bytes(const char* p) {
    return reinterpret_cast<const uint8_t*>(p);
}
uint8_t* bytes(char* p) {
    return reinterpret_cast<uint8_t*>(p);
}

}  // namespace

KESTRUM_EXPORT int16_t RP1210_ClientConnect(void* hwndClient, int16_t nDeviceID,
                                            const char* fpchProtocol, int32_t lTxBufferSize,
                                            int32_t lRcvBufferSize,
                                            int16_t nIsAppPacketizingIncomingMsgs) {
    // The window handle is reduced to whether one was given, which connect uses for its trace line
    // alone.
    return theClient.connect(hwndClient != nullptr, nDeviceID, fpchProtocol, lTxBufferSize,
                             lRcvBufferSize, nIsAppPacketizingIncomingMsgs);
}

KESTRUM_EXPORT int16_t RP1210_ClientDisconnect(int16_t nClientID) {
    // The client id is traced but does not select anything, as there is one client for the
    // process.
    return theClient.disconnect(nClientID);
}

KESTRUM_EXPORT int16_t RP1210_SendMessage(int16_t nClientID, const char* fpchClientMessage,
                                          int16_t nMessageSize, int16_t nNotifyStatusOnTx,
                                          int16_t nBlockOnSend) {
    return theClient.sendMessage(nClientID, bytes(fpchClientMessage), nMessageSize,
                                 nNotifyStatusOnTx, nBlockOnSend);
}

KESTRUM_EXPORT int16_t RP1210_ReadMessage(int16_t nClientID, char* fpchAPIMessage,
                                          int16_t nBufferSize, int16_t nBlockOnRead) {
    return theClient.readMessage(nClientID, bytes(fpchAPIMessage), nBufferSize, nBlockOnRead);
}

KESTRUM_EXPORT int16_t RP1210_SendCommand(int16_t nCommandNumber, int16_t nClientID,
                                          const char* fpchClientCommand, int16_t nMessageSize) {
    return theClient.sendCommand(nCommandNumber, nClientID, bytes(fpchClientCommand), nMessageSize);
}

KESTRUM_EXPORT void RP1210_ReadVersion(char* fpchDLLMajorVersion, char* fpchDLLMinorVersion,
                                       char* fpchAPIMajorVersion, char* fpchAPIMinorVersion) {
    theClient.readVersion(fpchDLLMajorVersion, fpchDLLMinorVersion, fpchAPIMajorVersion,
                          fpchAPIMinorVersion);
}

KESTRUM_EXPORT int16_t RP1210_GetErrorMsg(int16_t ErrorCode, char* fpchDescription) {
    return theClient.getErrorMsg(ErrorCode, fpchDescription);
}

KESTRUM_EXPORT int16_t RP1210_GetHardwareStatus(int16_t nClientID, char* fpchClientInfo,
                                                int16_t nInfoSize, int16_t nBlockOnRequest) {
    return theClient.getHardwareStatus(nClientID, bytes(fpchClientInfo), nInfoSize,
                                       nBlockOnRequest);
}

KESTRUM_EXPORT int32_t adminInit(const char* configFile, int32_t version) {
    return theClient.adminInit(configFile, version);
}

KESTRUM_EXPORT void adminResetError(void) {
    theClient.adminResetError();
}

KESTRUM_EXPORT int16_t adminGetError(void) {
    return theClient.adminGetError();
}
