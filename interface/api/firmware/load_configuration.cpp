// Reading the load and DPRAM configurations (contract in load_configuration.h).
#include "firmware/load_configuration.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "base/text.h"
#include "firmware/crc16.h"
#include "firmware/padded_name.h"

namespace kavolib::firmware {
namespace {

// Text lines become entries in two stages: LineReader splits a line into fields, then the fields
// are checked by number and range before an entry is stored. Both readers return 0 or a
// kLoadConfig code, append the reason to the caller's log and stop at the first error, leaving the
// entries read so far in the output. The load configuration is parsed completely before the CRC of
// any binary file is checked.
constexpr std::size_t kLineSize = 512;
constexpr std::size_t kMaxFileName = 257;
// The marker is also a value that can be written in a file, so a field of FFFFFFFF is refused just
// like one that overflows.
constexpr uint32_t kBadNumber = 0xFFFFFFFF;

// A number field; a text with no digit reads as 0, a value that does not fit as 0xFFFFFFFF.
uint32_t number(const std::string& text, int base) {
    // strtoull sets errno on overflow but never clears it, so an old ERANGE would spoil a good
    // number. Conversion stops at the first character that does not fit: "12G4" in base 16 reads
    // as 0x12.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, base);
    if (errno == ERANGE || value > kBadNumber) return kBadNumber;
    return static_cast<uint32_t>(value);
}

// The lines of a text file, cut to 511 characters; nullopt when it cannot be opened.
class LineReader {
public:
    explicit LineReader(const std::filesystem::path& path) : in_(path, std::ios::binary) {}
    bool open() const { return static_cast<bool>(in_); }
    bool bad() const { return in_.bad(); }
    // The fields of the next line that holds any; false at the end of the file.
    bool next(std::vector<std::string>& fields) {
        std::string line;
        while (std::getline(in_, line)) {
            if (line.size() > kLineSize - 1) line.resize(kLineSize - 1);
            fields.clear();
            // Splitting at white space also drops the carriage return that binary mode leaves at
            // the end of a line.
            std::istringstream split(line);
            for (std::string field; split >> field;) fields.push_back(field);
            if (fields.empty() || fields.front()[0] == ';') continue;
            return true;
        }
        // A read error ends the loop in the same way as the end of the file, so callers must ask
        // bad() afterwards.
        return false;
    }

private:
    std::ifstream in_;
};

bool startsWithNoCase(const std::string& text, const char* prefix, std::size_t count) {
    // count must be the full length of prefix, since the cut text is compared with the whole of
    // it.
    return text.size() >= count && base::ansiEqualNoCase(text.substr(0, count), prefix);
}

// One load configuration line into entry; false (with the field's message) on a line error.
bool parseLoadLine(const std::vector<std::string>& f, LoadEntry& e, std::string& log) {
    // Fields after the ninth are ignored.
    if (f.size() < 9) return false;
    e.file = f[0].substr(0, kMaxFileName);
    e.application = padded(f[1]);
    if (base::ansiEqualNoCase(f[2], "START")) {
        e.start = true;
    } else if (!base::ansiEqualNoCase(f[2], "LOAD")) {
        log += "Syntaxerror at parsing START/LOAD flag in the LoadCfgFile\n";
        return false;
    }
    // The entry point is written as segment:offset in hex: "C000:0010" gives segment 0xC000 and
    // offset 0x10. An empty half reads as 0.
    const std::size_t colon = f[3].find(':');
    if (colon == std::string::npos) return false;
    const uint32_t segment = number(f[3].substr(0, colon), 16);
    if (segment > 0xFFFF) {
        log += "Syntaxerror at parsing segment of entry-point in the LoadCfgFile\n";
        return false;
    }
    const uint32_t offset = number(f[3].substr(colon + 1), 16);
    if (offset > 0xFFFF) {
        log += "Syntaxerror at parsing offset of entry-point in the LoadCfgFile\n";
        return false;
    }
    e.segment = static_cast<uint16_t>(segment);
    e.offset = static_cast<uint16_t>(offset);
    // The order here is the order of columns five to eight in the file.
    uint32_t* targets[] = {&e.loadAddress, &e.length, &e.secondAddress, &e.codeLength};
    for (int i = 0; i < 4; ++i) {
        *targets[i] = number(f[4 + i], 16);
        if (*targets[i] == kBadNumber) return false;
    }
    const uint32_t crc = number(f[8], 16);
    if (crc > 0xFFFF) {
        log += "Syntaxerror at parsing CRC-value in the LoadCfgFile\n";
        return false;
    }
    e.crc = static_cast<uint16_t>(crc);
    return true;
}

int32_t checkFileCrc(const std::filesystem::path& path, uint16_t expected, std::string& log) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        log += "Can't open file " + path.string() + "!\n";
        return kLoadConfigFileOpen;
    }
    uint16_t crc = kCrcStart;
    char piece[1024];
    while (in) {
        in.read(piece, sizeof piece);
        // The last read usually comes up short and sets the fail state, yet gcount still tells how
        // many bytes arrived. A file of 2500 bytes is summed as 1024, 1024 and 452, each piece
        // continuing from the previous crc.
        crc = crc16(reinterpret_cast<const uint8_t*>(piece), static_cast<std::size_t>(in.gcount()),
                    crc);
    }
    if (in.bad()) {
        log += "Error reading binary-file " + path.string() + "\n";
        return kLoadConfigRead;
    }
    if (crc != expected) {
        log += "Error: CRC-checksum of binary-file " + path.string() +
               " is different from value in configuration-file \n";
        return kLoadConfigCrc;
    }
    return 0;
}

}  // namespace

