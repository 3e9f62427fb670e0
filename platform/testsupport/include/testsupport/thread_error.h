// The calling thread's error information (what a failed interface method left with
// SetErrorInfo), taken off the thread, and the records of the error chain its description
// holds ("<msgs><msg><description>...</description><errorCode>...</errorCode>...</msg>...").
// Tests of components check a failure's guid, source and chain with it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "com/guid.h"

namespace testsupport {

// One record of an error chain: its description and, for a catch site, its HRESULT.
struct ChainRecord {
    std::string description;
    std::string errorCode;  // decimal; empty for the raise record
    friend bool operator==(const ChainRecord&, const ChainRecord&) = default;
};
void PrintTo(const ChainRecord& record, std::ostream* os);

struct ThreadError {
    bool present = false;  // whether the thread had error information
    GUID guid{};
    std::string source;       // ANSI
    std::string description;  // ANSI, the whole text
    std::vector<ChainRecord> chain;
};

// Takes the error information off the thread (the slot is empty afterwards).
ThreadError takeThreadError();
// The records of an error chain text, in order.
std::vector<ChainRecord> chainRecords(const std::string& description);

}  // namespace testsupport
