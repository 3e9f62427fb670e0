// The failure every part of a plug-in throws: a host error code and the message that the
// entry points write to the log and the trace before they return the code.
#pragma once

#include <cstdint>
#include <string>

namespace frame {

class CInterfaceException {
  public:
    CInterfaceException(int32_t code, std::string message)
        : code_(code), message_(std::move(message)) {}

    int32_t code() const { return code_; }
    const std::string& message() const { return message_; }

  private:
    int32_t code_;
    std::string message_;
};

// printf-style formatting into a string, for messages and trace lines.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace frame
