// Reading a WirelessProfile document's elements.
#include "wireless_profile.h"

#include <utility>

#include "base/text.h"

namespace win {
namespace {

// The text between the first <tag> and </tag>, with the predefined entities read; nothing
// when the document has no such element.
std::optional<std::string> elementText(std::string_view document, std::string_view tag) {
    // The tag must match exactly, including case, so an element written with attributes or inner
    // spaces is not found.
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    const size_t start = document.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    const size_t from = start + open.size();
    // Searching from behind the opening tag skips a stray closing tag that stands earlier in the
    // document.
    const size_t end = document.find(close, from);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view raw = document.substr(from, end - from);
    static const std::pair<std::string_view, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    std::string text;
    // One pass, and replaced text is not read again: "&amp;lt;" becomes "&lt;" and not "<". An
    // ampersand that starts none of the five entities is copied as it stands.
    for (size_t i = 0; i < raw.size();) {
        bool replaced = false;
        for (const auto& [entity, c] : kEntities) {
            if (raw.compare(i, entity.size(), entity) == 0) {
                text += c;
                i += entity.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) text += raw[i++];
    }
    return text;
}

// A missing element counts as no match, and case is ignored. Spaces around the text are not
// trimmed, so they prevent a match.
bool elementIs(std::string_view document, std::string_view tag, std::string_view value) {
    const std::optional<std::string> text = elementText(document, tag);
    return text && base::ansiEqualNoCase(*text, value);
}

}  // namespace

std::optional<WirelessProfile> readWirelessProfile(std::string_view document) {
    std::optional<std::string> ssid = elementText(document, "wp:ssid");
    // An element that is present but empty yields an empty string, so both cases need the test.
    if (!ssid || ssid->empty()) return std::nullopt;
    WirelessProfile profile;
    profile.ssid = std::move(*ssid);
    profile.adHoc = elementIs(document, "wp:connectionType", "IBSS");
    profile.sharedKey = elementIs(document, "wp:authentication", "Shared");
    profile.wep = elementIs(document, "wp:encryption", "WEP");
    // The key is read only for WEP; without a key element it stays empty and the profile is still
    // returned.
    if (profile.wep) profile.networkKey = elementText(document, "wp:networkKey").value_or("");
    return profile;
}

}  // namespace win
