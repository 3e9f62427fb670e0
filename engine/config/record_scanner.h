// RecordScanner: reads the comma-separated fields of one record of a format 2.0 or 3.8 file
// the way formatted input reads them, field after field, stopping at the first field it
// cannot read.
//
// - text: the characters up to the next comma; an empty field cannot be read.
// - hex, decimal: leading blanks, an optional sign, then the number (hex may start with
//   "0x"); the field must end right after it. The value is kept to 32 bits.
// - character: exactly one character before the comma.
// - rest: everything after the last comma read; it cannot be empty.
// A field longer than kMaxField characters cannot be read either, so an overlong field ends
// the scan as a missing one does. count() says how many fields were read: a record is whole
// only when it reached the last field its format has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace config {

class RecordScanner {
  public:
    static constexpr std::size_t kMaxField = 1024;

    explicit RecordScanner(std::string_view record) : record_(record) {}

    bool text(std::string& out);
    bool hex(uint32_t& out);
    bool decimal(int32_t& out);
    bool character(char& out);
    bool rest(std::string& out);

    int count() const { return count_; }

  private:
    // The next field (up to a comma or the end) when the scan is still going; consumes it and
    // its comma.
    bool next(std::string_view& field);
    bool accept(bool read);

    std::string_view record_;
    std::size_t pos_ = 0;
    bool stopped_ = false;
    int count_ = 0;
};

}  // namespace config
