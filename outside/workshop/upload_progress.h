// What the transfer engine reports of an upload while it reads the module, as the process's
// message manager ("Halvard.MsgManager") delivers it: a receiver advised on the manager for the
// life of an UploadProgressWatch takes the engine's progress messages of one message group and
// hands on those of the reading (a block begins, bytes read so far) as UploadProgress.
//
// The manager delivers progress messages on the receiver's own thread after the poster has
// gone on: `onProgress` runs on that thread, one message at a time, and never once the watch's
// destructor has begun, so what it touches may go right after the watch. The engine posts the
// closing message of a successful upload before ExecuteUpload returns; waitForEnd waits for it,
// so that every message before it has been handed on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "com/ptr.h"
#include "workshop/calibration_upload.h"

struct IConnectionPoint;

namespace workshop {

class UploadProgressWatch {
  public:
    // Throws std::runtime_error when the manager cannot be reached or refuses the receiver.
    UploadProgressWatch(int32_t group, std::function<void(const UploadProgress&)> onProgress);
    ~UploadProgressWatch();
    UploadProgressWatch(const UploadProgressWatch&) = delete;
    UploadProgressWatch& operator=(const UploadProgressWatch&) = delete;

    // Returns when the engine's closing message has arrived, or after `patience` (a manager
    // that could not start the receiver's thread delivers nothing).
    void waitForEnd(std::chrono::milliseconds patience);

  private:
    class Sink;

    com::Ptr<Sink> sink_;
    com::Ptr<IConnectionPoint> point_;
    uint32_t cookie_ = 0;
};

}  // namespace workshop
