// CHuxClient: the host's requests carried to the calibration download component on a worker
// thread of the client's own. One client at a time on the machine: the client holds the named
// semaphore "HUX_CLIENT_SEMAPHORE" (1, 1) for its life and creation never waits for it.
//
// Hand-over: the host's thread takes the request semaphore, stores the request under the
// shared state's lock and signals the request's event; the worker serves it, stores the result
// and gives the semaphore back. Parameters and the supported-type question wait for that;
// startCalibration returns at once and the polls then wait at most the poll interval.
// A parameter or type question while a calibration holds the worker answers 103 at once
// rather than blocking the host until the calibration ends.
//
// Ending the client never waits more than 125 ms: the worker is asked to stop and, when still
// inside the component (or still releasing it on a loaded machine), abandoned running. It
// co-owns everything it touches, answers every later dialog with the cautious button, and its
// results go nowhere. It runs the plug-in's code until it ends, so it holds the plug-in's
// library from its start (win::LibraryHold), dropped by its thread once it has left that code:
// a host that frees the plug-in while a worker runs drops only its own reference, nobody waits
// for the worker, least of all an unload under the loader's lock, and the worker's end
// unloads the plug-in when it was the last. A host that frees the plug-in without END ends the
// worker as END does, once its request is done; with the worker idle (no calibration asked
// for) the free waits up to END's 125 ms for that end, so the plug-in goes with the free. A
// dialog answer given while no dialog waits is dropped, never kept for the next dialog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "win/thread.h"

namespace frame {
class CPluginTrace;
}
namespace com {
class Variant;
}
namespace win {
class NamedSemaphore;
}

namespace hemlar {

struct HuxWorkerContext;

class CHuxClient {
  public:
    static constexpr uint32_t kStopWaitMs = 125;

    explicit CHuxClient(frame::CPluginTrace* trace);
    // Ends the worker as endWorker does; a worker still running is left to end on its own.
    virtual ~CHuxClient();
    CHuxClient(const CHuxClient&) = delete;
    CHuxClient& operator=(const CHuxClient&) = delete;

    // 0, 2 (another client holds the machine's client semaphore) or 3 (an object or the
    // worker could not be made). On non-zero the caller destroys the client at once.
    uint32_t createObject(int32_t simulation, bool dialogsToHost);

    uint32_t isSupported(uint8_t moduleType);
    uint32_t setParameter(const char* name, uint8_t value);
    uint32_t setParameter(const char* name, int16_t value);
    uint32_t setParameter(const char* name, int32_t value);
    uint32_t setParameter(const char* name, const char* value);
    uint32_t startCalibration(uint32_t pollIntervalMs);
    uint32_t getCalibrationStatus(int32_t& percentage, std::string& message);
    uint32_t getDailogInfo(std::string& message, std::string& caption, uint32_t& type);
    uint32_t setDialogEnd(int32_t answer);

    // Asks the worker to stop and waits at most 125 ms for it. A worker still running then is
    // abandoned and its handle returned (empty otherwise): its hold keeps the plug-in's code,
    // and only the plug-in's destructors at the process's exit, which run whatever the holds,
    // wait for it (win::Thread::waitForEnd).
    win::Thread endWorker();

  private:
    // A synchronous request: the value variant stored (when given), the event signalled, the
    // worker's result awaited.
    uint32_t request(const char* name, const com::Variant* value, bool typeQuestion);
    // Whether the worker was told that its host had gone: it ends after its request.
    bool workerLeaving() const;
    // Tries to take the request semaphore within the poll interval.
    bool takeWithin(uint32_t timeoutMs);
    void giveBack();
    // Whether the worker is free within the poll interval; then the last request's result.
    bool workerFree(uint32_t& result);

    std::shared_ptr<HuxWorkerContext> context_;
    std::shared_ptr<win::NamedSemaphore> clientSemaphore_;
    win::Thread worker_;
    uint32_t pollInterval_ = 0;
};

// Whether a parameter's value stays out of the traces: PASSWORD, in any case.
bool isSecretParameter(const char* name);
// A parameter's value as the traces show it: "****" for a secret parameter.
std::string shownValue(const char* name, const std::string& value);

}  // namespace hemlar
