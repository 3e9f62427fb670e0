// What the detection tests share: the build tree's registry store (where the build registered
// the metadata component, collections, the message services, the logger, Gaffel and the XML
// classes) and the failures a call leaves.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/activation.h"
#include "com/com_error.h"
#include "com/error_info.h"
#include "com/stream.h"
#include "kernel/logger.h"
#include "testsupport/install_root.h"
#include "testsupport/thread_error.h"

namespace detection::test {

// A failure: its HRESULT, its interface and the descriptions of its chain, raise first.
struct Failure {
    HRESULT hr = S_OK;
    GUID guid{};
    std::vector<std::string> chain;
};

// What a call threw; S_OK when it threw nothing.
template <class Call>
Failure thrownBy(Call&& call) {
    try {
        call();
    } catch (const com::ComError& error) {
        Failure out{error.hr(), error.guid(), {}};
        for (const testsupport::ChainRecord& record :
             testsupport::chainRecords(error.description().ansi()))
            out.chain.push_back(record.description);
        return out;
    }
    return {};
}

// Switches the process's logging on into a memory stream for the life of the object.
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

class DetectionTest : public ::testing::Test {
  protected:
    DetectionTest() { SetErrorInfo(0, nullptr); }

    testsupport::BuildRootScope root_;
};

}  // namespace detection::test
