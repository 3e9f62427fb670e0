// CLogger: the Logger coclass. Its methods read and set the process-wide settings
// (log_settings.h) and write records (log_record.h) to the target stream.
#include "kernel/logger.h"

#include "com/error_info.h"
#include "com/module.h"
#include "com/object.h"
#include "kernel/error_report.h"
#include "log_record.h"
#include "log_settings.h"

namespace spoorlog {
namespace {

using kernel::CLSID_Logger;

constexpr char kEmptyOutPointer[] = "The pointer supplied for the return value was empty.";

// Holds no state of its own: all objects of this class work on the one LogSettings of the process,
// so a level or stream set through one of them applies to records logged through another. That is
// also why the methods need no lock of their own beyond those in LogSettings.
class CLogger : public com::Object<CLogger, IQzLog, IQzLogManager,
                                   com::SupportErrorInfo<IQzLog, IQzLogManager>> {
  public:
    static constexpr com::ClassInfo classInfo{CLSID_Logger,     "Halvard.Logger.1",
                                              "Halvard.Logger", "Logger Class",
                                              "Both",           kernel::LIBID_QzLSpoorlog};

    // IQzLog
    HRESULT LogTraceMessage(BSTR signature, BSTR fileName, int32_t lineNumber,
                            int32_t thread) override {
        // Tested ahead of the guard, so a call while logging is off costs one atomic read and
        // looks at none of its arguments. LogMessage tests again, so logging switched off in
        // between just drops the record.
        if (settings().enabled() == 0) return S_OK;
        return kernel::guardMethod("CLogger::LogTraceMessage", CLSID_Logger, [&] {
            // A trace record is an ordinary record with the low level and the trace category. It
            // therefore passes the same filter: a minimum level above QzLowLevel, or a mask
            // without the trace bit, drops it.
            return static_cast<IQzLog*>(this)->LogMessage(
                signature, QzLowLevel, int32_t(QzLogTrace), fileName, lineNumber, thread);
        });
    }

    HRESULT LogMessage(BSTR programmerText, QzLogLevels level, int32_t categories, BSTR fileName,
                       int32_t lineNumber, int32_t thread) override {
        if (settings().enabled() == 0) return S_OK;
        return kernel::guardMethod("CLogger::LogMessage", CLSID_Logger, [&] {
            // The pointer returned is a reference of this call's own. If another thread replaces
            // the stream from here on, this record still goes to the old one, which stays alive
            // until the call ends.
            com::Ptr<IStream> target = settings().targetFor(int32_t(level), categories);
            if (!target) return S_OK;
            // Formed before the write lock is taken, so converting long texts does not hold up
            // other threads. Two threads may thus write their records in the opposite order to
            // their time stamps.
            const std::string record = formXmlMessageBlock(
                {com::bstrView(programmerText), int32_t(level), uint32_t(categories),
                 com::bstrView(fileName), uint32_t(lineNumber), uint32_t(thread)});
            // Covers Write and Commit together; the guard object gives the lock back on the
            // failure paths as well.
            std::lock_guard write(settings().writeLock());
            uint32_t written = 0;
            com::check(target->Write(record.data(), uint32_t(record.size()), &written));
            com::check(target->Commit(STGC_DEFAULT));
            return S_OK;
        });
    }

    // IQzLogManager
    HRESULT put_Enabled(int32_t enabled) override {
        return kernel::guardMethod("CLogger::put_Enabled", CLSID_Logger, [&] {
            // The number is kept as given: 5 switches logging on, since just 0 counts as off, and
            // get_Enabled then answers 5.
            settings().setEnabled(enabled);
            return S_OK;
        });
    }
    HRESULT get_Enabled(int32_t* enabled) override {
        return kernel::guardMethod("CLogger::get_Enabled", CLSID_Logger, [&] {
            // The getter of the manager names the log interface in its error, as it always did.
            if (!enabled) kernel::raiseError(E_POINTER, iidOf<IQzLog>(), kEmptyOutPointer);
            *enabled = settings().enabled();
            return S_OK;
        });
    }
    HRESULT put_Level(int16_t level) override {
        return kernel::guardMethod("CLogger::put_Level", CLSID_Logger, [&] {
            // A level outside the range leaves the earlier minimum in force, and the caller still
            // gets S_OK.
            if (level >= QzLowLevel && level <= QzHighLevel) settings().setMinimumLevel(level);
            return S_OK;
        });
    }
    HRESULT get_Level(int16_t* level) override {
        return kernel::guardMethod("CLogger::get_Level", CLSID_Logger, [&] {
            // The next line writes through the pointer, so this relies on `raiseError` not
            // returning. The narrowing there loses nothing, because put_Level takes the minimum as
            // an int16_t in the first place.
            if (!level) kernel::raiseError(E_POINTER, iidOf<IQzLogManager>(), kEmptyOutPointer);
            *level = int16_t(settings().minimumLevel());
            return S_OK;
        });
    }
    HRESULT put_Categories(int32_t mask) override {
        return kernel::guardMethod("CLogger::put_Categories", CLSID_Logger, [&] {
            // A record passes when it shares at least one bit with the mask: mask 6 lets
            // categories 3 through (6 & 3 is 2) but not categories 1. Mask 0 refuses all records.
            settings().setCategoryMask(mask);
            return S_OK;
        });
    }
    HRESULT get_Categories(int32_t* mask) override {
        return kernel::guardMethod("CLogger::get_Categories", CLSID_Logger, [&] {
            if (!mask) kernel::raiseError(E_POINTER, iidOf<IQzLogManager>(), kEmptyOutPointer);
            *mask = settings().categoryMask();
            return S_OK;
        });
    }
    HRESULT SetStream(IStream* newStream) override {
        return kernel::guardMethod("CLogger::SetStream", CLSID_Logger, [&] {
            // Null takes the target away, after which the filter refuses each record. A write
            // already under way on another thread finishes on the stream it holds.
            settings().setStream(newStream);
            return S_OK;
        });
    }

  protected:
    ~CLogger() = default;

  private:
    static LogSettings& settings() { return LogSettings::process(); }

    // The record at the current local time; a failure goes on to the caller with one more
    // record on its chain.
    static std::string formXmlMessageBlock(const RecordFields& fields) {
        return kernel::guardRoutine("CLogger::FormXMLMessageBlock",
                                    [&] { return formRecord(fields, base::localTime()); });
    }
};

}  // namespace
}  // namespace spoorlog

KAVO_COM_MODULE(com::creatable<spoorlog::CLogger>());
