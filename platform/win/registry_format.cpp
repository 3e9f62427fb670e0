// The hive file's text form; see registry_tree.h for the format.
#include "registry_tree.h"

#include "win/registry.h"

#include <cstdio>

namespace win::registry_detail {
namespace {

// parseHive compares the first line that is neither blank nor a comment with this text byte for
// byte, so any change here makes the hive files already on disk count as corrupt.
constexpr std::string_view kHeader = "KAVO registry hive 1";

// A raw line feed must never reach the file: parseHive cuts the text into lines before it looks at
// quotes or brackets. Bytes from 0x80 up pass unescaped.
bool needsEscape(unsigned char c) { return c < 0x20 || c == 0x7F; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendHexByte(std::string& out, uint8_t b) {
    static const char digits[] = "0123456789abcdef";
    out += digits[b >> 4];
    out += digits[b & 15];
}

// The writers append each run of bytes that need no escape at once: a hive is written whole
// on every change, so a byte-at-a-time copy is what a change would cost.
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    // run is the start of the plain bytes not yet copied. For a"b the quote at index 1 flushes the
    // one byte a, run becomes 2, and the append after the loop copies b.
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool plain = c != '\\' && c != '"' && !needsEscape(static_cast<unsigned char>(c));
        if (plain) continue;
        out.append(text, run, i - run);
        run = i + 1;
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else {
            // Exactly two digits follow the x, so byte 0x01 and then the letter b become \x01b and
            // read back as those two.
            out += "\\x";
            appendHexByte(out, static_cast<uint8_t>(c));
        }
    }
    out.append(text, run);
    out += '"';
}

void appendKeyName(std::string& out, std::string_view name) {
    size_t run = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c != '%' && !needsEscape(static_cast<unsigned char>(c))) continue;
        out.append(name, run, i - run);
        run = i + 1;
        out += '%';
        appendHexByte(out, static_cast<uint8_t>(c));
    }
    out.append(name, run);
}

// The strings of a REG_MULTI_SZ when data is exactly their canonical encoding.
bool canonicalMulti(const std::vector<uint8_t>& data, std::vector<std::string>& strings) {
    strings.clear();
    if (data.empty() || data.back() != 0) return false;
    std::string current;
    // The final byte is the list's own terminator and is left out of the walk. 61 00 62 00 00
    // gives a and b, a lone 00 gives an empty list, and 61 00 fails because a is still open at the
    // end.
    for (size_t i = 0; i + 1 < data.size(); ++i) {
        if (data[i] != 0) {
            current += char(data[i]);
        } else {
            if (current.empty()) return false;
            strings.push_back(std::move(current));
            current.clear();
        }
    }
    return current.empty();  // the last string must have had its own NUL
}

// True for exactly one NUL, at the very end, since parseValueLine puts back exactly one.
bool canonicalString(const std::vector<uint8_t>& data) {
    if (data.empty() || data.back() != 0) return false;
    for (size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] == 0) return false;
    return true;
}

// Picks a readable form only when parseValueLine rebuilds the same bytes from it, and falls
// through to hex otherwise. A REG_SZ holding just the byte 61, with no NUL, becomes hex(1):61,
// which keeps both type and data.
void appendData(std::string& out, const RegValue& value) {
    const auto& data = value.data;
    std::vector<std::string> strings;
    if ((value.type == REG_SZ || value.type == REG_EXPAND_SZ) && canonicalString(data)) {
        out += value.type == REG_SZ ? "sz:" : "expand:";
        appendQuoted(out, std::string_view(reinterpret_cast<const char*>(data.data()),
                                           data.size() - 1));
        return;
    }
    if (value.type == REG_DWORD && data.size() == 4) {
        uint32_t v = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                     uint32_t(data[3]) << 24;
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", v);
        out += buf;
        return;
    }
    if (value.type == REG_MULTI_SZ && canonicalMulti(data, strings)) {
        out += "multi:";
        for (size_t i = 0; i < strings.size(); ++i) {
            if (i) out += ',';
            appendQuoted(out, strings[i]);
        }
        return;
    }
    if (value.type == REG_BINARY) {
        out += "hex:";
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", value.type);
        out += buf;
    }
    for (size_t i = 0; i < data.size(); ++i) {
        if (i) out += ',';
        appendHexByte(out, data[i]);
    }
}

