// tvlString: the library's own string (file names, header texts, the names handed to the
// parameter-file reader). Its characters live in a counted buffer (tvlAllocRef) that copies
// share; a string that changes its characters first makes the buffer its own. Lengths and
// positions are 16-bit; 0xFFFF means "up to the end" where a length is asked and "not found"
// where a position is answered.
#pragma once

#include <cstdint>

class tvlAllocRef;

class tvlString {
  public:
    static constexpr uint16_t npos = 0xFFFF;

    // Empty: a body of capacity 0 that reads as "".
    tvlString();
    tvlString(const tvlString& other);
    ~tvlString();
    // Shares the other's body.
    tvlString& operator=(const tvlString& other);

    // `length` characters of `text` (0xFFFF: up to its terminator; a null text: none). A
    // shared body is left to its other holders; a failed growth leaves the string as it was.
    void assign(const char* text, uint16_t length);

    // This string followed by the text (a null text appends nothing).
    tvlString operator+(const char* text) const;
    tvlString operator+(const tvlString& other) const;
    // `length` characters from `position` (0xFFFF: to the end); empty when the position lies
    // beyond the text. Never reads past the characters present.
    tvlString substr(uint16_t position, uint16_t length) const;
    // Without leading (when `leading` is non-zero) and trailing (when `trailing` is non-zero)
    // white space.
    tvlString trim(short leading, short trailing) const;
    // Position of the n-th occurrence of c (n from 1); npos when n < 1 or there is none.
    uint16_t find(char c, short n) const;
    // Lower-cases the characters (ASCII letters) of a private copy of the body.
    void toLower();
    // Character i; a position at or beyond the body's capacity gives "".
    const char* at(uint16_t i) const;

    // The body (for tests of sharing).
    const tvlAllocRef* body() const { return body_; }

  private:
    uint16_t length() const;

    tvlAllocRef* body_;
};
