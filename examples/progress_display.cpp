#include "progress_display.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <utility>

namespace {

constexpr int32_t kBarWidth = 24;
constexpr size_t kTextWidth = 32;
// A pace needs some movement behind it: a phase shows none in its first second, unless a
// tenth of its bytes moved sooner (the bytes of a fast link move well within a second, and
// the pace over a tenth of them is already their own).
constexpr uint64_t kLeastPaceMs = 1000;
constexpr uint64_t kLeastPaceShare = 10;
// Nothing moving for this long is a wait, and the line says so.
constexpr uint64_t kStillMs = 2000;
constexpr std::string_view kEllipsis = "...";

std::string duration(uint64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u", unsigned(seconds / 60), unsigned(seconds % 60));
    return text;
}

// `text` in the line's text column: a longer one cut after its last word that fits, "..."
// marking the cut.
std::string fitted(std::string text) {
    if (text.size() > kTextWidth) {
        const size_t blank = text.rfind(' ', kTextWidth - kEllipsis.size());
        text.resize(blank == std::string::npos ? kTextWidth - kEllipsis.size() : blank);
        text += kEllipsis;
    }
    text.resize(kTextWidth, ' ');
    return text;
}

std::string bar(int32_t percent) {
    const int32_t filled = percent * kBarWidth / 100;
    char numbers[16];
    std::snprintf(numbers, sizeof numbers, " %3d%%", int(percent));
    return "[" + std::string(size_t(filled), '#') + std::string(size_t(kBarWidth - filled), '.') +
           "]" + numbers;
}

}  // namespace

void ProgressDisplay::countBytesUnder(const std::string& text, uint64_t bytes) {
    bytesText_ = text;
    bytesUnderText_ = bytes;
}

void ProgressDisplay::startPhase(const std::string& text, uint64_t atMs) {
    text_ = text;
    percent_ = 0;
    bytesDone_ = 0;
    phaseBytes_ = !bytesText_.empty() && text == bytesText_ ? bytesUnderText_ : 0;
    startMs_ = movedMs_ = atMs;
    started_ = true;
}

std::string ProgressDisplay::message(const std::string& text, uint64_t atMs) {
    if (started_ && text == text_) return {};
    startPhase(text, atMs);
    return changed(atMs);
}

std::string ProgressDisplay::percentage(int32_t percent, uint64_t atMs) {
    if (!started_) startPhase({}, atMs);
    percent = std::clamp(percent, 0, 100);
    if (percent <= percent_) return tick(atMs);  // the bar stays where it got to
    percent_ = percent;
    if (countsBytes()) bytesDone_ = phaseBytes_ * uint64_t(percent) / 100;
    movedMs_ = atMs;
    return changed(atMs);
}

std::string ProgressDisplay::count(const std::string& text, uint64_t done, uint64_t total,
                                   uint64_t atMs) {
    done = std::min(done, total);
    if (!started_ || done < bytesDone_ || total != phaseBytes_) startPhase(text, atMs);
    text_ = text;
    phaseBytes_ = total;
    if (done > bytesDone_) movedMs_ = atMs;
    bytesDone_ = done;
    percent_ = total == 0 ? 0 : int32_t(done * 100 / total);
    return changed(atMs);
}

std::string ProgressDisplay::tick(uint64_t atMs) {
    if (!started_) return {};
    return changed(atMs);
}

std::string ProgressDisplay::line(uint64_t atMs) const {
    const std::string head = fitted(text_) + " " + bar(percent_);
    if (const uint64_t waited = waitingSeconds(atMs)) return head + "  waiting " + duration(waited);
    // The pace is the bytes' over the time they took to move: a pause after the last movement
    // lowers no pace, it shows as a wait once it lasts.
    const uint64_t elapsed = movedMs_ > startMs_ ? movedMs_ - startMs_ : 0;
    const bool paced =
        elapsed >= kLeastPaceMs || (elapsed > 0 && bytesDone_ * kLeastPaceShare >= phaseBytes_);
    if (!countsBytes() || bytesDone_ == 0 || !paced) return head;
    const uint64_t perSecond = bytesDone_ * 1000 / elapsed;
    const uint64_t left = perSecond == 0 ? 0 : (phaseBytes_ - bytesDone_) / perSecond;
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "  %6" PRIu64 " B/s  %s left", perSecond,
                  duration(left).c_str());
    return head + numbers;
}

uint64_t ProgressDisplay::waitingSeconds(uint64_t atMs) const {
    const uint64_t still = started_ && atMs > movedMs_ ? atMs - movedMs_ : 0;
    return still >= kStillMs ? still / 1000 : 0;
}

std::string ProgressDisplay::changed(uint64_t atMs) {
    std::string shown = line(atMs);
    if (shown == last_) return {};
    // The line without the digits of its seconds tells a counting wait from a movement.
    std::string frame = shown;
    const size_t waiting = frame.find("  waiting ");
    if (waiting != std::string::npos) frame.resize(waiting + 10);
    onlySeconds_ = frame == lastFrame_;
    lastFrame_ = std::move(frame);
    last_ = shown;
    return shown;
}
