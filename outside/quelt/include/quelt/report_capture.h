// quelt::ReportCapture: collects the error reports while it lives, for tests that check what
// the code under test reported. Reports may arrive from any thread; only one capture can be
// installed at a time, and the last one made wins until it is destroyed.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "quelt/quelt.h"

namespace quelt {

class ReportCapture {
  public:
    ReportCapture() { queltSetCapture(&ReportCapture::add, this); }
    ~ReportCapture() { queltSetCapture(nullptr, nullptr); }
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    // The reports so far, each without its line end, and forgets them.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

  private:
    static void add(const char* line, void* self) {
        auto* c = static_cast<ReportCapture*>(self);
        std::lock_guard lock(c->mutex_);
        c->lines_.emplace_back(line);
    }

    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace quelt
