// The RP1210A library (libkestrum.so): J1939 through the interface API for programs that speak
// RP1210A, plus the administration calls of the diagnostic host.
//
// Only J1939, device 0 and client 0. Results are RP1210 codes (0 = success; 128 and up, see
// RP1210_GetErrorMsg); RP1210_ReadMessage answers the length read or a negative code. Every
// export is a plain C function; a caller that binds the decorated name of the original
// ("_RP1210_ClientConnect@24") gets the same function through win::getProcAddress, which
// strips the decoration (kestrum/export_names.h lists the names with their byte counts).
//
// Settings come from the host's INI file (".\sarabel.ini" unless adminInit names another):
// sections "Configuration", "RP1210A" and "XKAVO". The interface API library is loaded at each
// connect from the folder "KavoApiPath" names; a relative folder is taken relative to this
// library's own folder, never to the current directory or the library search path.
#pragma once

#include <cstdint>

extern "C" {

int16_t RP1210_ClientConnect(void* hwndClient, int16_t nDeviceID, const char* fpchProtocol,
                             int32_t lTxBufferSize, int32_t lRcvBufferSize,
                             int16_t nIsAppPacketizingIncomingMsgs);
int16_t RP1210_ClientDisconnect(int16_t nClientID);
int16_t RP1210_SendMessage(int16_t nClientID, const char* fpchClientMessage, int16_t nMessageSize,
                           int16_t nNotifyStatusOnTx, int16_t nBlockOnSend);
// The length copied (4-byte big-endian time stamp, then the message) or a negative code.
int16_t RP1210_ReadMessage(int16_t nClientID, char* fpchAPIMessage, int16_t nBufferSize,
                           int16_t nBlockOnRead);
int16_t RP1210_SendCommand(int16_t nCommandNumber, int16_t nClientID, const char* fpchClientCommand,
                           int16_t nMessageSize);
// Fills "2", "1", "0", "0"; each buffer needs room for two characters.
void RP1210_ReadVersion(char* fpchDLLMajorVersion, char* fpchDLLMinorVersion,
                        char* fpchAPIMajorVersion, char* fpchAPIMinorVersion);
// The text of a code; the buffer needs room for 80 characters. 154 for an unknown code.
int16_t RP1210_GetErrorMsg(int16_t ErrorCode, char* fpchDescription);
int16_t RP1210_GetHardwareStatus(int16_t nClientID, char* fpchClientInfo, int16_t nInfoSize,
                                 int16_t nBlockOnRequest);

// ---- Administration (diagnostic host) ----
// Takes the host's INI file once (the first call with an existing file); always 1.
int32_t adminInit(const char* configFile, int32_t version);
void adminResetError(void);
// The first stored interface API error in the host's numbering, then cleared; 0 when none.
int16_t adminGetError(void);

}  // extern "C"
