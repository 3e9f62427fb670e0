// Writers of the library's text data files, for tests and the data generator.
//
// KeywordText writes the keyword files (adapter file, file catalogue, Pombel module and token
// files) in their syntax: "Name = value" (quoted when the value holds a blank), "Name {",
// "Name <key> {" and "}", indented by depth, each line ended by "\n".
//
// NamesText writes a names file's body: key lines "Key = Value", section headers "[Name]" and
// rows "key, \"text\"", "key, qualifier, \"text\"" or with a second text; file() adds the
// checksum line (checksummedText). raw() adds any line as given, for broken files.
//
// namesFile() writes a names file of realistic size for the benchmark: every section with a
// few rows and `tokens` tokens of one to three rows each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tvldata {

class KeywordText {
  public:
    KeywordText& param(std::string_view name, std::string_view value);
    KeywordText& open(std::string_view name);
    KeywordText& open(std::string_view name, long key);
    KeywordText& close();
    KeywordText& raw(std::string_view line);

    const std::string& text() const { return text_; }

  private:
    void line(std::string_view content);

    std::string text_;
    int depth_ = 0;
};

class NamesText {
  public:
    NamesText& key(std::string_view name, std::string_view value);
    NamesText& section(std::string_view name);
    NamesText& row(long key, std::string_view text);
    NamesText& row(long key, long qualifier, std::string_view text);
    NamesText& row(long key, std::string_view text, std::string_view second);
    NamesText& raw(std::string_view line);

    // The body, lines ended by "\r\n".
    const std::string& body() const { return body_; }
    // The checksum line, then the body.
    std::string file() const;

  private:
    std::string body_;
};

// A names file named `fileName` (its Filename key) with `tokens` tokens, and the names of
// further tokens (token, English name) before them.
std::string namesFile(std::string_view fileName, uint32_t tokens,
                      const std::vector<std::pair<long, std::string>>& more = {});

}  // namespace tvldata
