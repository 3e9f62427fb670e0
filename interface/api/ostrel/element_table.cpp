// Reading element tables (contract in element_table.h). Elements are nine whitespace-separated
// tokens; line breaks mean nothing inside an element. Only where an element begins does a
// token holding ';' start a comment that runs to the end of its line.
#include "element_table.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ostrel {
namespace {

class Tokens {
public:
    explicit Tokens(std::string text) : text_(std::move(text)) {}

    // The next token, or false at the end of the text.
    bool next(std::string& token) {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
        if (pos_ == text_.size()) return false;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
        token = text_.substr(start, pos_ - start);
        return true;
    }

    // Past the end of the current line; false when the text ends before a line end.
    bool skipLine() {
        const std::size_t end = text_.find('\n', pos_);
        if (end == std::string::npos) {
            pos_ = text_.size();
            return false;
        }
        pos_ = end + 1;
        return true;
    }

private:
    std::string text_;
    std::size_t pos_ = 0;
};

Element marker(const char* file, const char* length) {
    Element e;
    e.column = {file, "#LPLIST", "LOAD", "0:FFFF", "?", length, "?", length, "FFFF"};
    e.extended = true;
    return e;
}

}  // namespace

uint32_t hexColumn(const std::string& text) {
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

std::string hexText(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

uint32_t Element::length() const { return hexColumn(column[5]); }
uint32_t Element::constantStart() const { return hexColumn(column[4]); }

Element listStartMarker() { return marker("blkstart.bin", "2A8"); }
Element listEndMarker() { return marker("blkstop.bin", "0"); }

uint32_t readElementTable(const std::filesystem::path& path, ElementList& list,
                          uint32_t openResult, uint32_t cutResult, bool extended,
                          GeneratorLogs& logs) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        logs.systemError();
        logs.error("Can't open file %s!\n", path.c_str());
        return openResult;
    }
    std::ostringstream content;
    content << in.rdbuf();
    Tokens tokens(content.str());

    std::string token;
    while (tokens.next(token)) {
        while (token.find(';') != std::string::npos) {
            if (!tokens.skipLine() || !tokens.next(token)) {
                logs.error("Reached unexpected EOF while reading file %s!\n", path.c_str());
                return cutResult;
            }
        }
        Element element;
        element.extended = extended;
        element.column[0] = token;
        for (std::size_t c = 1; c < kColumnCount; ++c)
            if (!tokens.next(element.column[c])) return cutResult;
        for (const std::string& column : element.column) {
            if (column.size() > kMaxColumn) {
                logs.error("Entry %s in file %s is longer than %zu characters!\n",
                           column.c_str(), path.c_str(), kMaxColumn);
                return cutResult;
            }
        }
        list.push_back(std::move(element));
    }
    return 0;
}

}  // namespace ostrel
