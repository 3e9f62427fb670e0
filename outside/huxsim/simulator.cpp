// CHuxSimulator: the outside calibration simulator. Parameters it uses (names without regard
// to case): SimEcmSupported (non-zero: every module type is supported), SimProgTime (length of
// a calibration in ms, 10 steps), SimTracePath and SimTrace (a trace "HUXSIM.trc" in that
// folder), SimDialog (a Yes-No question asked half-way; No or Cancel fails the calibration).
// Every other parameter is accepted and only traced.
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "com/bstr.h"
#include "com/connection_point.h"
#include "com/module.h"
#include "com/object.h"
#include "download/cal_download.h"
#include "download/cal_download_events.h"
#include "huxsim/event_firing.h"
#include "win/install_root.h"

namespace huxsim {
namespace {

constexpr CLSID CLSID_HUXSimulator = com::makeGuid("5C1E7A42-8D3B-4F6A-B2C9-7E41D0A3F865");
constexpr int32_t kSteps = 10;
constexpr int32_t IDCANCEL = 2, IDNO = 7;
constexpr int32_t MB_YESNO = 4;

// One mutex guards all the settings. It is not recursive and trace takes it too, so each method
// copies what it needs in a short scope and releases the lock before tracing or firing events.
class CHuxSimulator : public com::Object<CHuxSimulator, ICalDownload,
                                         com::ConnectionPoints<_ICalDownloadEvents>> {
  public:
    static constexpr com::ClassInfo classInfo{CLSID_HUXSimulator, "Brenlow.HUXSimulator.1",
                                              "Brenlow.HUXSimulator", "HUXSimulator Class",
                                              "Free"};

    HRESULT IsECMSupported(VARIANT varECMType, VARIANT* pVarSupported) override {
        if (!pVarSupported) return E_POINTER;
        com::Variant type;
        // The type must convert to an unsigned number, but it only reaches the trace; the answer
        // is the same for every type.
        if (FAILED(VariantChangeType(type.out(), &varECMType, 0, VT_UI4))) return E_INVALIDARG;
        bool supported;
        {
            std::lock_guard guard(lock_);
            supported = ecmSupported_ != 0;
        }
        trace("IsECMSupported(%u) = %d\n", type.get().ulVal, supported ? 1 : 0);
        return answerSupported(supported, pVarSupported);
    }

    HRESULT SetParameter(BSTR bstrParameterName, VARIANT varParameterValue) override {
        std::string name = com::bstrToAnsi(bstrParameterName);
        com::Variant text;
        // Going through text lets numbers and strings share one path: a 32-bit 5000 and the string
        // "5000" both set 5000 ms. Text that is no number becomes 0 in atoi, so "yes" leaves
        // SimTrace off.
        if (FAILED(VariantChangeType(text.out(), &varParameterValue, 0, VT_BSTR)))
            return E_INVALIDARG;
        std::string value = com::bstrToAnsi(text.get().bstrVal);
        {
            std::lock_guard guard(lock_);
            if (is(name, "SimEcmSupported"))
                ecmSupported_ = std::atoi(value.c_str());
            else if (is(name, "SimProgTime"))
                progTimeMs_ = std::atoi(value.c_str());
            else if (is(name, "SimTracePath"))
                tracePath_ = value;
            else if (is(name, "SimTrace"))
                traceOn_ = std::atoi(value.c_str()) != 0;
            else if (is(name, "SimDialog"))
                dialog_ = value;
        }
        // Tracing after the change means that switching SimTrace on is itself traced, while
        // switching it off is not.
        trace("SetParameter(%s)\n", name.c_str());
        return S_OK;
    }

    // Runs the whole calibration on the caller's thread and returns only when it is done or
    // cancelled. Sinks see 0 percent, then 10 to 100 in steps of 10, between a start and an end
    // message.
    HRESULT CalibrateECM() override {
        int32_t progTime;
        std::string dialog;
        {
            // The run works on this snapshot, so a sink may call SetParameter from an event; a new
            // time or dialog text counts from the next run.
            std::lock_guard guard(lock_);
            // A negative time becomes 0 here, because the cast to unsigned below would turn it
            // into a very long sleep.
            progTime = progTimeMs_ > 0 ? progTimeMs_ : 0;
            dialog = dialog_;
        }
        trace("CalibrateECM(%d ms)\n", progTime);
        com::ConnectionPoint& point = connectionPoint<_ICalDownloadEvents>();
        fireMessage(point, "Simulated calibration started");
        firePercentage(point, com::Variant(int32_t(0)).get());
        for (int32_t step = 1; step <= kSteps; ++step) {
            // Integer division drops the remainder: 20000 ms gives 2000 per step, 15 ms gives 1
            // per step, and anything below 10 ms does not wait.
            base::sleepMs(uint32_t(progTime / kSteps));
            // Asked in step 5, after its wait but before its percentage, so a cancelled run has
            // reported 40 percent at most.
            if (step == kSteps / 2 && !dialog.empty()) {
                int32_t answer =
                    fireDialog(point, dialog, "HUX Simulator", com::Variant(MB_YESNO).get());
                trace("Dialog answered %d\n", answer);
                // Any other answer continues, including the 0 that comes back when no sink
                // answers.
                if (answer == IDNO || answer == IDCANCEL) {
                    fireMessage(point, "Simulated calibration cancelled");
                    return E_FAIL;
                }
            }
            firePercentage(point, com::Variant(int32_t(step * 100 / kSteps)).get());
        }
        fireMessage(point, "Simulated calibration done");
        trace("CalibrateECM done\n");
        return S_OK;
    }

    // Nothing is ever kept back.
    HRESULT GetUnrestoredParameters(BSTR* pBstrUnRestoredParameters) override {
        // A null BSTR counts as an empty string, so there is nothing for the caller to free.
        return pBstrUnRestoredParameters ? (*pBstrUnRestoredParameters = nullptr, S_OK) : E_POINTER;
    }

  protected:
    ~CHuxSimulator() = default;

  private:
    static bool is(const std::string& name, const char* expected) {
        return strcasecmp(name.c_str(), expected) == 0;
    }

    // The attribute counts the hidden this as argument 1, hence 2 for the format and 3 for the
    // first value.
    void trace(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        std::lock_guard guard(lock_);
        if (!traceOn_) return;
        std::filesystem::path folder = win::toNativePath(tracePath_.empty() ? "." : tracePath_);
        // Opening and closing the file for each line lets a changed folder apply from the next
        // line. fopen creates no folders, so with a missing one the line is dropped and the caller
        // goes on.
        std::FILE* file = std::fopen((folder / "HUXSIM.trc").c_str(), "a");
        if (!file) return;
        va_list args;
        va_start(args, format);
        std::vfprintf(file, format, args);
        va_end(args);
        std::fclose(file);
    }

    std::mutex lock_;
    int32_t ecmSupported_ = 0;
    int32_t progTimeMs_ = 20000;
    std::string tracePath_;
    bool traceOn_ = false;
    std::string dialog_;
};

}  // namespace
}  // namespace huxsim

KAVO_COM_MODULE(com::creatable<huxsim::CHuxSimulator>());
