#include "progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace {

constexpr int32_t kBarWidth = 24;
constexpr size_t kTextWidth = 32;
constexpr uint64_t kLeastPaceMs = 1000;
constexpr std::string_view kEllipsis = "...";

std::string duration(uint64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u", unsigned(seconds / 60), unsigned(seconds % 60));
    return text;
}

// `text` in the bar's text column: a longer one cut after its last word that fits, "..." marking
// the cut.
std::string fitted(std::string text) {
    if (text.size() > kTextWidth) {
        const size_t blank = text.rfind(' ', kTextWidth - kEllipsis.size());
        text.resize(blank == std::string::npos ? kTextWidth - kEllipsis.size() : blank);
        text += kEllipsis;
    }
    text.resize(kTextWidth, ' ');
    return text;
}

// The line drawn for `percent` of `totalBytes` after `elapsed`.
std::string line(std::string text, int32_t percent, uint64_t totalBytes,
                 std::chrono::milliseconds elapsed) {
    percent = std::clamp(percent, 0, 100);
    const int32_t filled = percent * kBarWidth / 100;
    const std::string bar = "[" + std::string(size_t(filled), '#') +
                            std::string(size_t(kBarWidth - filled), '.') + "]";
    // A pace needs some time behind it: a phase's first second shows none.
    const uint64_t ms = uint64_t(std::max<int64_t>(elapsed.count(), 0));
    std::string perSecond = "-", left = "--:--";
    if (ms >= kLeastPaceMs && percent > 0) {
        perSecond = std::to_string(totalBytes * uint64_t(percent) / 100 * 1000 / ms);
        left = duration(ms * uint64_t(100 - percent) / uint64_t(percent) / 1000);
    }
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, " %3d%%  %6s B/s  %s left", int(percent),
                  perSecond.c_str(), left.c_str());
    return fitted(std::move(text)) + " " + bar + numbers;
}

}  // namespace

ProgressBar::ProgressBar(uint64_t totalBytes, std::FILE* out)
    : totalBytes_(totalBytes), out_(out), terminal_(::isatty(::fileno(out)) == 1) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::message(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    percent_ = 0;
    start_ = std::chrono::steady_clock::now();
    draw();
}

void ProgressBar::percentage(int32_t percent) {
    if (percent == percent_) return;
    if (percent < percent_) start_ = std::chrono::steady_clock::now();
    percent_ = percent;
    draw();
}

void ProgressBar::count(const std::string& text, uint64_t done, uint64_t total) {
    totalBytes_ = total;
    const auto percent = total == 0 ? 0 : int32_t(std::min(done, total) * 100 / total);
    if (text == text_ && percent == percent_) return;
    if (text_.empty() || percent < percent_) start_ = std::chrono::steady_clock::now();
    text_ = text;
    percent_ = percent;
    draw();
}

void ProgressBar::draw() {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start_);
    const std::string shown = line(text_, percent_, totalBytes_, elapsed);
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
    if (open_) std::fputc('\n', out_);
    open_ = false;
}
