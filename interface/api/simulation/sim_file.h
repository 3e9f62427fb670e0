// The reader of simulation files (".sim"): one file open at a time per process, read in
// pieces of 50 bytes, searched block by block and label by label.
//
// Grammar (line-oriented; CR LF is one line end): blank space is space and tab; ";" starts a
// comment; "[" name "]" opens a block that runs to the next line starting with "["; an entry
// is label, optional blank, "=", value. Names are the characters "*".."9", letters and "_"
// (at most 63) and compare without case. Byte lists are hexadecimal pairs separated by ",";
// in request lists a half "X" matches any value and "_" is the empty request.
//
// Result convention: 2 success, 1 not found (in this block), 0 failure; the reader error
// tells why: 1 open failed or no simulation path, 2 close failed, 3 no file or seek failed,
// 4 end of file or read error, 6 syntax error. Runs under the API lock.
#pragma once

#include <cstdint>
#include <string>

namespace kavolib::sim {

inline constexpr int32_t kFound = 2, kNotFound = 1, kFailed = 0;
inline constexpr std::size_t kMaxName = 63;

int32_t openFile(const std::string& title, const std::string& extension);
int32_t closeFile();
int32_t setFilePosition(int32_t position);
int32_t findBlock(const std::string& name);
int32_t findLabel(const std::string& label);
// Finds the request entry matching `request`; writes its label.
int32_t findTelegram(std::string& label, const uint8_t* request, uint16_t length);
int32_t getString(std::size_t length, std::string& text);
// length: capacity in, bytes stored out.
int32_t getBinary(uint16_t& length, uint8_t* bytes);
int32_t readerError();

}  // namespace kavolib::sim
