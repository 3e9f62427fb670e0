// Field access on error-chain records; see record_fields.h.
#include "record_fields.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/clock.h"
#include "com/com_error.h"
#include "com/ole_date.h"
#include "com/variant.h"

namespace gaffel {
namespace {

// CDATA counts as text, so a field in a chain written that way reads and updates like any other.
bool isText(IXMLDOMNode* node) {
    DOMNodeType type = NODE_INVALID;
    com::check(node->get_nodeType(&type));
    return type == NODE_TEXT || type == NODE_CDATA_SECTION;
}

com::Ptr<IXMLDOMNode> firstChild(IXMLDOMNode* node) {
    com::Ptr<IXMLDOMNode> child;
    com::check(node->get_firstChild(child.put()));
    return child;
}

// The node belongs to the document but has no place in the tree until writeField inserts it.
com::Ptr<IXMLDOMNode> newText(IXMLDOMDocument* doc, const com::Bstr& text) {
    com::Ptr<IXMLDOMText> made;
    com::check(doc->createTextNode(text, made.put()));
    return com::Ptr<IXMLDOMNode>(made);
}

// XML 1.0 cannot carry C0 controls other than tab, line feed and carriage return, U+FFFE,
// U+FFFF or unpaired surrogates: a chain holding one would not parse at the next hop, and the
// whole chain would be lost there. Such characters are written as '?'.
com::Bstr printable(const com::Bstr& text) {
    std::u16string out(text.view());
    auto isHigh = [](char16_t c) { return c >= 0xD800 && c <= 0xDBFF; };
    auto isLow = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
    for (size_t i = 0; i < out.size(); ++i) {
        char16_t c = out[i];
        // A valid pair is skipped as a whole, so any surrogate that reaches the test below is
        // unpaired. A high one followed by "a" becomes "?a".
        if (isHigh(c) && i + 1 < out.size() && isLow(out[i + 1])) {
            ++i;
            continue;
        }
        if ((c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF ||
            isHigh(c) || isLow(c))
            out[i] = u'?';
    }
    // The view cannot tell a null string from an empty one, so null is passed on separately.
    return text.isNull() ? com::Bstr() : com::Bstr(std::u16string_view(out));
}

}  // namespace

// The name is a selection query relative to the parent, so a plain name finds direct children
// only, and the first one if it is repeated. Callers take an empty result as "no such field".
com::Ptr<IXMLDOMNode> childElement(IXMLDOMNode* parent, std::u16string_view name) {
    com::Ptr<IXMLDOMNode> found;
    com::check(parent->selectSingleNode(com::Bstr(name), found.put()));
    return found;
}

// Reads just the first child, not the text of the whole element: that would join nested text,
// turning a.cpp with lineNumber 12 into "a.cpp12". If the first child is an element, the field has
// no text and the result is null.
com::Bstr fieldText(IXMLDOMNode* record, std::u16string_view name) {
    com::Bstr text;
    if (com::Ptr<IXMLDOMNode> element = childElement(record, name)) {
        com::Ptr<IXMLDOMNode> first = firstChild(element);
        if (first && isText(first)) com::check(first->get_text(text.out()));
    }
    return text;
}

com::Ptr<IXMLDOMNode> appendElement(IXMLDOMDocument* doc, IXMLDOMNode* parent,
                                    std::u16string_view name) {
    com::Ptr<IXMLDOMElement> element;
    com::check(doc->createElement(com::Bstr(name), element.put()));
    com::Ptr<IXMLDOMNode> appended;
    com::check(parent->appendChild(element, appended.put()));
    return appended;
}

// Finds or makes the element, then changes only its leading text node, so a lineNumber nested in
// fileName survives a new file name.
void writeField(IXMLDOMDocument* doc, IXMLDOMNode* record, std::u16string_view name,
                const com::Bstr& value) {
    const com::Bstr text = printable(value);
    com::Ptr<IXMLDOMNode> element = childElement(record, name);
    if (!element) element = appendElement(doc, record, name);
    com::Ptr<IXMLDOMNode> first = firstChild(element);
    if (first && isText(first)) {
        com::check(first->put_text(text));
        return;
    }
    // No text yet: it goes first, ahead of a lineNumber element already in the element.
    com::Ptr<IXMLDOMNode> inserted;
    // Left empty when the element has no children; insertBefore then simply appends the text.
    com::Variant before;
    if (first) before = com::Variant(static_cast<IUnknown*>(first.get()));
    com::check(element->insertBefore(newText(doc, text), before.get(), inserted.put()));
}

com::Bstr numberText(int32_t value) {
    // The longest value, -2147483648, takes 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return com::Bstr(text);
}

com::Bstr unsignedText(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    return com::Bstr(text);
}

// Out of range values are clamped, not wrapped: "2147483648" gives 2147483647. strtoll itself
// stops at the limits of long long, so longer digit runs clamp too. Trailing text is ignored, and
// text without a leading number gives 0.
int32_t parseNumber(const com::Bstr& text) {
    const std::string narrow = text.ansi();
    long long value = std::strtoll(narrow.c_str(), nullptr, 10);
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// Local time with no zone mark. The format must stay in step with the one parseTimeStamp scans;
// month 3, day 5 is written 03-05.
com::Bstr timeStampText() {
    const base::CalendarTime now = base::localTime();
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02dT%02d:%02d:%02d", now.year, now.month, now.day,
                  now.hour, now.minute, now.second);
    return com::Bstr(text);
}

DATE parseTimeStamp(const com::Bstr& text) {
    const std::string narrow = text.ansi();
    unsigned parts[6] = {};
    // All six numbers must be there; a date without a time gives 0.
    if (std::sscanf(narrow.c_str(), "%u-%u-%uT%u:%u:%u", &parts[0], &parts[1], &parts[2], &parts[3],
                    &parts[4], &parts[5]) != 6)
        return 0;
    // Checked before the casts below, which would otherwise turn 65537 into 1 and accept it.
    for (unsigned part : parts)
        if (part > std::numeric_limits<uint16_t>::max()) return 0;
    base::CalendarTime when;
    when.year = uint16_t(parts[0]);
    when.month = uint16_t(parts[1]);
    when.day = uint16_t(parts[2]);
    when.hour = uint16_t(parts[3]);
    when.minute = uint16_t(parts[4]);
    when.second = uint16_t(parts[5]);
    DATE date = 0;
    // The conversion refuses impossible dates such as month 13, and these give 0 as well.
    return SystemTimeToVariantTime(&when, &date) ? date : 0;
}

}  // namespace gaffel
