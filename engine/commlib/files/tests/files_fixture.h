// What the data-file tests share: a scratch folder for the files a test writes, the error
// reports the code under test makes, and library strings from test texts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "commlib/tvl_string.h"
#include "quelt/report_capture.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"
#include "tvldata/writer.h"

namespace commlib_files_test {

inline tvlString str(std::string_view text) {
    tvlString s;
    s.assign(text.data(), uint16_t(text.size()));
    return s;
}

using quelt::ReportCapture;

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
