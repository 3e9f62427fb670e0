// A progress display for a long step of a terminal program (progress_display.h says what its
// line shows), fed by the percentages and messages a component reports, or by its count of
// bytes, from any thread. While the step runs a ticker redraws the line each second, so a wait
// shows its seconds counting. On a terminal one line is redrawn in place ('\r'); otherwise each
// change is a line of its own, a wait's only every few seconds, so that a log stays readable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "progress_display.h"

class ProgressBar {
  public:
    // `out` a terminal or not.
    explicit ProgressBar(std::FILE* out);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // The percentages shown under message `text` count `bytes` bytes moving.
    void countBytesUnder(const std::string& text, uint64_t bytes);
    void message(const std::string& text);
    void percentage(int32_t percent);
    void count(const std::string& text, uint64_t done, uint64_t total);
    // Ends the line the bar is drawn on, for other output below it.
    void finish();

  private:
    uint64_t nowMs() const;
    void draw(const std::string& shown);  // under lock_
    void tickEverySecond();

    std::FILE* out_;
    bool terminal_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::mutex lock_;
    std::condition_variable stop_;
    bool stopping_ = false;
    bool open_ = false;  // a redrawn line is on the screen
    ProgressDisplay display_;
    std::thread ticker_;
};
