/*
 * Turns the calling thread's COM error information into a plain struct that tests can compare.
 * takeThreadError fetches the object, copies its fields as ANSI text and passes the description to
 * chainRecords.
 */
#include "testsupport/thread_error.h"

#include <regex>

#include "com/error_info.h"

namespace testsupport {

void PrintTo(const ChainRecord& record, std::ostream* os) {
    *os << "{\"" << record.description << "\", " << record.errorCode << "}";
}

std::vector<ChainRecord> chainRecords(const std::string& text) {
    // The lazy group stops at the nearest closing tag; a greedy one would swallow two records as
    // one.
    static const std::regex record("<msg>(.*?)</msg>");
    static const std::regex description("<description>(.*?)</description>");
    static const std::regex code("<errorCode>(.*?)</errorCode>");
    std::vector<ChainRecord> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), record);
         it != std::sregex_iterator(); ++it) {
        const std::string msg = (*it)[1];
        std::smatch m;
        ChainRecord r;
        // A tag that is absent leaves its field empty, as with the errorCode of a raise record.
        if (std::regex_search(msg, m, description)) r.description = m[1];
        if (std::regex_search(msg, m, code)) r.errorCode = m[1];
        out.push_back(r);
    }
    return out;
}

ThreadError takeThreadError() {
    ThreadError out;
    com::Ptr<IErrorInfo> info;
    // Without error information the result is S_FALSE, and present stays false.
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return out;
    com::ErrorInfoFields fields = com::readErrorInfo(info);
    out.present = true;
    out.guid = fields.guid;
    out.source = fields.source.ansi();
    out.description = fields.description.ansi();
    out.chain = chainRecords(out.description);
    return out;
}

}  // namespace testsupport
