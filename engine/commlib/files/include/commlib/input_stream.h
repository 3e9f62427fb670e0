// tvlInputStream: the lockable input stream every compiled data file is read through.
//
// Numbers are little-endian in every compiled file and are assembled byte by byte. A stream
// makes each read under its lock, so a number (one read) comes whole; the composite reads
// (strings, dates, versions, runs of numbers) hold the lock across their parts. So one stream
// can be shared between threads. A read that fails leaves its out-argument as it was (runs
// of numbers excepted).
#pragma once

#include <cstdint>

#include "commlib/date.h"
#include "commlib/status.h"
#include "commlib/sync.h"
#include "commlib/tvl_string.h"
#include "commlib/version.h"

class tvlInputStream : public tvlSynchronous {
  public:
    virtual short eof() const { return 0; }
    // Copies `count` bytes into `destination` (null: skips them). TVL_FILE_EOF when the
    // stream ends first.
    virtual TVLStatus read(void* destination, uint16_t count) = 0;
    virtual TVLStatus open() { return TVL_NOT_SUPPORTED; }
    // The status the stream was made with.
    virtual TVLStatus status() const { return TVL_NO_ERROR; }

    TVLStatus readUint8(uint8_t& v);
    TVLStatus readUint16(uint16_t& v);
    TVLStatus readUint32(uint32_t& v);
    // `count` numbers in a row, read under one lock in a few stream reads rather than one
    // per number: the directories of a compiled file hold thousands of them. A failure leaves
    // the values partly filled.
    TVLStatus readUint16s(uint16_t* values, uint32_t count);
    TVLStatus readUint32s(uint32_t* values, uint32_t count);
    // A 16-bit length, then that many characters (no terminator in the file).
    TVLStatus readString(tvlString& s);
    // Day (8-bit), month (8-bit), year (16-bit): a valid date.
    TVLStatus readDate(tvlDate& d);
    // Major, then minor (16-bit each).
    TVLStatus readVersion(tvlVersion& v);
};
