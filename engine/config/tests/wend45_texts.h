// Format 4.5 texts for the tests: a file stamped with its own checksum, and a SAX attributes
// double for driving the content handler event by event.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "com/object.h"
#include "util/text_checksum.h"
#include "xml/sax.h"

namespace config::test {

// The checksum of a text as the format 4.5 check counts it: every line, control characters
// left out.
inline uint16_t checksum45(const std::string& text) {
    uint16_t sum = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        sum = util::TextChecksum16(sum, line.c_str(), 0, 1);
        start = end + 1;
    }
    return sum;
}

// `text` with its first crc="0000" holding the text's checksum in four hex digits.
inline std::string stamped(std::string text, bool lowerCase = false) {
    char digits[8];
    std::snprintf(digits, sizeof digits, lowerCase ? "%04x" : "%04X", checksum45(text));
    const std::size_t at = text.find("crc=\"0000\"");
    if (at != std::string::npos) text.replace(at + 5, 4, digits);
    return text;
}

// A whole file: a declaration and a root `file` with the attributes (crc="0000" added) and
// the body, checksum stamped.
inline std::string file45(const std::string& body, const std::string& rootAttributes =
                                                       "version=\"V1\" description=\"Test\"") {
    return stamped("<?xml version=\"1.0\"?>\n<file crc=\"0000\" " + rootAttributes + ">\n" + body +
                   "\n</file>\n");
}

// The attributes of one start tag, in order.
class AttributesDouble : public com::Object<AttributesDouble, ISAXAttributes> {
  public:
    std::vector<std::pair<std::u16string, std::u16string>> items;

    HRESULT getLength(int32_t* length) override { return *length = int32_t(items.size()), S_OK; }
    HRESULT getLocalName(int32_t i, const OLECHAR** name, int32_t* length) override {
        *name = items.at(std::size_t(i)).first.c_str();
        *length = int32_t(items[std::size_t(i)].first.size());
        return S_OK;
    }
    HRESULT getValue(int32_t i, const OLECHAR** value, int32_t* length) override {
        *value = items.at(std::size_t(i)).second.c_str();
        *length = int32_t(items[std::size_t(i)].second.size());
        return S_OK;
    }
    HRESULT getURI(int32_t, const OLECHAR**, int32_t*) override { return E_NOTIMPL; }
    HRESULT getQName(int32_t, const OLECHAR**, int32_t*) override { return E_NOTIMPL; }
    HRESULT getName(int32_t, const OLECHAR**, int32_t*, const OLECHAR**, int32_t*, const OLECHAR**,
                    int32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT getIndexFromName(const OLECHAR*, int32_t, const OLECHAR*, int32_t, int32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT getIndexFromQName(const OLECHAR*, int32_t, int32_t*) override { return E_NOTIMPL; }
    HRESULT getType(int32_t, const OLECHAR**, int32_t*) override { return E_NOTIMPL; }
    HRESULT getValueFromName(const OLECHAR*, int32_t, const OLECHAR*, int32_t, const OLECHAR**,
                             int32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT getValueFromQName(const OLECHAR*, int32_t, const OLECHAR**, int32_t*) override {
        return E_NOTIMPL;
    }

  protected:
    ~AttributesDouble() = default;
};

}  // namespace config::test
