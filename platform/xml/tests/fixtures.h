// Fixture files of the XML tests and small helpers to parse them with the core.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "parser.h"
#include "testsupport/files.h"
#include "testsupport/build_paths.h"

namespace xml::test {

inline std::string fixturePath(const std::string& name) {
    return testsupport::testDataDir() + "/" + name;
}

inline std::string fixture(const std::string& name) {
    return testsupport::readFile(fixturePath(name));
}

// The events of mixed_content.xml as both SAX tests log them: "<qName {uri}local attr=value>",
// "</qName>", consecutive character runs merged into one "text:" line.
inline const std::vector<std::string> kMixedContentEvents = {
    "startDocument",
    "prefix p=urn:kavo:p",
    "<doc {}doc>",
    "text:\n  ",
    "<p:note {urn:kavo:p}note kind=a<b>",
    "text:Made by Kavo & Co.",
    "<b {}b>",
    "text:bold",
    "</b>",
    "text: tail <raw> & ",
    "</p:note>",
    "text:\n",
    "</doc>",
    "end prefix p",
    "endDocument",
};

// Appends a character run to an event log, merging it with a run just before it.
inline void logText(std::vector<std::string>& log, std::string_view text) {
    if (!log.empty() && log.back().rfind("text:", 0) == 0) {
        log.back() += text;
    } else {
        log.push_back("text:" + std::string(text));
    }
}

inline TreePtr parseText(std::string_view text, DomSettings settings = {},
                         ParseError* error = nullptr) {
    ParseError ignored;
    Source source;
    source.bytes = text;
    return parseDocument(source, settings, error ? *error : ignored);
}

}  // namespace xml::test
