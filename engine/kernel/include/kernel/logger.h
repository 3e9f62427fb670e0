// The logger (Spoorlog): the trace sink of the engine-side components.
//
// A component creates a `Logger` (CLSID_Logger, ProgID "Halvard.Logger") for itself and calls
// `LogMessage` or `LogTraceMessage` on it:
//
//   com::Ptr<IQzLog> log;
//   com::createInstance(kernel::CLSID_Logger, log);
//   log->LogMessage(text, QzMediumLevel, QzLogError | QzLogInfo, file, line, threadId);
//
// Whether anything is written, and where, is decided by settings shared by the whole process
// (one set per loaded library): Enabled (any non-zero value is on), the minimum level, the
// category mask and one target IStream. All are off/zero/none when the library is loaded, so
// every call does nothing and succeeds until a host program sets them through
// `IQzLogManager` (no component of the system does). A record is written when Enabled is on, a
// stream is set, the call's level >= the minimum level and its categories meet the mask.
//
// Each record is appended to the stream with one Write, then the stream is committed. Its text
// (ANSI, every line ending in a single LF, nothing escaped) is:
//
//   \n<msg>\n
//   \t<text>TEXT</text>\n
//   \t<thread>THREAD</thread>\n              (unsigned decimal)
//   \t<file>FILE</file>\n
//   \t<line>LINE</line>\n                    (unsigned decimal)
//   \t<dateTime>YYYY-MM-DDThh:mm:ss</dateTime>\n   (local time, base::localTime())
//   \t<level>QzLowLevel|QzMediumLevel|QzHighLevel</level>\n   (other levels print QzLowLevel)
//   \t<category>NAME</category>\n            (one per bit set in the call's categories, bit 0
//                                            first; bits 22..30 print "EmptyCategory")
//   </msg>\n
//
// Records from different Logger objects and threads never interleave (one process-wide write
// lock). A failing Write or Commit of the target stream is returned by LogMessage with the
// error chain continued under "CLogger::LogMessage"; the settings stay as they were.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "com/stream.h"

// Type library enum: the minimum level and a record's level.
enum QzLogLevels : int32_t {
    QzLowLevel = 0,
    QzMediumLevel = 1,
    QzHighLevel = 2,
};

// Type library enum: one bit per category. Bits 22..30 have no member.
enum QzLogCategories : uint32_t {
    QzLogGeneral = 0x1,
    QzLogError = 0x2,
    QzLogInfo = 0x4,
    QzLogWarning = 0x8,
    QzLogCTOR = 0x10,
    QzLogDTOR = 0x20,
    QzLogConfiguration = 0x40,
    QzLogToolDiag = 0x80,
    QzLogECMTest = 0x100,
    QzLogECMProgramming = 0x200,
    QzLogLogging = 0x400,
    QzLogReporting = 0x800,
    QzLogCalManagement = 0x1000,
    QzLogSysAdmin = 0x2000,
    QzLogECMControl = 0x4000,
    QzLogMonitor = 0x8000,
    QzLogRemoteAccess = 0x10000,
    QzLogEventNotify = 0x20000,
    QzLogHelp = 0x40000,
    QzLogSecurity = 0x80000,
    QzLogParamAdjust = 0x100000,
    QzLogStructures = 0x200000,
    QzLogTrace = 0x80000000,
};

// Dual; the default interface of Logger.
struct IQzLog : IDispatch {
    // When Enabled is off: S_OK at once. Otherwise LogMessage(signature, QzLowLevel,
    // QzLogTrace, fileName, lineNumber, thread) through this object.
    virtual HRESULT LogTraceMessage(BSTR signature, BSTR fileName, int32_t lineNumber,
                                    int32_t thread) = 0;
    // Writes one record when the settings let it pass; S_OK whether or not it wrote.
    // `categories` is a mask of QzLogCategories (bit 31 makes it negative as an int32_t).
    virtual HRESULT LogMessage(BSTR programmerText, QzLogLevels level, int32_t categories,
                               BSTR fileName, int32_t lineNumber, int32_t thread) = 0;

  protected:
    ~IQzLog() = default;
};
KAVO_DECLARE_IID(IQzLog, "BB51DF37-F07F-11D4-94B3-00062999C513");
KAVO_DISPATCH_TABLE(IQzLog, com::method<&IQzLog::LogTraceMessage>("LogTraceMessage", 0),
                    com::method<&IQzLog::LogMessage>("LogMessage", 1));

// Dual; sets the process-wide settings. A null out pointer fails with E_POINTER.
struct IQzLogManager : IDispatch {
    virtual HRESULT put_Enabled(int32_t enabled) = 0;  // any non-zero value is on
    virtual HRESULT get_Enabled(int32_t* enabled) = 0;
    // 0, 1 or 2 becomes the minimum level; any other value is ignored (still S_OK).
    virtual HRESULT put_Level(int16_t level) = 0;
    virtual HRESULT get_Level(int16_t* level) = 0;
    virtual HRESULT put_Categories(int32_t mask) = 0;
    virtual HRESULT get_Categories(int32_t* mask) = 0;
    // The target of every Logger of the process; null removes it. One reference is held.
    virtual HRESULT SetStream(IStream* newStream) = 0;

  protected:
    ~IQzLogManager() = default;
};
KAVO_DECLARE_IID(IQzLogManager, "BB51DF36-F07F-11D4-94B3-00062999C513");
KAVO_DISPATCH_TABLE(IQzLogManager, com::put<&IQzLogManager::put_Enabled>("Enabled", 0),
                    com::get<&IQzLogManager::get_Enabled>("Enabled", 0),
                    com::put<&IQzLogManager::put_Level>("Level", 1),
                    com::get<&IQzLogManager::get_Level>("Level", 1),
                    com::put<&IQzLogManager::put_Categories>("Categories", 2),
                    com::get<&IQzLogManager::get_Categories>("Categories", 2),
                    com::method<&IQzLogManager::SetStream>("SetStream", 3));

namespace kernel {

// Coclass Logger ("Halvard.Logger.1", "Halvard.Logger"; "Logger Class").
inline constexpr CLSID CLSID_Logger = com::makeGuid("1B103B23-1243-11D5-94C4-00062999C513");
// Type library QzLSpoorlog.
inline constexpr GUID LIBID_QzLSpoorlog = com::makeGuid("546C9CD2-E591-11D4-94A7-00062999C513");

}  // namespace kernel
