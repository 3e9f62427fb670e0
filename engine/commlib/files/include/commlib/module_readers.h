// The readers of a compiled module or simulator file's records: tvlQzCModTokenReader reads a
// token directory and, on request, one token's record; tvlQzCTableReader reads one numbered
// lookup table with all its values. Both read through the module file's stream, under the
// module file's lock (they have none of their own).
//
// Directory: [first-record offset (32-bit)], a 16-bit count n, n numbers, n record end
// offsets (16-bit). Record i starts at the first-record offset plus the end offset of record
// i - 1, record 0 at the first-record offset; without a stored first-record offset the
// records start where the directory ends.
//
// Token record: parameter mask (further bytes skipped while bit 7 is set; 0xFF is invalid),
// dependency count, then by mask bit: 0x01 read expression, 0x02 write expressions (a count
// first when 0x20 is set, else one), 0x04 precision (float), 0x08 type byte and size, 0x10
// refresh rate; then the dependencies (reference token, a byte of communication type and
// rule). Table record: flag byte (bit 0: a default value follows), type byte, size, count,
// [default], the values.
#pragma once

#include <cstdint>
#include <vector>

#include "commlib/binary_file.h"
#include "commlib/type_size.h"
#include "commlib/value.h"

class tvlTokenSource;

enum TVLComType : int32_t { TVL_COM_READ = 0, TVL_COM_WRITE = 1, TVL_COM_ALL = 2 };

struct tvlDependencyDescriptor {
    int32_t comType = 3;    // TVLComType
    int32_t rule = 4;       // TVLDepRule
    uint32_t reference = 0; // the token depended on
};

struct tvlModuleTokenInfo {
    enum : uint8_t {
        kReadExp = 0x01,
        kWriteExp = 0x02,
        kPrecision = 0x04,
        kOwnType = 0x08,
        kRefreshRate = 0x10,
        kWriteExpCount = 0x20,
        kItemFlag = 0x40,  // no field; the item value cache reads it
    };

    int32_t comType = TVL_COM_READ;
    std::vector<tvlDependencyDescriptor> dependencies;
    uint8_t mask = 0;
    float precision = 0;
    uint16_t readExp = 0;
    uint16_t refreshRate = 0;
    uint32_t token = 0;
    tvlTypeSize ownType;
    std::vector<uint16_t> writeExps;
};

struct tvlModuleTable {
    std::vector<tvlValue> values;
    tvlValue defaultValue;
    uint8_t flags = 0;
    uint16_t table = 0;
    tvlTypeSize valueType;
};

class tvlQzCModTokenReader {
  public:
    explicit tvlQzCModTokenReader(tvlBinaryFile& stream) : stream_(&stream) {}
    virtual ~tvlQzCModTokenReader() = default;

    // The token file that says which tokens are application items (may be null: none are).
    void setTokenSource(tvlTokenSource* tokens) { tokens_ = tokens; }

    TVLStatus readDirectory(short withOffset);
    // The record's file offset, -1 when the token is not in the directory.
    int32_t locate(uint32_t token, uint16_t* index = nullptr) const;
    // TVL_NO_VAL for a token not in the directory; fields read before a failure stay filled.
    TVLStatus readToken(tvlModuleTokenInfo& info, uint32_t token);

    uint16_t count() const { return uint16_t(tokens_list_.size()); }
    uint16_t numExternal() const { return external_; }
    // 0 at or beyond the count.
    uint32_t tokenAt(uint16_t index) const {
        return index < tokens_list_.size() ? tokens_list_[index] : 0;
    }
    int32_t firstRecord() const { return firstRecord_; }

  private:
    tvlBinaryFile* stream_;
    std::vector<uint32_t> tokens_list_;
    std::vector<uint16_t> ends_;
    int32_t firstRecord_ = 0;
    uint16_t external_ = 0;
    tvlTokenSource* tokens_ = nullptr;
};

class tvlQzCTableReader {
  public:
    explicit tvlQzCTableReader(tvlBinaryFile& stream) : stream_(&stream) {}
    virtual ~tvlQzCTableReader() = default;

    // The directory with its first-record offset.
    TVLStatus readDirectory();
    // File offset of the index-th record, -1 beyond the count.
    int32_t locate(uint16_t index) const;
    // TVL_NO_VAL for a table not in the directory, TVL_INV_TYPE for one of an unreadable type.
    TVLStatus readTable(tvlModuleTable& table, uint16_t number);
    TVLStatus readValue(const tvlModuleTable& table, tvlValue& value);

    uint16_t count() const { return uint16_t(tables_.size()); }
    // 0 at or beyond the count.
    uint16_t tableAt(uint16_t index) const { return index < tables_.size() ? tables_[index] : 0; }

  private:
    tvlBinaryFile* stream_;
    std::vector<uint16_t> tables_;
    std::vector<uint16_t> ends_;
    int32_t firstRecord_ = 0;
};

// Reads a byte and skips the further bytes that follow while the last one read has bit 7
// set (the continuation of masks and flag bytes).
TVLStatus tvlReadFlagByte(tvlInputStream& stream, uint8_t& first);
