// Helpers of the component-level tests: documents made directly from the library's classes,
// and short ways to pass texts. A private install root per test is testsupport::TempRoot.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "com/bstr.h"
#include "com/ptr.h"
#include "com/variant.h"
#include "dom_document.h"
#include "testsupport/install_root.h"
#include "xml/dom.h"

namespace xml::test {

inline com::Ptr<IXMLDOMDocument> newDocument() {
    com::Ptr<IXMLDOMDocument> doc;
    EXPECT_EQ(createAs<DomDocument>(doc.put()), S_OK);
    return doc;
}

inline com::Ptr<IXMLDOMDocument> loaded(const std::string& text) {
    com::Ptr<IXMLDOMDocument> doc = newDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(doc->loadXML(com::Bstr::fromUtf8(text), &ok), S_OK) << text;
    EXPECT_EQ(ok, VARIANT_TRUE);
    return doc;
}

inline std::string utf8(const com::Bstr& b) {
    return b.utf8();
}

// The text of a BSTR-returning member: `textOf([&](BSTR* b) { return node->get_text(b); })`.
template <class F>
std::string textOf(F&& get) {
    com::Bstr b;
    EXPECT_TRUE(SUCCEEDED(get(b.out())));
    return b.utf8();
}

}  // namespace xml::test
