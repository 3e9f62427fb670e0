// What the detection tests share: the build tree's registry store (where the build registered
// the metadata component, collections, the message services, the logger, Gaffel and the XML
// classes) and the failures a call leaves.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/com_error.h"
#include "com/error_info.h"
#include "kernel_testsupport/log_capture.h"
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

// The failure a method returned, with the chain it left on the thread.
inline Failure failureOf(HRESULT hr) {
    const testsupport::ThreadError taken = testsupport::takeThreadError();
    Failure out{hr, taken.guid, {}};
    for (const testsupport::ChainRecord& record : taken.chain)
        out.chain.push_back(record.description);
    return out;
}

using kernel::testsupport::LogCapture;

class DetectionTest : public ::testing::Test {
  protected:
    DetectionTest() { SetErrorInfo(0, nullptr); }

    testsupport::BuildRootScope root_;
};

}  // namespace detection::test
