// The module side of the data link's new-protocol messages, over the module model of the
// module double: reads and writes by name, by name and offset, by address and of a name's
// 4-byte value (the name's address), and commands, each answered as a module answers one
// message: the data answer that echoes the request's head, an ACK, or a NAK. Writes follow
// the model's rule: bytes outside its memory are dropped.
//
// Not served (no answer at all): packed messages and the streamed transport ('P') and variable
// items ('N', 'O'). A request's trailing access response is ignored here; restricted access is
// the node's (restricted_access.h). A message may carry padding after its fields (a J1939 frame's
// 0xFF bytes); it is ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "module_double/module_double.h"

namespace ecmsim {

using Bytes = std::vector<uint8_t>;

// The NAK code for a name the module does not know (library status 48).
inline constexpr uint8_t kNakNotSupported = 0x18;
// The NAK code for a name that cannot be cross-referenced (library status 32).
inline constexpr uint8_t kNakNoCrossReference = 0x08;

// The answer to one new-protocol message from the tool; none when the message is no request
// this module serves.
std::optional<Bytes> answerMfp(moduledouble::ModuleDouble& model, const Bytes& message);

// The data answer to the read `message` (a read code and its head fields) carrying `data`.
Bytes mfpDataAnswer(const Bytes& message, const Bytes& data);
// The NAK with `code` of the request `message` (its head fields echoed).
Bytes mfpNakAnswer(const Bytes& message, uint8_t code);

}  // namespace ecmsim
