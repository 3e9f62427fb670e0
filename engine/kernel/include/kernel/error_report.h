// The error-report helper: how every engine-side component raises a failure, grows the error
// chain at each catch site and hands it to its caller as COM error information.
//
// The chain is the `xml` of an error message set (kernel/error_message_set.h): one `msg`
// record per hop, innermost first. The raise site writes its text, file and line; every catch
// site on the way out writes its class and method name, file, line and the HRESULT. The
// caller receives the HRESULT and error information whose description is the chain, whose
// GUID is the IID named at the raise site and whose source is the ProgID of the coclass whose
// method returned it.
//
// Use (a COM method, an internal routine, a raise, a call into another component):
//
//   HRESULT CFilter::ShouldSend(IQzMessage* message, VARIANT_BOOL* send) {
//       return kernel::guardMethod("CFilter::ShouldSend", CLSID_Filter, [&] {
//           if (!send) kernel::raiseError(E_POINTER, iidOf<IQzFilter>(), "No out pointer.");
//           *send = matches(message) ? VARIANT_TRUE : VARIANT_FALSE;
//           return S_OK;
//       });
//   }
//   bool CFilter::matches(IQzMessage* message) {
//       return kernel::guardRoutine("CFilter::matches", [&] {
//           int32_t group = 0;
//           com::check(message->get_MsgGroup(&group));  // a callee's chain continues here
//           if (group == 0) kernel::raiseError(E_FAIL, iidOf<IQzFilter>(), "Group %d.", group);
//           return group == group_;
//       });
//   }
//
// - guardMethod runs the body of a COM interface method: a com::ComError thrown inside is
//   reported with reportCaughtError (switch off) and its HRESULT returned with the thread's
//   error information set; any other exception counts as E_UNEXPECTED without information.
//   The file and line recorded are those of the guardMethod call. Never throws.
// - guardRoutine does the same for an internal routine with the switch on: the error goes on
//   outward with one more record. It returns what the body returns.
// - raiseError formats its text (printf conversions, checked when compiling: see
//   kernel/format_string.h; at most 4095 characters), starts a chain with one record and throws
//   com::ComError. The file and line are those of the format text. It never returns.
// - raiseChainedError with mode "APPEND" (exactly so) continues the chain of the thread's
//   current error information (what a callee left); any other mode starts anew, like raiseError.
// - A failed HRESULT from another component is best turned into a ComError with com::check(hr)
//   (it takes the callee's chain off the thread), so the enclosing guard appends to it.
//
// Narrow texts are ANSI (Windows-1252). Line numbers are carried as 16-bit signed values, as
// the chain has always recorded them (line 40000 is recorded as -25536).
//
// When no error message set can be created, a raise throws E_POINTER without a chain; a catch
// site then passes the caught error on unchanged (it still returns or throws its HRESULT).
// When no error object can be made, a raise still throws its HRESULT, without information.
#pragma once

#include <concepts>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "com/bstr.h"
#include "com/com_error.h"
#include "com/guid.h"
#include "kernel/error_message_set.h"
#include "kernel/format_string.h"

