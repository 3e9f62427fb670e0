// The token and table records of compiled module files.
#include "commlib/module_readers.h"

#include <cstring>
#include <memory>

#include "commlib/token_sources.h"
#include "quelt/quelt.h"

namespace {

// A directory: n numbers of `Number`'s width, then n end offsets.
template <typename Number>
TVLStatus readNumbers(tvlInputStream& stream, std::vector<Number>& numbers,
                      std::vector<uint16_t>& ends) {
    // The count is 16 bits wide, so a directory holds at most 65535 records. Both vectors get
    // their full size before the reads, which write straight into their storage. A failed read
    // leaves zeros behind, so callers have to check the status before using them.
    uint16_t n = 0;
    TVLStatus s = stream.readUint16(n);
    if (s != TVL_NO_ERROR) return s;
    numbers.assign(n, 0);
    ends.assign(n, 0);
    // The branch is chosen at compile time, because the pointer type of the other one would not
    // compile for this width.
    if constexpr (sizeof(Number) == 4)
        s = stream.readUint32s(numbers.data(), n);
    else
        s = stream.readUint16s(numbers.data(), n);
    return s == TVL_NO_ERROR ? stream.readUint16s(ends.data(), n) : s;
}

// End offsets count from the first record, so a record starts where the one before it ends. With
// first = 100 and ends {12, 30, 45}, the records start at 100, 112 and 130. The caller has to keep
// index within ends.
int32_t recordOffset(int32_t first, const std::vector<uint16_t>& ends, size_t index) {
    return index == 0 ? first : first + ends[index - 1];
}

}  // namespace

// Flags may run over several bytes: a set top bit means that another byte follows. Just the first
// byte is handed back; the rest are consumed so that the stream stands on the next field. The
// bytes 0x85 0x81 0x02 give 0x85 and move three bytes on.
TVLStatus tvlReadFlagByte(tvlInputStream& stream, uint8_t& first) {
    TVLStatus s = stream.readUint8(first);
    uint8_t last = first;
    while (s == TVL_NO_ERROR && (last & 0x80)) s = stream.readUint8(last);
    return s;
}

// Two layouts are read: with withOffset the position of the first record stands before the
// directory, without it the records follow the directory directly.
TVLStatus tvlQzCModTokenReader::readDirectory(short withOffset) {
    tvlLock lock(*stream_);
    TVLStatus s = TVL_NO_ERROR;
    if (withOffset) {
        uint32_t first = 0;
        if ((s = stream_->readUint32(first)) != TVL_NO_ERROR) return s;
        firstRecord_ = int32_t(first);
    }
    if ((s = readNumbers(*stream_, tokens_list_, ends_)) != TVL_NO_ERROR) return s;
    // This has to come after readNumbers, when the stream stands just behind the directory, on the
    // first record.
    if (!withOffset) firstRecord_ = stream_->tell();
    // Counts the leading tokens whose top bit is clear, stopping at the first one that has it set:
    // {5, 9, 0x80000001} gives 2. If none has it set, the count is the size of the list.
    external_ = 0;
    while (external_ < tokens_list_.size() && !(tokens_list_[external_] & 0x80000000u)) ++external_;
    return TVL_NO_ERROR;
}

// Searches from the front, so the first of two equal tokens wins. An absent token gives -1 and
// leaves *index untouched.
int32_t tvlQzCModTokenReader::locate(uint32_t token, uint16_t* index) const {
    for (size_t i = 0; i < tokens_list_.size(); ++i) {
        if (tokens_list_[i] != token) continue;
        if (index != nullptr) *index = uint16_t(i);
        return recordOffset(firstRecord_, ends_, i);
    }
    return -1;
}

