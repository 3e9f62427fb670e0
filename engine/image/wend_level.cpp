#include "wend_level.h"

#include "com/activation.h"
#include "com/bstr.h"
#include "com/error_info.h"
#include "xml/classes.h"
#include "xml/dom.h"

namespace image {

namespace {

// The text of the first Wend_Level element anywhere in `configuration` ("" when there is none
// or the text is no XML).
std::string wendLevelIn(const com::Bstr& configuration) {
    com::Ptr<IXMLDOMDocument> doc;
    com::check(com::createInstance(xml::CLSID_DOMDocument30, doc));
    com::check(doc->put_async(VARIANT_FALSE));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (FAILED(doc->loadXML(configuration.get(), &loaded)) || loaded != VARIANT_TRUE) return {};
    com::Ptr<IXMLDOMNode> node;
    if (FAILED(doc->selectSingleNode(com::Bstr("//Wend_Level"), node.put())) || !node) return {};
    com::Bstr text;
    com::check(node->get_text(text.out()));
    return text.ansi();
}

}  // namespace

void WendLevel::follow(IQzAmbrel* ambrel) {
    com::Bstr configuration;
    com::check(ambrel->get_Configuration(configuration.out()));
    if (known_ && configuration == std::u16string_view(configuration_)) return;
    level_ = wendLevelIn(configuration);
    configuration_ = configuration.str();
    known_ = true;
}

}  // namespace image
