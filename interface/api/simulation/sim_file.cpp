// The simulation file reader (sim_file.h).
#include "simulation/sim_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string_view>

#include "base/text.h"
#include "binding/full_path.h"
#include "config/software_config.h"
#include "interp/interpreter.h"
#include "trace/admin_trace.h"
#include "win/install_root.h"

namespace kavolib::sim {
namespace {

// Serves a simulation file as a stream of characters through one process-wide reader: bytes arrive
// in pieces, line ends are normalised, and one character can be pushed back. The position in that
// stream is the state the public functions share. findBlock leaves it behind the header line,
// findLabel directly behind the "=", and getString or getBinary goes on from there, so the calls
// must come in that order. Searches run forward, so reaching an earlier block needs
// setFilePosition first.
constexpr int32_t kEnd = -1;
constexpr std::size_t kPiece = 50;
constexpr std::size_t kMaxRequest = 1024;

struct Reader {
    int fd = -1;
    char buffer[kPiece] = {};
    std::size_t fill = 0, index = 0;
    bool atEnd = false;
    int32_t error = 0;
    // Empty is -2, apart from kEnd (-1), because after a lone CR the end of the file may itself be
    // the character held here.
    int32_t pending = kEnd - 1;  // one character pushed back
};

Reader& reader() {
    static Reader r;
    return r;
}

// Stores the reason and yields kFailed in one expression. A later success does not clear the
// stored error, so readerError has a meaning only right after kFailed.
int32_t fail(int32_t error) {
    reader().error = error;
    return kFailed;
}

// The next character; kEnd at the end of the file (error 4). A CR before LF is dropped,
// as a text-mode read does.
int32_t rawChar() {
    Reader& r = reader();
    if (r.fd < 0) {
        r.error = 4;
        return kEnd;
    }
    if (r.index >= r.fill) {
        if (r.atEnd) {
            r.error = 4;
            return kEnd;
        }
        const ssize_t got = ::read(r.fd, r.buffer, kPiece);
        // A read error counts as the end of the file. atEnd then stops further reads until
        // openFile or setFilePosition clears it.
        if (got <= 0) {
            r.atEnd = true;
            r.error = 4;
            return kEnd;
        }
        r.fill = std::size_t(got);
        r.index = 0;
    }
    // The cast keeps bytes in 0..255; as a signed char, 0xFF would turn into -1 and pass for kEnd.
    return static_cast<unsigned char>(r.buffer[r.index++]);
}

int32_t getChar() {
    Reader& r = reader();
    if (r.pending != kEnd - 1) {
        const int32_t c = r.pending;
        r.pending = kEnd - 1;
        return c;
    }
    int32_t c = rawChar();
    if (c == '\r') {
        const int32_t next = rawChar();
        if (next == '\n') return '\n';
        // CR followed by "A" gives CR now and "A" on the next call; without the slot "A" would be
        // lost.
        r.pending = next;
    }
    return c;
}

void unget(int32_t c) {
    reader().pending = c;
}

bool isBlank(int32_t c) {
    return c == ' ' || c == '\t';
}
bool isNameChar(int32_t c) {
    return (c >= '*' && c <= '9') || std::isalpha(c) || c == '_';
}
// Compared with names, values may not hold "*" or "+" but may hold ":".
bool isValueChar(int32_t c) {
    return (c >= ',' && c <= ':') || std::isalpha(c) || c == '_';
}
// The -1 also covers kEnd, so a file that ends inside a hexadecimal pair is reported as syntax
// error 6, not as 4.
int32_t hexValue(int32_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int32_t skipLine() {
    for (;;) {
        const int32_t c = getChar();
        if (c == kEnd) return kEnd;
        if (c == '\n') return c;
    }
}

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && (a.empty() || base::ansiEqualNoCase(a.c_str(), b.c_str()));
}

// The start of the next entry line in this block: kFound with the label collected (the
// reader stands after "="), kNotFound at the next block, kFailed at the end or on bad text.
int32_t nextEntry(std::string& label) {
    for (;;) {
        int32_t c = getChar();
        while (isBlank(c)) c = getChar();
        // An entry missing from the last block therefore ends in kFailed, while one missing from
        // an earlier block ends in kNotFound.
        if (c == kEnd) return kFailed;
        if (c == '\n') continue;
        if (c == ';') {
            if (skipLine() == kEnd) return kFailed;
            continue;
        }
        // The "[" is consumed here; the searches push it back so that a following searchBlock
        // still sees the whole header.
        if (c == '[') return kNotFound;
        if (!isNameChar(c)) return fail(6);
        label.clear();
        while (isNameChar(c)) {
            if (label.size() == kMaxName) return fail(6);
            label.push_back(char(c));
            c = getChar();
        }
        while (isBlank(c)) c = getChar();
        if (c != '=') return fail(6);
        return kFound;
    }
}

}  // namespace

int32_t readerError() {
    return reader().error;
}

int32_t openFile(const std::string& title, const std::string& extension) {
    admtrace::Scope scope("drivsim", "sfOpenFile", false);
    Reader& r = reader();
    // A file that is already open is kept, whatever title is asked for, so a user must close it
    // before another one can be read.
    if (r.fd >= 0) return kFound;
    const TKavoSysIni* system = systemSection();
    const char* path = system ? system->simulationPath : nullptr;
    if (!path || !path[0]) {
        admtrace::text("drivsim", "sfOpenFile", admtrace::kFilePaths, "SimulationPath", "=", "?");
        return fail(1);
    }
    std::string full;
    if (!buildFullPath(path, title, extension, full)) return fail(1);
    r.fd = ::open(win::toNativePath(full).c_str(), O_RDONLY | O_CLOEXEC);
    admtrace::value("drivsim", "sfOpenFile", admtrace::kFilePaths, "handle", "=", r.fd);
    if (r.fd < 0) return fail(1);
    // Drops what is left of the previous file; otherwise its buffered characters would be read as
    // the start of this one.
    r.fill = r.index = 0;
    r.atEnd = false;
    r.pending = kEnd - 1;
    return kFound;
}

int32_t closeFile() {
    admtrace::Scope scope("drivsim", "sfCloseFile", false);
    Reader& r = reader();
    if (r.fd >= 0) {
        const int result = ::close(r.fd);
        // Cleared before the result is checked, so a failed close does not leave a dead descriptor
        // that openFile would take for an open file.
        r.fd = -1;
        if (result != 0) return fail(2);
    }
    return kFound;
}

int32_t setFilePosition(int32_t position) {
    admtrace::Scope scope("drivsim", "sfSetFilePosition", false);
    Reader& r = reader();
    if (r.fd < 0 || ::lseek(r.fd, position, SEEK_SET) < 0) return fail(3);
    // The descriptor runs ahead of the reader by up to a piece, so the buffered rest and the
    // pushed-back character belong to the old position and must go.
    r.fill = r.index = 0;
    r.atEnd = false;
    r.pending = kEnd - 1;
    return kFound;
}

namespace {

// A search's result line, written on every return.
int32_t searched(std::string_view function, int32_t result) {
    admtrace::value("drivsim", function, admtrace::kParameters, "retc", "=", result);
    return result;
}

int32_t searchBlock(const std::string& name) {
    for (;;) {
        int32_t c = getChar();
        while (isBlank(c) || c == '\n') c = getChar();
        if (c == kEnd) return kFailed;
        if (c != '[') {
            if (skipLine() == kEnd) return kFailed;
            continue;
        }
        std::string header;
        for (c = getChar(); c != ']'; c = getChar()) {
            if (c == kEnd) return kFailed;
            // A line end is not a name character, so a header without "]" on its own line is a
            // syntax error.
            if (!isNameChar(c) || header.size() == kMaxName) return fail(6);
            header.push_back(char(c));
        }
        const bool match = sameName(header, name);
        // The rest of the line is skipped on a match too, to put the reader on the first entry
        // line. A matching header that ends the file still counts as found.
        if (skipLine() == kEnd && !match) return kFailed;
        if (match) return kFound;
    }
}

int32_t searchLabel(const std::string& label) {
    std::string found;
    for (;;) {
        const int32_t result = nextEntry(found);
        if (result == kNotFound) unget('[');
        if (result != kFound) return result;
        if (sameName(found, label)) return kFound;
        if (skipLine() == kEnd) return kFailed;
    }
}

int32_t searchTelegram(std::string& label, const uint8_t* request, uint16_t length) {
    uint8_t built[kMaxRequest];
    for (;;) {
        const int32_t result = nextEntry(label);
        if (result == kNotFound) unget('[');
        if (result != kFound) return result;
        int32_t c = getChar();
        while (isBlank(c)) c = getChar();
        if (c == '_') {
            // An empty request can match only here, since the other form of entry holds at least
            // one pair.
            if (length == 0) return kFound;
            if (skipLine() == kEnd) return kFailed;
            continue;
        }
        std::size_t count = 0;
        for (;;) {
            const int32_t high = c, low = getChar();
            // 16 lies just above the largest half-byte value and marks a wildcard.
            auto half = [](int32_t ch) { return ch == 'X' || ch == 'x' ? 16 : hexValue(ch); };
            const int32_t h = half(high), l = half(low);
            if (h < 0 || l < 0) return fail(6);
            if (count < kMaxRequest) {
                // A wildcard takes its half from the request, so the built bytes can be compared
                // whole: "1X,F0" against 12 F0 builds 12 F0 and matches. Past the end of the
                // request 0 stands in, and the count comparison rejects the entry.
                const uint8_t from = count < length ? request[count] : 0;
                const uint8_t hv = h == 16 ? (from & 0xF0) : uint8_t(h << 4);
                const uint8_t lv = l == 16 ? (from & 0x0F) : uint8_t(l);
                built[count++] = uint8_t(hv | lv);
            }
            c = getChar();
            if (c == ',') {
                c = getChar();
                continue;
            }
            if (isBlank(c) || c == '\n' || c == ';') break;
            if (c == kEnd) return kFailed;
            return fail(6);
        }
        if (count == length && std::memcmp(built, request, length) == 0) return kFound;
        // If the line end was already consumed, skipping again would swallow the next entry.
        if (c != '\n' && skipLine() == kEnd) return kFailed;
    }
}

}  // namespace

int32_t findBlock(const std::string& name) {
    admtrace::Scope scope("drivsim", "sfFindBlock", false);
    return searched("sfFindBlock", searchBlock(name));
}

int32_t findLabel(const std::string& label) {
    admtrace::Scope scope("drivsim", "sfFindLabel", false);
    return searched("sfFindLabel", searchLabel(label));
}

int32_t findTelegram(std::string& label, const uint8_t* request, uint16_t length) {
    admtrace::Scope scope("drivsim", "sfFindTelegram", false);
    const int32_t result = searchTelegram(label, request, length);
    admtrace::text("drivsim", "sfFindTelegram", admtrace::kParameters, "label", "=", label);
    return searched("sfFindTelegram", result);
}

int32_t getString(std::size_t length, std::string& text) {
    admtrace::Scope scope("drivsim", "sfGetString", false);
    text.clear();
    int32_t c = getChar();
    while (isBlank(c)) c = getChar();
    if (c == kEnd) return kFailed;
    while (isValueChar(c)) {
        // length counts a terminating zero: with 4, three characters fit and a fourth is a syntax
        // error.
        if (length < 2 || text.size() >= length - 1) return fail(6);
        text.push_back(char(c));
        c = getChar();
    }
    if (isBlank(c) || c == '\n' || c == ';') return kFound;
    // The last value needs a line end, blank or comment behind it; running into the end of the
    // file fails even if text was collected.
    if (c == kEnd) return kFailed;
    return fail(6);
}

int32_t getBinary(uint16_t& length, uint8_t* bytes) {
    admtrace::Scope scope("drivsim", "sfGetBinary", false);
    const uint16_t capacity = length;
    length = 0;
    int32_t c = getChar();
    while (isBlank(c)) c = getChar();
    // An empty value is a success with length 0.
    if (c == '\n' || c == ';') return kFound;
    for (;;) {
        if (c == kEnd) return kFailed;
        const int32_t h = hexValue(c), l = hexValue(getChar());
        if (h < 0 || l < 0) return fail(6);
        // Pairs beyond the capacity are still checked but not stored: "12,34" with capacity 1
        // gives the byte 12, length 1 and kFound.
        if (length < capacity) bytes[length++] = uint8_t(h << 4 | l);
        c = getChar();
        if (c == ',') {
            c = getChar();
            continue;
        }
        if (isBlank(c) || c == '\n' || c == ';') return kFound;
        if (c == kEnd) return kFailed;
        return fail(6);
    }
}

}  // namespace kavolib::sim