// The record is read strictly in stored order, since an optional field takes up room only when its
// mask bit is set. Fields whose bit is clear keep what the caller had in info, and a failed read
// can leave info partly filled.
TVLStatus tvlQzCModTokenReader::readToken(tvlModuleTokenInfo& info, uint32_t token) {
    tvlLock lock(*stream_);
    const int32_t offset = locate(token);
    if (offset < 0) return TVL_NO_VAL;
    TVLStatus s = stream_->seek(offset);
    if (s != TVL_NO_ERROR) return s;

    info.token = token;
    if ((s = tvlReadFlagByte(*stream_, info.mask)) != TVL_NO_ERROR) return s;
    if (info.mask == 0xFF) {
        tvlError("%s: Token %lu (Array ] has an invalid parameter mask", stream_->fileName().at(0),
                 (unsigned long)token);
        return TVL_FILE_FMT;
    }
    // Both bits set give TVL_COM_ALL and the write bit alone TVL_COM_WRITE; a record with neither
    // counts as TVL_COM_READ.
    const bool reads = info.mask & tvlModuleTokenInfo::kReadExp;
    const bool writes = info.mask & tvlModuleTokenInfo::kWriteExp;
    info.comType = !writes ? TVL_COM_READ : reads ? TVL_COM_ALL : TVL_COM_WRITE;

    // The number of dependencies comes early in the record but the entries come last, so it is
    // kept until the other fields are read.
    uint8_t dependencies = 0;
    if ((s = stream_->readUint8(dependencies)) != TVL_NO_ERROR) return s;
    if (reads && (s = stream_->readUint16(info.readExp)) != TVL_NO_ERROR) return s;
    if (writes) {
        // One write expression is assumed unless the mask announces a stored count.
        uint16_t count = 1;
        if ((info.mask & tvlModuleTokenInfo::kWriteExpCount) &&
            (s = stream_->readUint16(count)) != TVL_NO_ERROR)
            return s;
        // The check needs the token's own record. Without a token source, or when the lookup
        // fails, the write expressions are accepted.
        tvlTokenInfo owner;
        if (tokens_ != nullptr && tokens_->readToken(token, owner) == TVL_NO_ERROR &&
            (owner.typeByte & 0x10)) {
            tvlError("%s: AppItem %lu cannot have a WriteExp", stream_->fileName().at(0),
                     (unsigned long)token);
            return TVL_FILE_FMT;
        }
        info.writeExps.assign(count, 0);
        for (auto& e : info.writeExps)
            if ((s = stream_->readUint16(e)) != TVL_NO_ERROR) return s;
    }
    if (info.mask & tvlModuleTokenInfo::kPrecision) {
        uint32_t bits = 0;
        if ((s = stream_->readUint32(bits)) != TVL_NO_ERROR) return s;
        std::memcpy(&info.precision, &bits, sizeof bits);
    }
    if (info.mask & tvlModuleTokenInfo::kOwnType) {
        uint8_t type = 0;
        uint16_t size = 0;
        if ((s = stream_->readUint8(type)) != TVL_NO_ERROR) return s;
        if ((s = stream_->readUint16(size)) != TVL_NO_ERROR) return s;
        // The stored size has to be read for any type to stay in step with the record, but it
        // replaces the type's own size just for text and binary.
        info.ownType = tvlTypeSize(TVLDataType(type));
        if (info.ownType.isText() || info.ownType.isBinary()) info.ownType.size = size;
    }
    if ((info.mask & tvlModuleTokenInfo::kRefreshRate) &&
        (s = stream_->readUint16(info.refreshRate)) != TVL_NO_ERROR)
        return s;
    info.dependencies.assign(dependencies, tvlDependencyDescriptor{});
    for (auto& d : info.dependencies) {
        uint8_t kinds = 0;
        if ((s = stream_->readUint32(d.reference)) != TVL_NO_ERROR) return s;
        if ((s = stream_->readUint8(kinds)) != TVL_NO_ERROR) return s;
        // One byte carries two values: 0x25 gives comType 2 and rule 5.
        d.comType = kinds >> 4;
        d.rule = kinds & 0x0F;
    }
    return TVL_NO_ERROR;
}

TVLStatus tvlQzCTableReader::readDirectory() {
    tvlLock lock(*stream_);
    uint32_t first = 0;
    TVLStatus s = stream_->readUint32(first);
    if (s != TVL_NO_ERROR) return s;
    firstRecord_ = int32_t(first);
    return readNumbers(*stream_, tables_, ends_);
}

// Takes a position in the directory, not a table number; readTable does the translation.
int32_t tvlQzCTableReader::locate(uint16_t index) const {
    return index < tables_.size() ? recordOffset(firstRecord_, ends_, index) : -1;
}

