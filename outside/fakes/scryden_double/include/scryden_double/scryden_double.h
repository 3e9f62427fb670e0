// The module-detection double: "Halvard.Scryden" answering Detect with the device-information
// records a test scripted, each with the device Detect was handed as its data source. It
// lives in libscrydendouble, which a test registers in its own install root and links, so that
// the script below is the one the activated object reads. The device and the product database
// are the real components' or the module double's.
//
// Each Detect is appended to the script's log as "Detect".
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "com/hresult.h"

namespace scrydendouble {

// One device-information record; its DataSource is the device Detect was handed.
struct Record {
    std::string productId;
    std::string moduleId;
    int32_t runLocation = 1;
    // The Version property's text (a VT_BSTR that the caller converts).
    std::string version = "256";
    int32_t address = 0;
    int32_t harnessKeyStatus = 0;
};

struct Script {
    std::mutex lock;
    std::vector<Record> records;
    // What Detect answers; a failure is a COM error of the component.
    HRESULT detectResult = S_OK;
    std::vector<std::string> log;
    // The texts of the last Detect: data link, detection, session.
    std::string dataLinkText, detectText, sessionText;

    void reset();
    std::vector<std::string> takeLog();
};

// The process-wide script.
Script& script();

}  // namespace scrydendouble
