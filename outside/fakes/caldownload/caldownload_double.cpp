// The double of the calibration download component: class CalDownload under its CLSID with
// ICalDownload and _ICalDownloadEvents, answering from the script in script.h.
#include <algorithm>
#include <cctype>

#include "caldownloaddouble/script.h"
#include "com/bstr.h"
#include "com/module.h"
#include "com/object.h"
#include "com/variant.h"
#include "download/cal_download.h"
#include "download/cal_download_events.h"
#include "huxsim/event_firing.h"
#include "win/library.h"

namespace caldownloaddouble {
namespace {

// One script serves all objects of the class and the exported function below. It is created on
// first use, which C++ makes safe between threads.
Script& script() {
    static Script s;
    return s;
}

// Keeps no state of its own: behaviour and records are in the shared script. The script's lock is
// not held while events are fired, so a handler or the test's thread can use the script in the
// meantime.
class CCalDownloadDouble : public com::Object<CCalDownloadDouble, ICalDownload,
                                              com::ConnectionPoints<_ICalDownloadEvents>> {
  public:
    static constexpr com::ClassInfo classInfo{download::CLSID_CalDownload, "Dovrel.CalDownload.1",
                                              "Dovrel.CalDownload", "CalDownload Class", "Free"};

    HRESULT IsECMSupported(VARIANT varECMType, VARIANT* pVarSupported) override {
        if (!pVarSupported) return E_POINTER;
        com::Variant type;
        // The type may arrive in whatever form converts to an unsigned number, such as the text
        // "5". One that does not convert is turned down before anything is recorded.
        if (FAILED(VariantChangeType(type.out(), &varECMType, 0, VT_UI4))) return E_INVALIDARG;
        bool supported;
        {
            std::lock_guard guard(script().lock);
            // The question is recorded whether or not the type is supported.
            script().typesAsked.push_back(type.get().ulVal);
            supported = script().supported.count(type.get().ulVal) != 0;
        }
        return huxsim::answerSupported(supported, pVarSupported);
    }

    HRESULT SetParameter(BSTR bstrParameterName, VARIANT varParameterValue) override {
        // Upper-casing makes the lookup ignore the caller's spelling, which is why the refused
        // names must be stored in upper case.
        std::string name = com::bstrToAnsi(bstrParameterName);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        com::Variant text;
        VariantChangeType(text.out(), &varParameterValue, 0, VT_BSTR);
        std::lock_guard guard(script().lock);
        // Records the type the caller passed, not the converted one: "Speed" with a VT_I4 of 5
        // becomes "SPEED=3:5". This happens before the refusal check, so refused parameters are
        // recorded too.
        script().parameters.push_back(name + "=" + std::to_string(varParameterValue.vt) + ":" +
                                      com::bstrToAnsi(text.get().bstrVal));
        auto refused = script().refused.find(name);
        return refused != script().refused.end() ? refused->second : S_OK;
    }

    // Plays the steps on the caller's thread and returns only when the last one is over. Steps and
    // result are copied first, so changes to the script during a run affect only later runs.
    HRESULT CalibrateECM() override {
        std::vector<Step> steps;
        int32_t result;
        {
            std::lock_guard guard(script().lock);
            steps = script().steps;
            result = script().result;
        }
        com::ConnectionPoint& point = connectionPoint<_ICalDownloadEvents>();
        for (const Step& step : steps) run(point, step);
        std::lock_guard guard(script().lock);
        // Counted after the last step and under the lock, so a test woken from waitForCalibrations
        // knows that no event of this run is still to come.
        ++script().calibrationsEnded;
        script().changed.notify_all();
        return result;
    }

    // Nothing is ever kept back.
    HRESULT GetUnrestoredParameters(BSTR* pBstrUnRestoredParameters) override {
        // A null BSTR counts as an empty string in COM, so the caller gets success with no text.
        return pBstrUnRestoredParameters ? (*pBstrUnRestoredParameters = nullptr, S_OK) : E_POINTER;
    }

  protected:
    ~CCalDownloadDouble() = default;

  private:
    static void run(com::ConnectionPoint& point, const Step& step) {
        using Kind = Step::Kind;
        switch (step.kind) {
            case Kind::message:
                huxsim::fireMessage(point, step.text);
                break;
            case Kind::percentage:
                huxsim::firePercentage(point, com::Variant(step.number).get());
                break;
            case Kind::textPercentage:
                huxsim::firePercentage(point, com::Variant(std::to_string(step.number)).get());
                break;
            case Kind::dialog:
            // The two kinds differ only in the variant that carries the dialog type: number 4 goes
            // out as VT_I4 4 or as the text "4".
            case Kind::textDialogType: {
                com::Variant type = step.kind == Kind::dialog
                                        ? com::Variant(step.number)
                                        : com::Variant(std::to_string(step.number));
                // Fired before the lock is taken, since the handler decides how long its answer
                // takes.
                int32_t answer = huxsim::fireDialog(point, step.text, step.caption, type.get());
                std::lock_guard guard(script().lock);
                script().answers.push_back(answer);
                script().changed.notify_all();
                break;
            }
            case Kind::loadLibrary: {
                // A library that fails to load does not stop the run; it is simply not counted.
                // One that loads is released at once.
                win::ModuleHandle library = win::loadLibrary(step.text);
                if (library != nullptr) win::freeLibrary(library);
                std::lock_guard guard(script().lock);
                script().librariesLoaded += library != nullptr ? 1 : 0;
                break;
            }
            case Kind::hold: {
                std::unique_lock guard(script().lock);
                // Each hold takes the next number and waits for as many releases: the first needs
                // one, the second two. A release given early therefore lets its hold pass at once.
                // The wait has no time limit and gives up the lock while it sleeps.
                int32_t mine = ++script().holdsReached;
                script().changed.notify_all();
                script().changed.wait(guard, [&] { return script().holdsReleased >= mine; });
                break;
            }
        }
    }
};

}  // namespace
}  // namespace caldownloaddouble

// C linkage and default visibility keep the plain name findable in the loaded library. The pointer
// refers to the static script, so the caller must not delete it or use it after the library is
// unloaded.
extern "C" __attribute__((visibility("default"))) caldownloaddouble::Script*
calDownloadDoubleScript() {
    return &caldownloaddouble::script();
}

KAVO_COM_MODULE(com::creatable<caldownloaddouble::CCalDownloadDouble>());
