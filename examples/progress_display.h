// The line a terminal program shows for a long step, worked out from the events a component
// reports, each stamped with the time it came (milliseconds on any steady clock): the phase's
// name (the component's message), a bar, the percent done and, at the end of the line, what is
// moving. Where bytes move (the phase whose percentages count a known number of bytes, or a
// count of bytes) the end shows their pace and the time left at that pace, both over the bytes
// of that phase and the time they took, once a second of it or a tenth of its bytes is behind
// them; where nothing has moved for a while it shows "waiting" with the seconds since
// the last movement, counting while the component waits (for a module to restart, for its
// status). A new message starts a new phase; within a phase the bar never goes back.
//
// Pure: it keeps no clock and writes nothing, so a recorded sequence of events gives the same
// lines every time. ProgressBar draws them.
#pragma once

#include <cstdint>
#include <string>

class ProgressDisplay {
  public:
    // The percentages shown under message `text` count `bytes` bytes moving.
    void countBytesUnder(const std::string& text, uint64_t bytes);

    // Each returns the line after the event, or an empty text when it did not change.
    std::string message(const std::string& text, uint64_t atMs);
    std::string percentage(int32_t percent, uint64_t atMs);
    // For a step counted in bytes and named part by part as it goes (the block it reads):
    // `done` of `total` bytes, under `text`. A new text goes on with the phase; a count that
    // went back starts a new one.
    std::string count(const std::string& text, uint64_t done, uint64_t total, uint64_t atMs);
    // Time passing without an event: the waiting seconds count.
    std::string tick(uint64_t atMs);

    // The line as it stands at `atMs`.
    std::string line(uint64_t atMs) const;
    // The seconds nothing has moved, once that is a wait; else 0.
    uint64_t waitingSeconds(uint64_t atMs) const;
    // Whether the last line returned differs from the one before only in its seconds.
    bool onlySecondsChanged() const { return onlySeconds_; }

  private:
    std::string changed(uint64_t atMs);
    void startPhase(const std::string& text, uint64_t atMs);
    bool countsBytes() const { return phaseBytes_ > 0; }

    std::string bytesText_;      // the message whose percentages count bytes
    uint64_t bytesUnderText_ = 0;

    std::string text_;
    int32_t percent_ = 0;
    uint64_t phaseBytes_ = 0;  // 0: the phase moves no bytes that are known
    uint64_t bytesDone_ = 0;
    uint64_t startMs_ = 0;
    uint64_t movedMs_ = 0;  // the bar's last movement, or the phase's start
    bool started_ = false;

    std::string last_;
    std::string lastFrame_;  // the last line without its seconds
    bool onlySeconds_ = false;
};