void appendValues(std::string& out, const RegNode& node) {
    for (const auto& value : node.values) {
        // The unnamed value is a bare @, while a value really named @ goes out in quotes, so the
        // two stay distinct.
        if (value.name.empty())
            out += '@';
        else
            appendQuoted(out, value.name);
        out += '=';
        appendData(out, value);
        out += '\n';
    }
}

// Every persistent key below root, parents before children, each child in order. Written
// without recursion: one path grows and shrinks as the walk goes down and up.
void appendKeys(std::string& out, const RegNode& root) {
    struct Level {
        const RegNode* node;
        size_t next;        // the child to visit next
        size_t pathLength;  // length of this node's path
    };
    std::vector<Level> stack{{&root, 0, 0}};
    std::string path;
    while (!stack.empty()) {
        // top is a reference into stack, so the push_back that may move the levels comes last in
        // the loop body, after next has been advanced.
        Level& top = stack.back();
        if (top.next == top.node->children.size()) {
            stack.pop_back();
            continue;
        }
        const RegNode& child = *top.node->children[top.next++];
        // Skipping the child without pushing it leaves out everything below it as well.
        if (child.isVolatile) continue;
        // Cuts the path back to the parent's before adding the child: after A\B, the next child C
        // of A starts again from length 1 and gives A\C.
        path.resize(top.pathLength);
        if (!path.empty()) path += '\\';
        appendKeyName(path, child.name);
        // The section line is written even for a key without values, or an empty key would be lost
        // on reading.
        out += "\n[";
        out += path;
        out += "]\n";
        appendValues(out, child);
        stack.push_back({&child, 0, path.size()});
    }
}

// ---- parsing ----

class LineParser {
public:
    // The line must outlive the parser, which keeps only a view. take and takeWord move pos_ only
    // on a match, so parseValueLine can try one prefix after another; the other readers may have
    // moved it when they fail.
    explicit LineParser(std::string_view line) : s_(line) {}