namespace kernel {

// Modes of raiseChainedError.
inline constexpr std::string_view kChainStart = "START";
inline constexpr std::string_view kChainAppend = "APPEND";
// The longest formatted text a record keeps.
inline constexpr std::size_t kMaxErrorText = 4095;

namespace detail {
// The text of a checked format with its arguments, cut at kMaxErrorText characters.
std::string formatErrorText(const char* format, ...);
// An argument as it passes through a C argument list (scoped enums as their number).
template <class T>
auto passed(T value) {
    if constexpr (std::is_enum_v<T>)
        return static_cast<std::underlying_type_t<T>>(value);
    else
        return value;
}
}  // namespace detail

// Adds one record (text, base name of `path`, line) to a new chain or, with mode "APPEND", to
// the chain of the thread's error information, sets the chain as the thread's error
// information and throws com::ComError(hr). The text is used as it stands.
[[noreturn]] void raiseChainedText(const char* path, int32_t line, std::string_view mode,
                                   HRESULT hr, REFIID iid, std::string_view text);

// raiseError as the routine is written out: the path and line given explicitly.
template <class... Args>
[[noreturn]] void raiseError(const char* path, int32_t line, HRESULT hr, REFIID iid,
                             FormatString<Args...> format, Args... args) {
    raiseChainedText(path, line, kChainStart, hr, iid,
                     detail::formatErrorText(format.text(), detail::passed(args)...));
}
template <class... Args>
[[noreturn]] void raiseChainedError(const char* path, int32_t line, std::string_view mode,
                                    HRESULT hr, REFIID iid, FormatString<Args...> format,
                                    Args... args) {
    raiseChainedText(path, line, mode, hr, iid,
                     detail::formatErrorText(format.text(), detail::passed(args)...));
}

// The usual forms: the file and line are where the format text is written.
template <class... Args>
[[noreturn]] void raiseError(HRESULT hr, REFIID iid, FormatString<Args...> format, Args... args) {
    raiseChainedText(format.where().file_name(), int32_t(format.where().line()), kChainStart, hr,
                     iid, detail::formatErrorText(format.text(), detail::passed(args)...));
}
template <class... Args>
[[noreturn]] void raiseChainedError(std::string_view mode, HRESULT hr, REFIID iid,
                                    FormatString<Args...> format, Args... args) {
    raiseChainedText(format.where().file_name(), int32_t(format.where().line()), mode, hr, iid,
                     detail::formatErrorText(format.text(), detail::passed(args)...));
}

// Adds the record of a catch site (method name, base name of `path`, line, the HRESULT) to the
// chain that `error` carries; when that is no chain, a first record is made from the error
// (its description, else the system's text for its code). With `rethrow` it throws a
// com::ComError with the grown chain (the thread's error information untouched); without, it
// sets the thread's error information (source: the ProgID registered for `clsid`, none for
// GUID_NULL) and returns the HRESULT.
HRESULT reportCaughtError(const com::ComError& error, const char* path, int32_t line,
                          std::string_view method, REFCLSID clsid, bool rethrow);

// The set's `xml` / its `loadXML`; a failure is thrown as com::ComError with the set's error
// information.
com::Bstr getErrorSetXml(IQzErrorMessageSet* set);
void loadErrorSetXml(IQzErrorMessageSet* set, BSTR text);

// The base name of a source path: after the last '/', else after the last '\', else whole.
std::string_view sourceBaseName(std::string_view path);

// Names a catch site: "CClass::Method" and where the guard is written.
class CatchSite {
  public:
    // NOLINTNEXTLINE: a method name converts implicitly, taking the caller's place.
    CatchSite(const char* method, std::source_location where = std::source_location::current())
        : method_(method), where_(where) {}
    const char* method() const { return method_; }
    const char* file() const { return where_.file_name(); }
    int32_t line() const { return int32_t(where_.line()); }

  private:
    const char* method_;
    std::source_location where_;
};

namespace detail {
HRESULT reportInMethod(const com::ComError* error, const CatchSite& site, REFCLSID clsid) noexcept;
[[noreturn]] void reportInRoutine(const com::ComError* error, const CatchSite& site);
}  // namespace detail

// The body of a COM interface method; see the top of this file.
template <class Body>
requires std::same_as<std::invoke_result_t<Body&>, HRESULT> HRESULT
guardMethod(const CatchSite& site, REFCLSID clsid, Body&& body)
noexcept {
    try {
        return body();
    } catch (const com::ComError& error) {
        return detail::reportInMethod(&error, site, clsid);
    } catch (...) {
        return detail::reportInMethod(nullptr, site, clsid);
    }
}

// The body of an internal routine; see the top of this file.
template <class Body>
std::invoke_result_t<Body&> guardRoutine(const CatchSite& site, Body&& body) {
    try {
        return body();
    } catch (const com::ComError& error) {
        detail::reportInRoutine(&error, site);
    } catch (...) {
        detail::reportInRoutine(nullptr, site);
    }
}

}  // namespace kernel
