// What the data-file tests share: a scratch folder for the files a test writes, the error
// reports the code under test makes, and library strings from test texts.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commlib/tvl_string.h"
#include "quelt/quelt.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"
#include "tvldata/writer.h"

namespace commlib_files_test {

inline tvlString str(std::string_view text) {
    tvlString s;
    s.assign(text.data(), uint16_t(text.size()));
    return s;
}

// Collects the error reports while it lives.
class ReportCapture {
  public:
    ReportCapture() { queltSetCapture(&ReportCapture::take, this); }
    ~ReportCapture() { queltSetCapture(nullptr, nullptr); }
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    // The reports so far, and forgets them.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

  private:
    static void take(const char* line, void* self) {
        auto* c = static_cast<ReportCapture*>(self);
        std::lock_guard lock(c->mutex_);
        c->lines_.emplace_back(line);
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A fresh folder for each test, removed with its files.
class FilesTest : public ::testing::Test {
  protected:
    // Writes the file and answers its path.
    std::string put(const std::string& name, const std::string& bytes) {
        const auto path = dir_ / name;
        testsupport::writeFile(path, bytes);
        return path.string();
    }

    testsupport::TempFolder dir_{"commlib-files"};
    ReportCapture reports_;
};

}  // namespace commlib_files_test
