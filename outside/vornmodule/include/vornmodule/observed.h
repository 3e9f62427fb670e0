// What the simulated secured module has seen and done, for a test to check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vornmodule/script.h"

namespace vornmodule {

struct Instruction {
    uint8_t connection = 0;  // the module's connection id
    uint8_t opcode = 0;
    uint8_t id = 0;
    Bytes arguments;  // the bytes after the request id
};

struct Observed {
    uint32_t opens = 0;     // open requests received
    uint32_t accepted = 0;  // opens accepted
    uint32_t closes = 0;    // close messages received from the tool
    uint32_t seedRequests = 0;
    std::vector<uint8_t> requestedLevels;
    std::vector<Bytes> toolContexts;  // decrypted tool context blocks
    uint32_t sessionsOpened = 0;      // remote contexts sent
    std::vector<Instruction> instructions;
    uint32_t unscripted = 0;
    uint32_t keepAlives = 0;  // header-only messages received
    uint32_t duplicates = 0;
    uint32_t sequenceErrors = 0;      // each closed its connection
    uint32_t sent = 0;                // transport messages sent
    uint32_t nameZeroReads = 0;       // new-protocol reads of name 0 (the ECM_ID) answered
    std::vector<std::string> errors;  // what the module could not do (bad ciphertext, ...)
};

}  // namespace vornmodule
