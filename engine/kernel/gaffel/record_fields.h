// The fields of one error-chain record, read and written on the DOM.
//
// A field is a child element of the record; its text is the text of the element's first
// child node when that node is text. The `fileName` element also holds the `lineNumber`
// element, so after a chain has been printed and parsed again, `fileName` may start with that
// element (an empty file name leaves no text node behind): its text then reads as empty, not
// as the line number, and writing it puts a text node in front instead of overwriting the
// line. The document keeps white space as it stands (see CErrorMessageSet), so a text of
// blanks only reads back as written. DOM failures are thrown as com::ComError with the document's
// error information.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "com/automation.h"
#include "com/bstr.h"
#include "com/ptr.h"
#include "xml/dom.h"

namespace gaffel {

// The first child element of `parent` named `name`, or null.
com::Ptr<IXMLDOMNode> childElement(IXMLDOMNode* parent, std::u16string_view name);

// The field's text ("" when the element or its text is missing).
com::Bstr fieldText(IXMLDOMNode* record, std::u16string_view name);

// Sets the field's text: the element is made as the record's last child the first time.
// Characters that XML cannot carry are written as '?', so the chain always parses again.
void writeField(IXMLDOMDocument* doc, IXMLDOMNode* record, std::u16string_view name,
                const com::Bstr& text);

// A new element `name` appended to `parent`; returns it.
com::Ptr<IXMLDOMNode> appendElement(IXMLDOMDocument* doc, IXMLDOMNode* parent,
                                    std::u16string_view name);

// Number fields: printed "%d"; read as a signed decimal (leading white space and a sign
// allowed, stopping at the first other character, "" gives 0, clamped to 32 bits).
com::Bstr numberText(int32_t value);
int32_t parseNumber(const com::Bstr& text);
// A thread id: unsigned decimal.
com::Bstr unsignedText(uint32_t value);

// The time stamp: "%d-%02d-%02dT%02d:%02d:%02d" of the clock's local time; read back as an
// OLE date (0 unless all six numbers are there and make a date).
com::Bstr timeStampText();
DATE parseTimeStamp(const com::Bstr& text);

}  // namespace gaffel
