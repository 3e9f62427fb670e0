// The kernel services of module detection: how each of its objects logs, raises and posts.
//
// Contract
// - Every CKernelServices of the process shares one logger ("Halvard.Logger") and one message
//   manager ("Halvard.MsgManager", kept as IQzMsgFactory in the global interface table). The
//   first live object creates them, the last one's destruction releases them; both steps run
//   under one process-wide lock, so threads that build and drop objects at once never see a
//   half-made or half-released pair. A failing creation is thrown as com::ComError with its
//   HRESULT and the object is not built.
// - LogAndRaise / LogAndAppend format their text once, printf-style, cut at 1023 characters;
//   log it (high level, error category, file, line, thread) and raise it (a new chain, or one
//   appended to the thread's chain) as data: a caught text full of '%' is never a format.
//   They never return.
// - PostProgress / PostDiagnostic post under originator MSG_ORIG_SCRYDEN (20) and the owner's
//   group (-1 until set); the manager is fetched from the global interface table for each post
//   so any thread may post. A diagnostic message is made asynchronous (never waits for
//   delivery). A failing call is thrown as com::ComError.
// - AssignMessageGroup is the base of every object that owns services: it builds them and
//   passes the group on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "com/guid.h"
#include "com/hresult.h"
#include "com/ptr.h"
#include "kernel/error_report.h"
#include "kernel/format_string.h"
#include "kernel/msg.h"
#include "kernel/msg_params.h"

struct IQzLog;

namespace detection {

class CKernelServices;

class AssignMessageGroup {
  public:
    AssignMessageGroup();
    virtual ~AssignMessageGroup();
    AssignMessageGroup(const AssignMessageGroup&) = delete;
    AssignMessageGroup& operator=(const AssignMessageGroup&) = delete;

    virtual void SetMessageGroup(int32_t group);
    int32_t GetMessageGroup() const { return group_.load(std::memory_order_relaxed); }
    CKernelServices& services() const { return *services_; }

  protected:
    // For CKernelServices itself, which owns no services of its own.
    struct NoServices {};
    explicit AssignMessageGroup(NoServices) {}

  private:
    std::unique_ptr<CKernelServices> services_;
    std::atomic<int32_t> group_{-1};
};

class CKernelServices : public AssignMessageGroup {
  public:
    static constexpr std::size_t kMaxText = 1023;

    CKernelServices();
    ~CKernelServices() override;

    template <class... Args>
    [[noreturn]] void LogAndRaise(const char* file, int32_t line, HRESULT hr, REFIID iid,
                                  kernel::FormatString<Args...> format, Args... args) {
        logAndRaiseText(file, line, "START", hr, iid, formatted(format, args...));
    }
    template <class... Args>
    [[noreturn]] void LogAndAppend(const char* file, int32_t line, std::string_view mode,
                                   HRESULT hr, REFIID iid, kernel::FormatString<Args...> format,
                                   Args... args) {
        logAndRaiseText(file, line, mode, hr, iid, formatted(format, args...));
    }
    // The same with a whole text (a table text, a caught description): used as it stands.
    [[noreturn]] void LogAndRaiseText(const char* file, int32_t line, HRESULT hr, REFIID iid,
                                      std::string_view text) {
        logAndRaiseText(file, line, "START", hr, iid, cut(text));
    }
    [[noreturn]] void LogAndAppendText(const char* file, int32_t line, std::string_view mode,
                                       HRESULT hr, REFIID iid, std::string_view text) {
        logAndRaiseText(file, line, mode, hr, iid, cut(text));
    }

    // `parameters` may be null.
    void PostProgress(int32_t number, std::string_view text, IQzMsgParams* parameters,
                      MsgProgressTypeEnum type);
    void PostDiagnostic(int32_t number, MsgRequestTypeEnum requestType, std::string_view text,
                        std::string_view signature, MsgSeverityTypeEnum severity,
                        IQzMsgParams* parameters, const char* file, int32_t line);

    // The shared logger (null only when no services object lives).
    static com::Ptr<IQzLog> logger();
    // A record on the shared logger at high level, error category; failures are ignored.
    static void LogError(std::string_view text, const char* file, int32_t line);
    // One trace record (LogTraceMessage) on the shared logger; failures are ignored.
    static void Trace(std::string_view signature, const char* file, int32_t line);

  private:
    template <class... Args>
    static std::string formatted(kernel::FormatString<Args...> format, Args... args) {
        return cut(kernel::detail::formatErrorText(format.text(), kernel::detail::passed(args)...));
    }
    static std::string cut(std::string_view text) {
        return std::string(text.substr(0, kMaxText));
    }
    [[noreturn]] void logAndRaiseText(const char* file, int32_t line, std::string_view mode,
                                      HRESULT hr, REFIID iid, const std::string& text);
};

// A new parameter collection ("Halvard.MsgParams") holding lDeviceAddress = address (VT_I4).
com::Ptr<IQzMsgParams> deviceAddressParameters(int32_t address);

}  // namespace detection

// Raises with the file and line of the raise site.
#define DETECTION_RAISE(services, hr, iid, ...) \
    (services).LogAndRaise(__FILE__, __LINE__, hr, iid, __VA_ARGS__)
