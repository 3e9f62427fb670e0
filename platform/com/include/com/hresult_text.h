// The platform's message texts for its own HRESULTs and error numbers, as its message
// formatter gives them for US English. The system's own 0x8004xxxx codes have no text here:
// components keep their own tables.
#pragma once

#include <string>

#include "com/hresult.h"

namespace com {

// The text without a trailing line end; "" when the platform has no text for the code.
// A value up to 0xFFFF is a platform error number (ERROR_ACCESS_DENIED 5 ...), as some callers
// pass the low 16 bits of an HRESULT; facility-7 HRESULTs give their error number's text.
std::string systemMessageText(HRESULT hr);
// The same as the message formatter returns it: with its closing "\r\n" ("" stays "").
std::string formatMessageText(HRESULT hr);
// The text a caught COM error reports as its message: the system text, else
// "IDispatch error #<code - 0x200>" for 0x80040200..0x8004FFFF, else "Unknown error 0x<HEX>".
std::string errorMessageText(HRESULT hr);

}  // namespace com
