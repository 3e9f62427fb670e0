// How the instruction and session layers post their own messages through the process's message
// factory: kind 1 a diagnostic (programmer text "WNX status = %d, %s" with the status's text,
// the given text as function, severity error, request type any), kind 2 a progress message
// (the text as programmer text, major progress). Both with originator 2 and Synchronous 0.
// A posting that fails is dropped: messages never change what the protocol does. Any other
// kind is a programming error and raises "<layer>::Messaging(), Invalid messageType.".
#pragma once
#include <cstdint>
#include <string>

#include "kernel/msg_params.h"
#include "message_manager.h"

namespace brastle {

struct LayerSource {
    const char* layer;  // "VornInstruction": the class name for the error text
    const char* file;   // ".\\VornInstruction"
    int32_t line;
};

void postLayerMessage(const CMessageManager& manager, const LayerSource& source, int32_t group,
                      int32_t messageId, int32_t status, int32_t type, const std::string& text,
                      IQzMsgParams* parameters = nullptr);

// A diagnostic of the session or transport layer through PostDiagnosticMsg, with the parameter
// "DeviceAddress" (VT_I2); dropped when it cannot be posted.
void postWithDeviceAddress(const CMessageManager& manager, int32_t identifier, int32_t group,
                           uint16_t deviceAddress, const std::string& text, const char* function,
                           const char* file, int32_t line, int32_t severity);

}  // namespace brastle
