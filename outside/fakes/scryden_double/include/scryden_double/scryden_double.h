// The module-detection double: "Halvard.Scryden" answering Detect with the device-information
// records a test scripted, "Halvard.WnxDevice", a device-control object that records its
// Open and Close calls and the IQzVornSession2 calls made on it, and "Halvard.Metadata",
// answering only the service-information level of the products the script names (the real
// product database needs its whole data set for that). Both live in
// libscrydendouble, which a test registers in its own install root and links, so that the
// script below is the one the activated objects read.
//
// Every call is appended to the script's log as one text: "Detect", "Open <text>", "Close",
// "ToolContext", "Disconnect <send close>", "CreateNewSession", "Connect <context> <text>".
#pragma once

#include <cstdint>
#include <map>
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
    // The level of each product "Halvard.Metadata" knows; others fail GetProductInfo.
    std::map<std::string, int32_t> wendLevels;
    // The device's DeviceInfo text.
    std::string deviceInfo;
    std::vector<std::string> log;
    // The texts of the last Detect: data link, detection, session.
    std::string dataLinkText, detectText, sessionText;

    void reset();
    std::vector<std::string> takeLog();
};

// The process-wide script.
Script& script();

}  // namespace scrydendouble
