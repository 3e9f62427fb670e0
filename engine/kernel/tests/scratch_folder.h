// What the logger, dictionary and text file stream tests share: whole streams and files as
// bytes, and the text a failure raised. A fresh folder per test is testsupport::TempFolder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "com/stream.h"
#include "kernel_fixtures.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"

namespace kernel::test {

using testsupport::readFile;
using testsupport::writeFile;

// Everything a stream holds, read from its start; the position is left at the end.
inline std::string streamContent(IStream* stream) {
    EXPECT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
    std::string out;
    char buffer[4096];
    uint32_t got = 0;
    while (stream->Read(buffer, sizeof buffer, &got) == S_OK && got > 0) out.append(buffer, got);
    return out;
}

// The first (raise site) text of the error chain left on the thread, which is taken off.
inline std::string raisedText() {
    const std::string chain = takeThreadError().description;
    const std::string open = "<description>", close = "</description>";
    const size_t from = chain.find(open);
    if (from == std::string::npos) return "(no chain: " + chain + ")";
    const size_t to = chain.find(close, from);
    return chain.substr(from + open.size(), to - from - open.size());
}

}  // namespace kernel::test
