// SessionContext: converts a session context (numbered parameters, each a byte string of at
// most 255 bytes) between a dictionary (keys: 32-bit ids as VT_I4, items: byte arrays) and its
// two outer forms:
//
// - the context block of the session handshake: a count byte, then per parameter its id (four
//   bytes, most significant first), a length byte and the bytes, in the dictionary's key order;
// - the XML text "SessionContextData", one SessionParam per parameter with ParamID (eight
//   upper-case hex digits) and ParamData (upper-case hex, two digits per byte).
//
// Ids are read from the XML form as unsigned 32-bit numbers and kept as the VT_I4 of the same
// bits, so an id survives both forms whatever its top bit.
//
// The block decoder is told how long the block is and fails a block whose count or lengths
// run past that, without reading beyond it. A dictionary of more than 255 entries does not fit
// the count byte and is refused. Failures are raised as COM errors against IQzWnxDevice; the
// dictionary keeps the entries added before a failure.
#pragma once
#include <cstdint>
#include "com/automation.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "kernel/dictionary.h"

namespace brastle {

class SessionContext {
  public:
    static constexpr uint32_t kMaxParameterBytes = 255;
    static constexpr uint32_t kMaxParameters = 255;

    SessionContext() = default;
    virtual ~SessionContext() = default;

    // Writes the block into `buffer` (sized by the caller for the largest context) and
    // returns its length.
    uint32_t Encode(IQzDictionary* dictionary, uint8_t* buffer);
    // Adds the parameters of the `length`-byte block to the dictionary.
    void Decode(const uint8_t* buffer, uint32_t length, IQzDictionary* dictionary);
    // The XML form of the dictionary.
    void Encode(IQzDictionary* dictionary, com::Bstr& xml);
    // Adds the parameters of the XML form to the dictionary.
    void Decode(BSTR xml, IQzDictionary* dictionary);

  private:
    // The entry count last read from a dictionary.
    int32_t count_ = 0;
};

}  // namespace brastle
