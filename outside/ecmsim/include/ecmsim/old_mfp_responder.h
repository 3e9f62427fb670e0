// The module side of the data link's old proprietary protocol, as a J1708 node answers it over
// the module double's model. A message arrives MID first: the MID is the message's head.
//   5  data request: reads and writes by item number, by address (2-byte fields, or 4-byte
//      ones on a module with wide addresses) and reads of an item's address, short and long
//      form, packed items; a long request's CRC, when it carries one, is checked ('t' when it
//      is wrong) and a long read answer carries one when its request did. A read answers head
//      7 with the data; a write the status 'd'. An item the module lacks is refused ('u'); so
//      is a write of an item's address, which no module takes.
//   4  plain command: run at once, answered 'd' ('u' for a restricted one or an unknown byte).
//   3  restricted command: run only when its 10-byte response is the one the last seed asks
//      for under the module's password and the first old key table of the access-key settings
//      (ACCESSKEY.INI, read when the responder is made); else refused with 'u'.
// A read of the seed item (16442, or 4 with wide addresses) answers a new 4-byte seed; every
// restricted command is checked against the last one given, so a tool may use a seed again.
//
// A command byte runs the model's command (the device's command number: the library's plus 1).
// Byte 0x51 stands for both library commands 13 and 19; the module knows one thing to do with
// it, copying its secure-write buffer to the target, which the model calls the scratch-pad
// write (MFP_WRITE_SCRATCH_PAD).
//
// Heads 6 and 7 (other modules' answers) and anything else are no request: no answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datalink/access_key.h"
#include "module_double/module_double.h"

namespace ecmsim {

using Bytes = std::vector<uint8_t>;

// A password as the tool hands it to the data link for the restricted commands: six characters
// in upper case, blank-filled, each shifted left once (what OldMfpOptions::password wants for a
// tool given `password`).
std::string oldProtocolPassword(std::string password);

struct OldMfpOptions {
    bool wideAddresses = false;  // instruction protocol 2 (BRASTLE_MFPJ1708_32)
    std::string password;        // its first six bytes make the restricted responses
};

class OldMfpResponder {
  public:
    explicit OldMfpResponder(OldMfpOptions options = {});

    // The answer (head first) to one message from the tool; none when it is no request.
    std::optional<Bytes> answer(moduledouble::ModuleDouble& model, const Bytes& message);

  private:
    std::optional<Bytes> answerData(moduledouble::ModuleDouble& model, const Bytes& message);
    // `high`: the read's opcode without its length nibble.
    std::optional<Bytes> readItem(moduledouble::ModuleDouble& model, uint8_t high, uint32_t key,
                                  uint32_t length);
    Bytes answerCommand(moduledouble::ModuleDouble& model, uint8_t byte, bool restrictedHead,
                        const uint8_t* response);
    bool responseMatches(const uint8_t* response) const;

    OldMfpOptions options_;
    datalink::mfp::AccessKeys keys_;
    std::optional<uint32_t> seed_;
    uint32_t seedsGiven_ = 0;
};

// The model's secure-write copies on the copy registers (named entries, 2 bytes, low byte
// first): target 0x404C, buffer 0x404E, word count 0x4050. MFP_CPY_DEV_COD_AND_DATA_FROM_DEF
// (the library's command 14) copies the target's words into the buffer, MFP_WRITE_SCRATCH_PAD
// (byte 0x51) the buffer's words to the target; so a chunk that starts one byte low keeps the
// byte below it. A family's own hooks for them replace these.
void addSecureWriteCopies(moduledouble::ModuleDouble& model);

}  // namespace ecmsim
