// INI files are outside input: any bytes parse into a document that keeps every byte, answers
// every lookup, and after a write reads back the written value with the rest intact.
#include "ini_document.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using win::ini_detail::IniDocument;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IniDocument doc = IniDocument::parse(bytes);
    if (doc.serialize() != bytes) std::abort();

    std::string section, key;
    for (const auto& name : doc.sectionNames()) {
        for (const auto& [k, raw] : doc.entries(name)) {
            const std::string* found = doc.find(name, k);
            if (!found || *found != raw) std::abort();
            (void)win::ini_detail::unquote(raw);
            if (key.empty()) section = name, key = k;
        }
        (void)doc.keys(name);
    }
    if (key.empty()) section = "section", key = "key";

    const std::string value = "written value";
    doc.set(section, key, value);
    doc.set("new section", "new key", value);
    IniDocument again = IniDocument::parse(doc.serialize());
    const std::string* read = again.find(section, key);
    if (!read || *read != value) std::abort();
    read = again.find("new section", "new key");
    if (!read || *read != value) std::abort();

    again.removeKey(section, key);
    again.removeSection("new section");
    again.replaceEntries(section, {"a=1", "b=2"});
    (void)again.serialize();
    return 0;
}
