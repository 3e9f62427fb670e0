// Switches the process's logger ("Halvard.Logger") on, at every level and category, into a
// memory stream for the life of the object; text() gives what was logged meanwhile. Tests of
// components check their log records with it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "com/activation.h"
#include "com/stream.h"
#include "kernel/logger.h"

namespace kernel::testsupport {

class LogCapture {
  public:
    LogCapture() {
        manager_ = com::create<IQzLogManager>("Halvard.Logger");
        EXPECT_EQ(manager_->SetStream(stream_), S_OK);
        EXPECT_EQ(manager_->put_Level(0), S_OK);
        EXPECT_EQ(manager_->put_Categories(-1), S_OK);
        EXPECT_EQ(manager_->put_Enabled(1), S_OK);
    }
    ~LogCapture() {
        manager_->put_Enabled(0);
        manager_->SetStream(nullptr);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() {
        STATSTG stat{};
        EXPECT_EQ(stream_->Stat(&stat, STATFLAG_NONAME), S_OK);
        std::string out(std::size_t(stat.cbSize.QuadPart), '\0');
        LARGE_INTEGER start{};
        EXPECT_EQ(stream_->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
        uint32_t read = 0;
        EXPECT_EQ(stream_->Read(out.data(), uint32_t(out.size()), &read), S_OK);
        out.resize(read);
        return out;
    }

  private:
    com::Ptr<IQzLogManager> manager_;
    com::Ptr<IStream> stream_ = com::makeMemoryStream();
};

}  // namespace kernel::testsupport