TVLStatus tvlQzCTableReader::readTable(tvlModuleTable& table, uint16_t number) {
    tvlLock lock(*stream_);
    int32_t offset = -1;
    // Stops at the first match, because locate then returns an offset that is no longer negative.
    for (size_t i = 0; i < tables_.size() && offset < 0; ++i)
        if (tables_[i] == number) offset = locate(uint16_t(i));
    if (offset < 0) return TVL_NO_VAL;
    TVLStatus s = stream_->seek(offset);
    if (s != TVL_NO_ERROR) return s;

    table.table = number;
    uint8_t type = 0;
    uint16_t count = 0;
    if ((s = tvlReadFlagByte(*stream_, table.flags)) != TVL_NO_ERROR) return s;
    if ((s = stream_->readUint8(type)) != TVL_NO_ERROR) return s;
    table.valueType = tvlTypeSize(TVLDataType(type & 0x0F));
    // Overwrites the size that tvlTypeSize set. The type and size must be in place before the
    // first readValue, which decides from them how many bytes to take.
    if ((s = stream_->readUint16(table.valueType.size)) != TVL_NO_ERROR) return s;
    if ((s = stream_->readUint16(count)) != TVL_NO_ERROR) return s;
    if ((table.flags & 0x01) && (s = readValue(table, table.defaultValue)) != TVL_NO_ERROR)
        return s;
    // Clearing first gives a reused table newly built values; resize alone would keep the old
    // ones.
    table.values.clear();
    table.values.resize(count);
    for (auto& v : table.values)
        if ((s = readValue(table, v)) != TVL_NO_ERROR) return s;
    return TVL_NO_ERROR;
}

// Locks again although readTable already holds the lock, so the lock has to allow nesting within
// one thread.
TVLStatus tvlQzCTableReader::readValue(const tvlModuleTable& table, tvlValue& value) {
    tvlLock lock(*stream_);
    TVLStatus s = TVL_NO_ERROR;
    switch (table.valueType.type) {
        case TVL_UCHAR:
        case TVL_CHAR: {
            uint8_t v = 0;
            if ((s = stream_->readUint8(v)) != TVL_NO_ERROR) return s;
            // The signedness comes from the type alone: the byte 0xFF is -1 as TVL_CHAR and 255 as
            // TVL_UCHAR.
            return value.setValue(table.valueType.type == TVL_CHAR ? tvlValue((signed char)v)
                                                                   : tvlValue((unsigned char)v));
        }
        case TVL_USHORT:
        case TVL_SHORT: {
            uint16_t v = 0;
            if ((s = stream_->readUint16(v)) != TVL_NO_ERROR) return s;
            return value.setValue(table.valueType.type == TVL_SHORT ? tvlValue(short(v))
                                                                    : tvlValue((unsigned short)v));
        }
        case TVL_ULONG:
        case TVL_LONG:
        case TVL_FLOAT: {
            uint32_t v = 0;
            if ((s = stream_->readUint32(v)) != TVL_NO_ERROR) return s;
            // Going through int32_t keeps the sign where long has 64 bits: 0xFFFFFFFF becomes -1,
            // not 4294967295.
            if (table.valueType.type == TVL_LONG) return value.setValue(tvlValue(long(int32_t(v))));
            if (table.valueType.type == TVL_ULONG)
                return value.setValue(tvlValue((unsigned long)v));
            float f;
            // Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0.
            std::memcpy(&f, &v, sizeof f);
            return value.setValue(tvlValue(f));
        }
        case TVL_DOUBLE: {
            uint8_t bytes[8];
            if ((s = stream_->read(bytes, 8)) != TVL_NO_ERROR) return s;
            uint64_t bits = 0;
            // The lowest byte is stored first, so building starts at the last one. Six zero bytes,
            // then 0xF0 0x3F, give 0x3FF0000000000000, which is 1.0, whatever the byte order of
            // the host.
            for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return value.setValue(tvlValue(d));
        }
        case TVL_TEXT:
        case TVL_BINARY: {
            const uint16_t size = table.valueType.size;
            // The extra byte holds the terminating NUL, which is not counted in the length passed
            // on. The unsigned sum cannot wrap at size 65535, and size 0 still gets one byte.
            std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size + 1u]);
            if (buffer == nullptr) return TVL_MEM_ERR;
            if ((s = stream_->read(buffer.get(), size)) != TVL_NO_ERROR) return s;
            buffer[size] = 0;
            if (table.valueType.type == TVL_TEXT)
                return value.setValue(tvlValue(reinterpret_cast<const char*>(buffer.get()), size));
            return value.setValue(tvlValue(buffer.get(), size));
        }
        case TVL_RELTIME: {
            uint32_t seconds = 0;
            uint16_t ms = 0;
            if ((s = stream_->readUint32(seconds)) != TVL_NO_ERROR) return s;
            if ((s = stream_->readUint16(ms)) != TVL_NO_ERROR) return s;
            // Both parts are stored unsigned but mean signed numbers, so the casts bring back
            // negative times.
            return value.setValue(tvlValue(tvlRelTime(int32_t(seconds), int16_t(ms))));
        }
        default:
            // Nothing has been consumed for an unknown type, so its length is unknown too and the
            // table cannot be read further.
            return TVL_INV_TYPE;
    }
}
