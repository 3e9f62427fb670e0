// The script of the calibration download component's double (libcaldownloaddouble.so), for the
// cases the real component cannot be made to give: which module types it supports, which
// parameters it refuses, the events CalibrateECM fires and the result it returns. It records
// what it was asked and the answers its dialogs got.
//
// The double's one script lives in the library; a test reaches it through the exported
// function kScriptFunction, bound by name from the copy that activation loaded
// (testsupport::OutsideLibrary("CALDOWNLOADDOUBLE")). Everything is guarded by `lock`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace caldownloaddouble {

inline constexpr const char* kLibraryName = "CALDOWNLOADDOUBLE";
inline constexpr const char* kScriptFunction = "calDownloadDoubleScript";

struct Step {
    enum class Kind {
        message,         // OnMessageUpdate(text)
        percentage,      // OnPercentageUpdate(VT_I4 number)
        dialog,          // OnDisplayDialog(text, caption, VT_I4 number); the answer is recorded
        hold,            // waits until the test releases it
        textPercentage,  // OnPercentageUpdate with a VT_BSTR variant
        textDialogType,  // OnDisplayDialog with a VT_BSTR type
        loadLibrary,     // loads the library named by text and frees it, as a device's close does
    };
    Step(Kind k, std::string t = {}, std::string c = {}, int32_t n = 0)
        : kind(k), text(std::move(t)), caption(std::move(c)), number(n) {}

    Kind kind = Kind::message;
    std::string text;
    std::string caption;
    int32_t number = 0;
};

class Script {
  public:
    void reset() {
        std::lock_guard guard(lock);
        supported.clear();
        refused.clear();
        steps.clear();
        result = 0;
        parameters.clear();
        typesAsked.clear();
        answers.clear();
        holdsReached = 0;
        holdsReleased = 0;
        calibrationsEnded = 0;
        librariesLoaded = 0;
    }

    // The test's side of a hold: waits (real time, bounded) until `count` holds were reached.
    bool waitForHolds(int32_t count, std::chrono::milliseconds patience = std::chrono::seconds(30)) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, patience, [&] { return holdsReached >= count; });
    }
    void release() {
        std::lock_guard guard(lock);
        ++holdsReleased;
        changed.notify_all();
    }
    bool waitForCalibrations(int32_t count,
                             std::chrono::milliseconds patience = std::chrono::seconds(30)) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, patience, [&] { return calibrationsEnded >= count; });
    }

    std::mutex lock;
    std::condition_variable changed;
    std::set<uint32_t> supported;
    std::map<std::string, int32_t> refused;  // upper-case name -> HRESULT
    std::vector<Step> steps;
    int32_t result = 0;  // CalibrateECM's HRESULT
    // Recorded: "NAME=<vt>:<value>" per SetParameter, the module types asked, the answers.
    std::vector<std::string> parameters;
    std::vector<uint32_t> typesAsked;
    std::vector<int32_t> answers;
    int32_t holdsReached = 0;
    int32_t holdsReleased = 0;
    int32_t calibrationsEnded = 0;
    int32_t librariesLoaded = 0;  // loadLibrary steps whose library was loaded
};

using ScriptFunction = Script* (*)();

}  // namespace caldownloaddouble
