#include "progress_bar.h"

#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kTickPeriod{250};
// Off a terminal, a wait's line is written again only every so many seconds.
constexpr uint64_t kLogWaitEverySeconds = 5;

}  // namespace

ProgressBar::ProgressBar(std::FILE* out)
    : out_(out),
      terminal_(::isatty(::fileno(out)) == 1),
      ticker_([this] { tickEverySecond(); }) {}

ProgressBar::~ProgressBar() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    stop_.notify_all();
    ticker_.join();
    finish();
}

uint64_t ProgressBar::nowMs() const {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start_)
                        .count());
}

void ProgressBar::countBytesUnder(const std::string& text, uint64_t bytes) {
    std::lock_guard lock(lock_);
    display_.countBytesUnder(text, bytes);
}

void ProgressBar::message(const std::string& text) {
    std::lock_guard lock(lock_);
    draw(display_.message(text, nowMs()));
}

void ProgressBar::percentage(int32_t percent) {
    std::lock_guard lock(lock_);
    draw(display_.percentage(percent, nowMs()));
}

void ProgressBar::count(const std::string& text, uint64_t done, uint64_t total) {
    std::lock_guard lock(lock_);
    draw(display_.count(text, done, total, nowMs()));
}

void ProgressBar::tickEverySecond() {
    std::unique_lock lock(lock_);
    while (!stop_.wait_for(lock, kTickPeriod, [&] { return stopping_; })) {
        const uint64_t now = nowMs();
        const std::string shown = display_.tick(now);
        if (shown.empty()) continue;
        // A log gets a wait's first line, then one every few seconds of it, and no pace
        // worked out again between two movements.
        const uint64_t waited = display_.waitingSeconds(now);
        if (terminal_ || (waited > 0 && (!display_.onlySecondsChanged() ||
                                         waited % kLogWaitEverySeconds == 0)))
            draw(shown);
    }
}

void ProgressBar::draw(const std::string& shown) {
    if (shown.empty()) return;
    if (terminal_) {
        // Redrawn in place, the rest of the terminal's line cleared.
        std::fprintf(out_, "\r  %s\033[K", shown.c_str());
        open_ = true;
    } else {
        std::fprintf(out_, "  %s\n", shown.c_str());
    }
    std::fflush(out_);
}

void ProgressBar::finish() {
    std::lock_guard lock(lock_);
    if (open_) std::fputc('\n', out_);
    open_ = false;
}