int32_t readLoadConfiguration(const std::filesystem::path& file,
                              const std::filesystem::path& firmwareDirectory,
                              LoadConfiguration& out, std::string& log) {
    out = {};
    LineReader lines(file);
    if (!lines.open()) {
        log += "Can't open configuration-file " + file.string() + "!\n";
        return kLoadConfigOpen;
    }
    bool inBlock = false;
    std::vector<std::string> fields;
    while (lines.next(fields)) {
        LoadEntry entry;
        if (!parseLoadLine(fields, entry, log)) {
            log += "Error at parsing LOAD configuration-file \n";
            return kLoadConfigParse;
        }
        // Marker lines have passed parseLoadLine too, so they need all nine fields. Only the
        // beginning of the name is compared, so a longer name starting with the marker counts as
        // well.
        if (startsWithNoCase(entry.file, "BLKSTART.BIN", 12)) {
            entry.kind = EntryKind::blockStart;
            inBlock = true;
        } else if (startsWithNoCase(entry.file, "BLKSTOP.BIN", 11)) {
            entry.kind = EntryKind::blockEnd;
            inBlock = false;
        } else {
            entry.kind = inBlock ? EntryKind::loadPoint : EntryKind::application;
        }
        out.hasStartEntries = out.hasStartEntries || entry.start;
        out.entries.push_back(std::move(entry));
    }
    if (lines.bad()) {
        log += "Error while reading LOAD configuration-file!\n";
        return kLoadConfigRead;
    }
    // Checked after bad(), because a read that broke off inside a block would otherwise be
    // reported as a missing BLKSTOP.BIN.
    if (inBlock) {
        log += "Error in Configuration file\nline BLKSTART.BIN found and line BLKSTOP.BIN "
               "missing!\n";
        return kLoadConfigList;
    }
    for (const LoadEntry& e : out.entries) {
        // Markers are skipped because their names stand for no binary file.
        if (e.kind != EntryKind::application && e.kind != EntryKind::loadPoint) continue;
        if (int32_t error = checkFileCrc(firmwareDirectory / e.file, e.crc, log)) return error;
    }
    return 0;
}

int32_t readDpramConfiguration(const std::filesystem::path& file,
                               std::vector<DprAdminEntry>& out, std::string& log) {
    out.clear();
    LineReader lines(file);
    if (!lines.open()) {
        log += "Can't open configuration-file " + file.string() + "!\n";
        return kLoadConfigOpen;
    }
    std::vector<std::string> f;
    while (lines.next(f)) {
        DprAdminEntry e;
        bool ok = f.size() >= 8;
        uint32_t values[7] = {};
        // The channel is decimal and at most 0xFF, the other six are hex and at most 0xFFFF: "10"
        // is ten as a channel but sixteen as a buffer size. With fewer than eight fields ok is
        // already false, so f is not read past its end.
        for (std::size_t i = 0; ok && i < 7; ++i) {
            values[i] = number(f[1 + i], i == 0 ? 10 : 16);
            ok = values[i] <= (i == 0 ? 0xFFu : 0xFFFFu);
        }
        if (!ok) {
            log += "Error at parsing DPRAM configuration-file \n";
            return kLoadConfigParse;
        }
        e.name = padded(f[0]);
        e.channel = static_cast<uint8_t>(values[0]);
        uint16_t* targets[] = {&e.hostControl, &e.cardControl,  &e.hostBuffer,
                               &e.hostBufferSize, &e.cardBuffer, &e.cardBufferSize};
        // The range check above makes these narrowing casts lossless.
        for (int i = 0; i < 6; ++i) *targets[i] = static_cast<uint16_t>(values[1 + i]);
        out.push_back(std::move(e));
    }
    if (lines.bad()) {
        log += "Error while reading DPRAM configuration-file!\n";
        return kLoadConfigRead;
    }
    return 0;
}

}  // namespace kavolib::firmware
