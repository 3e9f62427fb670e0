// The internal communication trace thread of one open context: a device whose "ComTrace" or
// "ExpertMode" is non-zero runs it from the open to the close of the context's device. The
// thread runs while the context's internalTraceRunning flag is set and signals the context's
// traceExitEvent as it ends; the close clears the flag and gives it a second, after which a
// thread still running is abandoned to end on its own.
//
// Used by every driver family's open and close, on the API thread.
#pragma once

#include "admin/context.h"
#include "win/thread.h"

namespace kavolib::driver {

class InternalTrace {
  public:
    // "ComTrace" or "ExpertMode" of the context's device.
    static bool wanted(const KavoContext& context);

    // Creates the context's exit event; false when it cannot be made.
    bool prepare(KavoContext& context);
    // Sets the running flag and starts the thread; false when it does not start.
    bool start(KavoContext& context);
    // Ends the thread (if started) and closes the exit event. Safe when nothing was prepared.
    void end(KavoContext& context);
    bool prepared() const { return prepared_; }

  private:
    bool prepared_ = false;
    win::Thread thread_;
};

}  // namespace kavolib::driver
