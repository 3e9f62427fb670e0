// The text data files, line by line.
#include "tvldata/text_files.h"

#include "tvldata/writer.h"

namespace tvldata {

// Builds the two text formats in memory, one finished line at a time. In KeywordText, param, open
// and close pass their lines through here, which indents by two spaces for each level in depth_
// and ends lines with a bare line feed, while raw skips the indentation. NamesText gathers lines
// in body_, ended by CR LF, and its file() puts the checksum line in front. The methods return the
// object, so calls chain, and namesFile uses such chains to fill a whole test file.
void KeywordText::line(std::string_view content) {
    text_.append(size_t(depth_) * 2, ' ').append(content).append("\n");
}

KeywordText& KeywordText::param(std::string_view name, std::string_view value) {
    const bool quote = value.find_first_of(" \t;") != std::string_view::npos || value.empty();
    std::string l(name);
    l.append(" = ");
    if (quote) l.append("\"").append(value).append("\"");
    else l.append(value);
    line(l);
    return *this;
}

KeywordText& KeywordText::open(std::string_view name) {
    line(std::string(name) + " {");
    // Raised only after the line is written, so the block's name stays at the outer level and just
    // its contents move in.
    ++depth_;
    return *this;
}

KeywordText& KeywordText::open(std::string_view name, long key) {
    line(std::string(name) + " " + std::to_string(key) + " {");
    ++depth_;
    return *this;
}

KeywordText& KeywordText::close() {
    // Lowered first, so the brace lines up with the line that opened the block. At depth 0 it
    // stays 0, as line() turns the depth into an unsigned count of spaces.
    if (depth_ > 0) --depth_;
    line("}");
    return *this;
}

KeywordText& KeywordText::raw(std::string_view l) {
    text_.append(l).append("\n");
    return *this;
}

NamesText& NamesText::key(std::string_view name, std::string_view value) {
    return raw(std::string(name) + " = " + std::string(value));
}

NamesText& NamesText::section(std::string_view name) {
    return raw("[" + std::string(name) + "]");
}

NamesText& NamesText::row(long key, std::string_view text) {
    return raw(std::to_string(key) + ", \"" + std::string(text) + "\"");
}

NamesText& NamesText::row(long key, long qualifier, std::string_view text) {
    return raw(std::to_string(key) + ", " + std::to_string(qualifier) + ", \"" +
               std::string(text) + "\"");
}

NamesText& NamesText::row(long key, std::string_view text, std::string_view second) {
    return raw(std::to_string(key) + ", \"" + std::string(text) + "\", \"" + std::string(second) +
               "\"");
}

NamesText& NamesText::raw(std::string_view l) {
    body_.append(l).append("\r\n");
    return *this;
}

// The checksum is computed afresh from body_ on each call, so rows added after one call are
// covered by the next.
std::string NamesText::file() const {
    return checksummedText(body_);
}

std::string namesFile(std::string_view fileName, uint32_t tokens,
                      const std::vector<std::pair<long, std::string>>& more) {
    NamesText n;
    n.raw("; names of the test language").key("Filename", fileName).key("FormatVersion", "1.0");
    n.key("FileVersion", "7").key("LastModDate", "3/14/2004").key("Language", "9");
    n.section("Languages").row(9, "English").row(12, "French");
    n.section("Units");
    for (long u = 0; u < 80; ++u) n.row(u, "u" + std::to_string(u), "Unit number " + std::to_string(u));
    n.section("UnitsFamily");
    for (long f = 0; f < 25; ++f) n.row(f, "Family " + std::to_string(f));
    n.section("Sets");
    for (long s = 1; s < 96; ++s) {
        n.row(s, "Set " + std::to_string(s));
        for (long v = 0; v < 6; ++v) n.row(s, v, "Value " + std::to_string(v));
    }
    n.section("Usages");
    for (long u = 0; u < 17; ++u) n.row(u, "Usage " + std::to_string(u));
    n.section("Arrays");
    for (long a = 1; a < 50; ++a) n.row(a, "Array " + std::to_string(a));
    n.section("Tokens");
    // The caller's rows come before the generated ones, and no duplicates are dropped: token 1003
    // given here appears twice once tokens is 2 or more.
    for (const auto& [token, name] : more) n.row(token, name);
    for (uint32_t t = 0; t < tokens; ++t) {
        // Token numbers go up in threes from 1000: t = 0, 1, 7 give 1000, 1003, 1021.
        const long token = long(1000 + t * 3);
        n.row(token, "Parameter number " + std::to_string(token));
        // The qualified rows add to the plain one. Token 1063 (t = 21, divisible by 3 and 7) gets
        // three rows: plain, module 2 and module 5.
        if (t % 3 == 0) n.row(token, 2, "Parameter " + std::to_string(token) + " of module 2");
        if (t % 7 == 0) n.row(token, 5, "Parameter " + std::to_string(token) + " of module 5");
    }
    return n.file();
}

}  // namespace tvldata