    bool atEnd() const { return pos_ == s_.size(); }
    bool take(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool takeWord(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    bool quoted(std::string& out) {
        out.clear();
        if (!take('"')) return false;
        while (pos_ < s_.size()) {
            char c = s_[pos_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) return false;
            char e = s_[pos_++];
            if (e == '\\' || e == '"') {
                out += e;
            } else if (e == 'x' && pos_ + 2 <= s_.size() && hexDigit(s_[pos_]) >= 0 &&
                       hexDigit(s_[pos_ + 1]) >= 0) {
                out += char(hexDigit(s_[pos_]) * 16 + hexDigit(s_[pos_ + 1]));
                pos_ += 2;
            } else {
                return false;
            }
        }
        return false;
    }
    // With maxDigits 8 the value fits 32 bits. A ninth digit stays unread, and the caller's check
    // for what follows then fails.
    bool hexNumber(uint32_t& out, size_t maxDigits) {
        size_t start = pos_;
        out = 0;
        while (pos_ < s_.size() && hexDigit(s_[pos_]) >= 0 && pos_ - start < maxDigits)
            out = out * 16 + uint32_t(hexDigit(s_[pos_++]));
        return pos_ > start;
    }
    bool hexBytes(std::vector<uint8_t>& out) {
        out.clear();
        if (atEnd()) return true;
        do {
            if (pos_ + 2 > s_.size() || hexDigit(s_[pos_]) < 0 || hexDigit(s_[pos_ + 1]) < 0)
                return false;
            out.push_back(uint8_t(hexDigit(s_[pos_]) * 16 + hexDigit(s_[pos_ + 1])));
            pos_ += 2;
        } while (take(','));
        return atEnd();
    }

private:
    std::string_view s_;
    size_t pos_ = 0;
};

bool unescapeKeyPath(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += char(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Each form must use up the line, so trailing characters make it invalid. On failure value may be
// half filled; parseHive drops it.
bool parseValueLine(std::string_view line, RegValue& value) {
    LineParser p(line);
    if (p.take('@'))
        value.name.clear();
    else if (!p.quoted(value.name) || value.name.empty())
        return false;
    if (!p.take('=')) return false;
    std::string text;
    bool isSz = p.takeWord("sz:");
    if (isSz || p.takeWord("expand:")) {
        value.type = isSz ? REG_SZ : REG_EXPAND_SZ;
        if (!p.quoted(text) || !p.atEnd()) return false;
        value.data.assign(text.begin(), text.end());
        value.data.push_back(0);
        return true;
    }
    if (p.takeWord("dword:")) {
        uint32_t v = 0;
        if (!p.hexNumber(v, 8) || !p.atEnd()) return false;
        value.type = REG_DWORD;
        value.data = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return true;
    }
    if (p.takeWord("multi:")) {
        value.type = REG_MULTI_SZ;
        value.data.clear();
        if (!p.atEnd()) {
            do {
                // An empty string would read as the end of the list, so it is refused.
                // multi:"a","b" gives 61 00 62 00 00, and multi: alone gives the single closing
                // 00.
                if (!p.quoted(text) || text.empty()) return false;
                value.data.insert(value.data.end(), text.begin(), text.end());
                value.data.push_back(0);
            } while (p.take(','));
            if (!p.atEnd()) return false;
        }
        value.data.push_back(0);
        return true;
    }
    if (p.takeWord("hex:")) {
        value.type = REG_BINARY;
        return p.hexBytes(value.data);
    }
    if (p.takeWord("hex(")) {
        if (!p.hexNumber(value.type, 8) || !p.take(')') || !p.take(':')) return false;
        return p.hexBytes(value.data);
    }
    return false;
}

}  // namespace

std::string formatHive(const RegNode& root) {
    std::string out(kHeader);
    out += "\n; Kept by the registry store. Every change replaces this file whole.\n";
    if (!root.values.empty()) {
        // An empty path splits into no parts, so parseHive puts the values below [] on root
        // itself.
        out += "\n[]\n";
        appendValues(out, root);
    }
    appendKeys(out, root);
    return out;
}

// Fills root as it goes and leaves it partly filled on failure, which is why refreshLocked parses
// into a fresh tree. Empty text is a valid empty hive, but other text without the header is not.
bool parseHive(std::string_view text, RegNode& root) {
    bool sawHeader = false;
    RegNode* current = nullptr;
    std::vector<std::string> parts;
    std::string path;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == ';') continue;
        if (!sawHeader) {
            if (line != kHeader) return false;
            sawHeader = true;
            continue;
        }
        if (line.front() == '[') {
            if (line.size() < 2 || line.back() != ']') return false;
            if (!unescapeKeyPath(line.substr(1, line.size() - 2), path)) return false;
            if (!splitKeyPath(path, parts)) return false;
            current = &root;
            for (const auto& part : parts) {
                // Missing parents are created on the way, and a repeated section adds to the key
                // that is already there, matched without regard to case.
                RegNode* child = current->findChild(part);
                if (!child) {
                    current->children.push_back(std::make_unique<RegNode>());
                    child = current->children.back().get();
                    child->name = part;
                }
                current = child;
            }
            continue;
        }
        RegValue value;
        if (!current || !parseValueLine(line, value)) return false;
        // For a repeated name the later line wins, in the earlier one's place.
        if (RegValue* existing = current->findValue(value.name))
            *existing = std::move(value);
        else
            current->values.push_back(std::move(value));
    }
    return sawHeader || text.empty();
}

}  // namespace win::registry_detail
