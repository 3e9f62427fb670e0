// The keyword syntax, line by line (see input_file.h).
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "block.h"

namespace fandor {
namespace {

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The line without its comment; false when a quote is left open.
bool stripComment(std::string_view& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ';' && !quoted) {
            line = line.substr(0, i);
            return true;
        }
    }
    return !quoted;
}

// A parameter's value: the characters between quotes, or the bare rest; false for quotes
// anywhere else.
bool valueText(std::string_view rest, std::string& out) {
    rest = trim(rest);
    if (!rest.empty() && rest.front() == '"') {
        if (rest.size() < 2 || rest.back() != '"') return false;
        rest = rest.substr(1, rest.size() - 2);
        if (rest.find('"') != std::string_view::npos) return false;
    } else if (rest.find('"') != std::string_view::npos) {
        return false;
    }
    out.assign(rest);
    return true;
}

bool keyInRange(VBType type, int64_t key) {
    switch (type) {
        case VB_SHORT: return key >= -32768 && key <= 32767;
        case VB_USHORT: return key >= 0 && key <= 0xFFFF;
        case VB_ULONG: return key >= 0 && key <= 0xFFFFFFFFll;
    }
    return false;
}

// One statement into the block `*current`; false on a syntax error.
bool statement(std::string_view line, const InputFileDef& def, InputFile::Block*& current) {
    if (line == "}") {
        if (current->parent == nullptr) return false;
        current = current->parent;
        return true;
    }
    size_t n = 0;
    while (n < line.size() && (std::isalnum(static_cast<unsigned char>(line[n])) || line[n] == '_'))
        ++n;
    if (n == 0) return false;
    const std::string_view name = line.substr(0, n);
    const std::string_view rest = trim(line.substr(n));
    const uint16_t scope = current->declaration;

    if (!rest.empty() && rest.front() == '=') {
        const uint16_t id = def.find(scope, name.data(), name.size(), InputFileDef::kParameter);
        std::string value;
        if (id == 0 || !valueText(rest.substr(1), value)) return false;
        current->parameters.emplace_back(id, std::move(value));
        return true;
    }
    if (rest.empty() || rest.back() != '{') return false;
    const std::string_view key = trim(rest.substr(0, rest.size() - 1));
    auto block = std::make_unique<InputFile::Block>();
    block->parent = current;
    if (key.empty()) {
        block->declaration = def.find(scope, name.data(), name.size(), InputFileDef::kNamedBlock);
        if (block->declaration == 0) return false;
    } else {
        block->declaration = def.find(scope, name.data(), name.size(), InputFileDef::kValueBlock);
        if (block->declaration == 0) return false;
        const std::string digits(key);
        char* end = nullptr;
        errno = 0;
        block->key = std::strtoll(digits.c_str(), &end, 10);
        if (errno != 0 || *end != '\0' || !std::isdigit(static_cast<unsigned char>(digits.back())) ||
            !keyInRange(def.at(block->declaration).keyType, block->key))
            return false;
    }
    block->position = current->children.size();
    current->children.push_back(std::move(block));
    current = current->children.back().get();
    return true;
}

}  // namespace

int32_t parseKeywordText(const std::string& text, const InputFileDef& definition,
                         InputFile::Block& root) {
    InputFile::Block* current = &root;
    int32_t number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        ++number;
        start = end + 1;
        if (!stripComment(line)) return number;
        line = trim(line);
        if (!line.empty() && !statement(line, definition, current)) return number;
    }
    // A block left open: the fault shows after the last line.
    return current != &root ? number + 1 : 0;
}

}  // namespace fandor
