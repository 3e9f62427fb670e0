// Parsing of the host's script lines.
#include "host_script.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sarabel {
namespace {

// Takes blanks and line ends off both ends, so a script with CRLF line ends parses like one with
// LF; a line of nothing but blanks comes back empty.
std::string trim(const std::string& s) {
    size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    size_t last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// The next blank-separated word; a quoted text is one word with its quotes.
bool nextWord(const std::string& s, size_t& at, std::string& word) {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
    // With no word left, `word` keeps its old content, so callers must go by the result.
    if (at >= s.size()) return false;
    size_t start = at;
    if (s[at] == '"') {
        // The scan starts behind the opening quote, and a backslash takes the next character along
        // with it, so \" does not end the text.
        ++at;
        while (at < s.size() && s[at] != '"') at += s[at] == '\\' ? 2 : 1;
        // The line ended before a closing quote was found.
        if (at >= s.size()) return false;
        ++at;
    } else {
        while (at < s.size() && s[at] != ' ' && s[at] != '\t') ++at;
    }
    word = s.substr(start, at - start);
    return true;
}

// Base 0 accepts decimal, 0x hex and octal with a leading zero: "0x10" gives 16 and "010" gives 8.
// The whole word must be used up and fit a signed 64-bit integer.
bool integer(const std::string& word, int64_t& value) {
    if (word.empty()) return false;
    // strtoll reports overflow through errno but never clears it, so a leftover error would reject
    // a good number.
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(word.c_str(), &end, 0);
    return *end == '\0' && errno == 0;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes what lies between the quotes, which nextWord leaves on the word, and appends it to
// `out`; on false, bytes decoded so far remain there.
bool quotedText(const std::string& word, std::vector<uint8_t>& out) {
    for (size_t i = 1; i + 1 < word.size(); ++i) {
        char c = word[i];
        if (c != '\\') {
            out.push_back(static_cast<uint8_t>(c));
            continue;
        }
        // The last index holds the closing quote, so the escape letter must come before it.
        if (++i >= word.size() - 1) return false;
        switch (word[i]) {
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '"':
                out.push_back('"');
                break;
            case 'x': {
                // This only keeps both reads inside the word; if the closing quote stands where
                // the second digit should be, as in "\x4", hexDigit turns it down.
                if (i + 2 >= word.size()) return false;
                int high = hexDigit(word[i + 1]), low = hexDigit(word[i + 2]);
                if (high < 0 || low < 0) return false;
                out.push_back(static_cast<uint8_t>(high * 16 + low));
                // Steps over the two digits; the loop's own increment then leaves the escape.
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

// Two digits make one byte, high half first: "0AFF" gives 10 and 255. No digits at all is valid
// and gives no bytes.
bool hexBytes(const std::string& digits, std::vector<uint8_t>& out) {
    if (digits.size() % 2 != 0) return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
        int high = hexDigit(digits[i]), low = hexDigit(digits[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

// Reads code, value and optional length from `at` onwards. The code and the form of the value
// together choose the encoding; every false return has set `error`.
bool parsePush(const std::string& line, size_t at, ScriptCommand& cmd, std::string& error) {
    std::string codeWord, valueWord, lengthWord;
    int64_t code = 0;
    if (!nextWord(line, at, codeWord) || !integer(codeWord, code)) {
        error = "push needs a type code";
        return false;
    }
    if (!nextWord(line, at, valueWord)) {
        error = "push needs a value";
        return false;
    }
    cmd.typeCode = static_cast<int32_t>(code);
    // Quoted text and x: bytes count only with code 0. A bare number with code 0 falls through to
    // the integer branch and becomes 8 bytes. front() is valid because nextWord never succeeds
    // with an empty word.
    if (code == 0 && valueWord.front() == '"') {
        if (!quotedText(valueWord, cmd.data)) {
            error = "bad text " + valueWord;
            return false;
        }
        cmd.data.push_back(0);  // the plug-in reads a length -1 text up to its zero
        cmd.length = -1;
    } else if (code == 0 && valueWord.rfind("x:", 0) == 0) {
        if (!hexBytes(valueWord.substr(2), cmd.data)) {
            error = "bad hex bytes " + valueWord;
            return false;
        }
        cmd.length = static_cast<int32_t>(cmd.data.size());
    } else if (code == 8) {
        char* end = nullptr;
        double value = std::strtod(valueWord.c_str(), &end);
        if (*end != '\0') {
            error = "bad floating number " + valueWord;
            return false;
        }
        // The double is handed over in the machine's own memory layout, the same way describeValue
        // reads it back.
        cmd.data.resize(sizeof value);
        std::memcpy(cmd.data.data(), &value, sizeof value);
        cmd.length = 8;
    } else {
        int64_t value = 0;
        if (!integer(valueWord, value)) {
            error = "bad number " + valueWord;
            return false;
        }
        size_t size = code == 1 || code == 2 || code == 4 ? size_t(code) : 8;
        // Shifting puts the lowest byte first whatever the machine's byte order: "push 2 0x1234"
        // gives 34 12. Bits above the size are dropped, so "push 1 300" (0x12C) gives 2C.
        for (size_t i = 0; i < size; ++i)
            cmd.data.push_back(static_cast<uint8_t>(uint64_t(value) >> (8 * i)));
        cmd.length = static_cast<int32_t>(size);
    }
    // A given length replaces only the argument, not the bytes: push 0 "abc" 2 still holds four
    // bytes, zero included, but passes 2.
    if (nextWord(line, at, lengthWord)) {
        int64_t length = 0;
        if (!integer(lengthWord, length)) {
            error = "bad length " + lengthWord;
            return false;
        }
        cmd.length = static_cast<int32_t>(length);
    }
    if (nextWord(line, at, lengthWord)) {
        error = "extra words after the length";
        return false;
    }
    return true;
}

}  // namespace

// An empty result means either a skipped line or a bad one, and the caller tells them apart by
// `error`. It is therefore cleared first, or an earlier message would condemn a blank line.
std::optional<ScriptCommand> parseScriptLine(const std::string& raw, std::string& error) {
    error.clear();
    std::string line = trim(raw);
    if (line.empty() || line[0] == '#') return std::nullopt;
    ScriptCommand cmd;
    cmd.text = line;
    size_t at = 0;
    std::string verb, word;
    nextWord(line, at, verb);
    if (verb == "push") {
        cmd.verb = ScriptCommand::Verb::push;
        if (!parsePush(line, at, cmd, error)) return std::nullopt;
        return cmd;
    }
    int64_t number = 0;
    // The number is read before the verb is known, but a missing one is reported only after the
    // verb check, so an unknown verb is named first.
    bool hasNumber = nextWord(line, at, word) && integer(word, number);
    if (verb == "pop")
        cmd.verb = ScriptCommand::Verb::pop;
    else if (verb == "run")
        cmd.verb = ScriptCommand::Verb::run;
    else if (verb == "init")
        cmd.verb = ScriptCommand::Verb::init;
    else if (verb == "box")
        cmd.verb = ScriptCommand::Verb::box;
    else {
        error = "unknown command " + verb;
        return std::nullopt;
    }
    // A second word that can still be read here is one too many.
    if (!hasNumber || nextWord(line, at, word)) {
        error = verb + " needs one number";
        return std::nullopt;
    }
    // Both fields get the low 32 bits, since pop reads typeCode and the other verbs read number.
    // "box -1" is stored as 0xFFFFFFFF, and PluginHost::run casts it back to -1.
    cmd.typeCode = static_cast<int32_t>(number);
    cmd.number = static_cast<uint32_t>(number);
    return cmd;
}

}  // namespace sarabel
