// The lists the engine keeps on the interface: the 34-byte list entry, the load-point list
// built from the configuration's kind-4 entries, and the transfer of one file in blocks.
#include <algorithm>
#include <fstream>

#include "base/byte_order.h"
#include "firmware/crc16.h"
#include "firmware/load_engine.h"
#include "firmware/load_log.h"

namespace kavolib::firmware {
namespace {

// Converts list entries to and from their stored bytes, builds the load-point list and sends files
// or in-memory lists to the interface. buildLoadPointList packs the load points into loadPoints_
// and derives a list entry from the block's opening line; refreshLoadPointEntry then gives that
// entry its data, length and CRC. transfer sends such an entry from memory and other entries from
// their files, checking each block against the interface's answer and the total against the
// configuration. download registers the result unless it is a load point.
bool isBlockStart(const LoadEntry& e) { return e.kind == EntryKind::blockStart; }

}  // namespace

// `out` must have room for 34 bytes: flag 2, name 8, start flag 2, five 32-bit values and CRC 2.
// The name is cut or blank padded to eight characters, so the fields behind it keep their offsets.
// readListEntry must use the same layout.
void writeListEntry(uint8_t* out, const ListEntry& e) {
    base::writeLe16(out, e.used ? 1 : 0);
    std::string name = e.name.substr(0, 8);
    name.resize(8, ' ');
    std::copy(name.begin(), name.end(), out + 2);
    base::writeLe16(out + 10, e.startFlag);
    base::writeLe32(out + 12, e.entryPoint);
    base::writeLe32(out + 16, e.loadAddress);
    base::writeLe32(out + 20, e.length);
    base::writeLe32(out + 24, e.secondAddress);
    base::writeLe32(out + 28, e.codeLength);
    base::writeLe16(out + 32, e.crc);
}

ListEntry readListEntry(const uint8_t* in) {
    ListEntry e;
    e.used = base::readLe16(in) != 0;
    e.name.assign(reinterpret_cast<const char*>(in + 2), 8);
    e.startFlag = base::readLe16(in + 10);
    e.entryPoint = base::readLe32(in + 12);
    e.loadAddress = base::readLe32(in + 16);
    e.length = base::readLe32(in + 20);
    e.secondAddress = base::readLe32(in + 24);
    e.codeLength = base::readLe32(in + 28);
    e.crc = base::readLe16(in + 32);
    return e;
}

// Passes the two addresses on as the configuration holds them; only listEntryOf exchanges them.
ApplicationRecord LoadEngine::recordOf(const LoadEntry& e) {
    return ApplicationRecord{e.application, e.offset,       e.segment,    e.loadAddress,
                             e.length,      e.secondAddress, e.codeLength, e.crc};
}

// With the address swap the configuration's columns were exchanged when it was read; the
// lists keep the interface's order, so they exchange them back.
ListEntry LoadEngine::listEntryOf(const LoadEntry& e) const {
    ListEntry l;
    l.used = true;
    l.name = e.application;
    l.startFlag = e.start ? 1 : 0;
    // Segment 0x1234 with offset 0x0010 gives 0x12340010.
    l.entryPoint = uint32_t(e.offset) | (uint32_t(e.segment) << 16);
    l.loadAddress = p_.addressSwap ? e.secondAddress : e.loadAddress;
    l.length = e.length;
    l.secondAddress = p_.addressSwap ? e.loadAddress : e.secondAddress;
    l.codeLength = e.codeLength;
    l.crc = e.crc;
    return l;
}

// Starts from an empty list on each call, so it can run in both alreadyLoaded and
// loadApplications; an existing list entry is overwritten, not added a second time.
bool LoadEngine::buildLoadPointList(LoadConfiguration& config) {
    loadPoints_.fill(0);
    loadPointCount_ = 0;
    for (const LoadEntry& e : config.entries) {
        if (e.kind != EntryKind::loadPoint) continue;
        // Tested before writing, because loadPoints_ has room for exactly 20 entries; the 21st
        // load point fails.
        if (loadPointCount_ == kListEntries) {
            log_.fixed("Error in Configuration file: too many entries in LPLIST block\n");
            return fail(engine::kList);
        }
        writeListEntry(&loadPoints_[loadPointCount_ * kListEntrySize], listEntryOf(e));
        ++loadPointCount_;
    }
    if (loadPointCount_ == 0) return true;
    const LoadEntry* start = nullptr;
    LoadEntry* list = nullptr;
    for (LoadEntry& e : config.entries) {
        if (isBlockStart(e) && !start) start = &e;
        if (e.kind == EntryKind::loadPointList) list = &e;
    }
    // The opening line's code length is the space reserved for the list: three load points need 3
    // * 34 = 102 bytes.
    if (!start || start->codeLength < loadPointCount_ * kListEntrySize) {
        log_.fixed("Error in Configuration file: too many entries in LPLIST block\n"
                   "--> increase code_len of BLKSTART.BIN entry\n");
        return fail(engine::kList);
    }
    if (!list) {
        // Copied before push_back, since growing the vector can move its elements and leave
        // `start` dangling. `list` is taken afterwards for the same reason.
        LoadEntry added = *start;
        config.entries.push_back(std::move(added));
        list = &config.entries.back();
    } else {
        *list = *start;
    }
    // The copy still has the kind of the opening line and would be skipped as a block marker; its
    // name, addresses and code length are kept.
    list->kind = EntryKind::loadPointList;
    return refreshLoadPointEntry(*list);
}

// Only the used part of loadPoints_ becomes the entry's data, so length and CRC cover 102 bytes
// for three load points and not the full 680.
bool LoadEngine::refreshLoadPointEntry(LoadEntry& e) {
    const uint32_t size = loadPointCount_ * kListEntrySize;
    if (e.codeLength < size) {
        log_.format("#LPLIST too big (%lX); configured %lX\n", static_cast<unsigned long>(size),
                    static_cast<unsigned long>(e.codeLength));
        return fail(engine::kList);
    }
    e.data.assign(loadPoints_.begin(), loadPoints_.begin() + size);
    e.length = size;
    e.crc = crc16(e.data.data(), e.data.size());
    return true;
}

// Writes only when the whole percentage changes; the caller starts `last` at -1 so that 0% is
// logged too. The product is formed in 64 bits because done * 100 passes the 32-bit range from
// about 43 million bytes. Zero length counts as 100%.
bool LoadEngine::progress(const LoadEntry& e, uint32_t done, int32_t& last) {
    const int32_t percent =
        e.length == 0 ? 100 : static_cast<int32_t>(uint64_t(done) * 100 / e.length);
    if (percent != last) {
        log_.format("-> %8s % 3d%%", e.file.c_str(), percent);
        last = percent;
    }
    return true;
}

// Sends blocks until the source is empty, not until e.length is reached, so a file of the wrong
// length is noticed at the end.
bool LoadEngine::transfer(const LoadEntry& e, bool flash) {
    const bool inMemory = e.kind == EntryKind::loadPointList ||
                          e.kind == EntryKind::applicationList;
    std::ifstream in;
    if (!inMemory) {
        in.open(p_.firmwareDirectory / e.file, std::ios::binary);
        if (!in) {
            log_.format("File %s not found\nApplication %s will not be loaded!\n", e.file.c_str(),
                        e.application.c_str());
            return fail(engine::kFileMissing);
        }
    }
    log_.fixed(flash ? "Programming " : "Loading ");
    const uint32_t blockSize = flash ? p_.flashBlockSize : p_.loadBlockSize;
    std::vector<uint8_t> block(blockSize);
    uint32_t address = e.loadAddress;
    uint32_t sent = 0;
    uint16_t fileCrc = kCrcStart;
    int32_t last = -1;
    progress(e, 0, last);
    for (;;) {
        std::size_t n = 0;
        if (inMemory) {
            // The inner min keeps the subtraction from going below zero. 300 bytes at block size
            // 120 go out as 120, 120, 60, and then n = 0 ends the loop.
            n = std::min<std::size_t>(blockSize, e.data.size() - std::min<std::size_t>(sent, e.data.size()));
            std::copy_n(e.data.begin() + sent, n, block.begin());
        } else {
            in.read(reinterpret_cast<char*>(block.data()), blockSize);
            // Only bad() is an error: a short last block also sets the stream's fail state, but
            // gcount still gives its bytes, and the next read returns none.
            if (in.bad()) {
                log_.format("Error reading binary-file %s\n", e.file.c_str());
                return fail(engine::kFileRead);
            }
            n = static_cast<std::size_t>(in.gcount());
        }
        if (n == 0) break;
        const uint16_t blockCrc = crc16(block.data(), n);
        // Continues from the previous block's value, so after the last block it is the CRC of the
        // whole file, while blockCrc covers this block alone.
        fileCrc = crc16(block.data(), n, fileCrc);
        if (flash) {
            FlashAnswer answer;
            if (SysModeStatus s = link_.programFlash(address, block.data(), uint16_t(n), answer)) {
                log_.format("Error at downflash of file %s\nError: %s\n", e.file.c_str(), statusName(s));
                return fail(engine::kCommand);
            }
            // The command itself went through; this is the separate outcome of the programming.
            if (answer.result != 0) {
                log_.format("Error at programming file %s\n", e.file.c_str());
                switch (answer.result) {
                    case 1: log_.format("Error: flash timeout (flashmodule %i)\n", int(answer.module)); break;
                    case 2:
                        log_.format("Error: no flash at programming address (about address %lx)\n",
                                    static_cast<unsigned long>(address));
                        break;
                    case 3: log_.fixed("Error: blocksize too large for programming\n"); break;
                    case 4: log_.fixed("Error: flash type not identified\n"); break;
                    default: log_.fixed("Error: unknown cause\n"); break;
                }
                return fail(engine::kCommand);
            }
            if (answer.crc != blockCrc) {
                log_.format("CRC16-Block-Error at downflash of %s\n", e.file.c_str());
                return fail(engine::kBlockCrc);
            }
        } else {
            uint16_t answerCrc = 0;
            if (SysModeStatus s = link_.writeBlock(address, block.data(), uint16_t(n), answerCrc)) {
                log_.format("Error at download of file %s\nError: %s\n", e.file.c_str(), statusName(s));
                return fail(engine::kCommand);
            }
            if (answerCrc != blockCrc) {
                log_.format("CRC16-Block-Error at download of %s\n", e.file.c_str());
                return fail(engine::kBlockCrc);
            }
        }
        address += static_cast<uint32_t>(n);
        sent += static_cast<uint32_t>(n);
        progress(e, sent, last);
    }
    log_.fixed("\n");
    // The data is already on the interface at this point. Failing here keeps download from
    // registering it as an application.
    if (sent != e.length) {
        log_.format(flash ? "Error: length of binary-file %s is different\n       from value in "
                            "configuration-file \n"
                          : "Error: length of binary-file %s is different\n       from value in "
                            "configuration-file\n",
                    e.file.c_str());
        return fail(engine::kLength);
    }
    if (fileCrc != e.crc) {
        log_.format(flash ? "Error: CRC-checksum calculated out of binary-file %s is different\n"
                            "       from value in configuration-file\n"
                          : "Error: CRC-checksum calculated out of binary-file %s is different\n"
                            "       from value in configuration-file \n",
                    e.file.c_str());
        return fail(engine::kFileCrc);
    }
    return true;
}

// Registers the application only after length and CRC have matched. Load points are not
// registered, as the interface's load-point list describes them.
bool LoadEngine::download(const LoadEntry& e) {
    if (!transfer(e, false)) return false;
    if (e.kind == EntryKind::loadPoint) return true;
    if (SysModeStatus s = link_.setApplicationParameters(recordOf(e))) {
        log_.format("Error at SetApplicationParameters\nError: %s\n", statusName(s));
        return fail(engine::kCommand);
    }
    return true;
}

}  // namespace kavolib::firmware
