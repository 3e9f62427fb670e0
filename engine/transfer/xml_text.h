// The root element of an XML text, loaded synchronously into a new document of the platform's
// parser; null when the text is no well-formed document. Each caller raises its own text.
#pragma once

#include <string_view>

#include "com/ptr.h"
#include "xml/dom.h"

namespace transfer {

com::Ptr<IXMLDOMElement> LoadXmlText(std::u16string_view text);

}  // namespace transfer
