// Small bridges between libxml2's xmlChar strings and ours, shared by the core's files.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <string_view>

namespace xml::detail {

inline const char* str(const xmlChar* s) {
    return reinterpret_cast<const char*>(s);
}
inline const xmlChar* xs(const std::string& s) {
    return reinterpret_cast<const xmlChar*>(s.c_str());
}

// "prefix:local" or "local".
inline std::string qualifiedName(const xmlNs* ns, const xmlChar* name) {
    std::string out;
    if (ns && ns->prefix) {
        out = str(ns->prefix);
        out += ':';
    }
    if (name) out += str(name);
    return out;
}

}  // namespace xml::detail
