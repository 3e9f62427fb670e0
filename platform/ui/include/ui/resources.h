// A program's resources by number: its string table and its pictures, read from the resource
// file beside the program ("<program>.res", an INI file):
//
//   [Strings]            number=text; \n \r \t \\ and \" stand for their characters
//   [Pictures]           number=file name, relative to the resource file's folder
//
// A missing file reads as no resources: every string is "" and every picture is missing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace ui {

class Resources {
  public:
    Resources() = default;
    static Resources load(const std::filesystem::path& file);
    // The file "<program file name>.res" beside the running program.
    static Resources besideProgram();

    // The string of that number, "" when the table has none.
    std::string string(int32_t id) const;
    bool hasString(int32_t id) const { return strings_.count(id) != 0; }
    // The picture file of that number.
    std::optional<std::filesystem::path> picture(int32_t id) const;

    void setString(int32_t id, std::string text) { strings_[id] = std::move(text); }
    void setPicture(int32_t id, std::filesystem::path file) { pictures_[id] = std::move(file); }

  private:
    std::map<int32_t, std::string> strings_;
    std::map<int32_t, std::filesystem::path> pictures_;
};

// "%s" in `format` replaced by `argument` (each occurrence; "%%" is a percent sign). Resource
// texts are data, never handed to printf as a format.
std::string formatText(const std::string& format, const std::string& argument);

}  // namespace ui
