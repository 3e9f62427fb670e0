// A progress bar for a long step of a terminal program, fed by the percentages and messages a
// component reports, or by its count of bytes: the phase's message, a bar, the percent done, the bytes per second so far
// and the time left at that pace. A component counts each phase of its work from 0 % again:
// a new message or a percentage that went back starts a new phase, and the pace is the
// phase's. On a terminal one line is redrawn in place ('\r'); otherwise each change is a line
// of its own, so that a log stays readable.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

class ProgressBar {
  public:
    // `totalBytes`: what a phase moves, for its pace; `out` a terminal or not.
    ProgressBar(uint64_t totalBytes, std::FILE* out);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void message(const std::string& text);
    void percentage(int32_t percent);
    // For a step the component counts in bytes and names part by part as it goes (the block it
    // reads): `done` of `total` bytes, under `text`. A new text goes on with the phase; a count
    // that went back starts a new one.
    void count(const std::string& text, uint64_t done, uint64_t total);
    // Ends the line the bar is drawn on, for other output below it.
    void finish();

  private:
    void draw();

    uint64_t totalBytes_;
    std::FILE* out_;
    bool terminal_;
    bool open_ = false;  // a redrawn line is on the screen
    std::string text_;
    int32_t percent_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
