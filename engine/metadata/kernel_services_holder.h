// CKernelServicesHolder: the kernel services every object of the metadata component carries
// (the component, each record, and the data provider for each message it posts).
//
// Contract
// - Construction creates a Logger of the holder's own ("Halvard.Logger") and takes the message
//   factory of the process's message manager ("Halvard.MsgManager"); when either cannot be had
//   it throws com::ComError with that HRESULT (and the IID of IQzLog or IQzMsgFactory as its
//   GUID). Destruction releases the logger first, then the message factory.
// - The message group is -1 until the owner sets it; the holder only puts it on messages.
// - RaiseError formats its text once, printf-style, cut at 1023 characters; logs it (level 2,
//   category 2, the file, the line as a signed 16-bit number, the calling thread) and raises it
//   as a new error chain (kernel::raiseChainedText: the text is data, never a format again).
//   It never returns.
// - PostProgress / PostDiagnostic post under originator MSG_ORIG_METADATA (24) and the holder's
//   group; a progress message keeps the manager's default (asynchronous), a diagnostic message
//   is set asynchronous (Synchronous 0). Any failing call is thrown as com::ComError.
// - No lock: two threads may use one holder at once (the Logger and the manager allow it); a
//   group set while another thread posts reaches that post or the next one.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "com/class_factory.h"
#include "com/guid.h"
#include "com/hresult.h"
#include "com/ptr.h"
#include "kernel/format_string.h"
#include "kernel/logger.h"
#include "kernel/msg_manager.h"

namespace metadata {

// The class objects of the two services, looked up on first use and kept, for a run of holders
// made one after another (a database load makes one per product): each holder still gets new
// objects of its own, without a registry look-up each. A failed look-up is not kept, so the
// next holder looks again. Not for use on two threads at once.
class CKernelServiceClasses {
  public:
    com::Ptr<IQzLog> newLogger();
    com::Ptr<IQzMsgFactory> newMessageFactory();

  private:
    com::Ptr<IClassFactory> logger_;
    com::Ptr<IClassFactory> manager_;
};

class CKernelServicesHolder {
  public:
    // The longest text RaiseError keeps.
    static constexpr std::size_t kMaxRaisedText = 1023;

    CKernelServicesHolder();
    // The same services made through `classes` (the look-ups of a holder of its own when null).
    explicit CKernelServicesHolder(CKernelServiceClasses* classes);
    ~CKernelServicesHolder();
    CKernelServicesHolder(const CKernelServicesHolder&) = delete;
    CKernelServicesHolder& operator=(const CKernelServicesHolder&) = delete;

    int32_t group() const { return group_.load(std::memory_order_relaxed); }
    void setGroup(int32_t group) { group_.store(group, std::memory_order_relaxed); }
    IQzLog* logger() const { return logger_.get(); }

    template <class... Args>
    [[noreturn]] void RaiseError(const char* file, int32_t line, HRESULT hr, REFIID iid,
                                 kernel::FormatString<Args...> format, Args... args) {
        raiseText(file, line, hr, iid, formatCut(format.text(), passed(args)...));
    }
    // The file and line are where the format text is written.
    template <class... Args>
    [[noreturn]] void RaiseError(HRESULT hr, REFIID iid, kernel::FormatString<Args...> format,
                                 Args... args) {
        raiseText(format.where().file_name(), int32_t(format.where().line()), hr, iid,
                  formatCut(format.text(), passed(args)...));
    }

    // One trace record through the logger (LogTraceMessage: the text, the file, the line and
    // the calling thread); a failing call is thrown.
    void LogTrace(const char* text, const char* file, int32_t line);

    void PostProgress(int32_t identifier, std::string_view text, MsgProgressTypeEnum progressType);
    // `parameters` may be null.
    void PostDiagnostic(int32_t identifier, MsgRequestTypeEnum requestType, std::string_view text,
                        std::string_view functionSignature, MsgSeverityTypeEnum severity,
                        IQzMsgParams* parameters, const char* file, int32_t line);

  private:
    template <class T>
    static auto passed(T value) {
        if constexpr (std::is_enum_v<T>)
            return static_cast<std::underlying_type_t<T>>(value);
        else
            return value;
    }
    static std::string formatCut(const char* format, ...);
    [[noreturn]] void raiseText(const char* file, int32_t line, HRESULT hr, REFIID iid,
                                const std::string& text);
    com::Ptr<IQzMsgManager> manager() const;

    // Released in the reverse order: the logger first.
    com::Ptr<IQzMsgFactory> factory_;
    com::Ptr<IQzLog> logger_;
    std::atomic<int32_t> group_{-1};
};

}  // namespace metadata
