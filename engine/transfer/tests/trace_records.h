// The trace records a captured log (kernel_testsupport/log_capture.h) holds for one source file:
// the signatures the operations of that file traced, in the order they were written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace transfer::test {

inline std::vector<std::string> traceRecords(const std::string& log, std::string_view file) {
    const auto element = [](std::string_view record, std::string_view tag) {
        const std::string open = "<" + std::string(tag) + ">";
        const std::size_t from = record.find(open);
        if (from == std::string_view::npos) return std::string_view();
        const std::size_t start = from + open.size();
        return record.substr(start, record.find("</" + std::string(tag) + ">", start) - start);
    };
    std::vector<std::string> texts;
    std::size_t at = 0;
    while ((at = log.find("<msg>", at)) != std::string::npos) {
        const std::size_t end = log.find("</msg>", at);
        const std::string_view record = std::string_view(log).substr(at, end - at);
        at = end;
        if (record.find("<category>QzLogTrace</category>") != std::string_view::npos &&
            element(record, "file") == file)
            texts.emplace_back(element(record, "text"));
    }
    return texts;
}

// Whether `texts` holds `text`.
inline bool traced(const std::vector<std::string>& texts, std::string_view text) {
    for (const std::string& each : texts)
        if (each == text) return true;
    return false;
}

}  // namespace transfer::test
