// The classes are found through the runtime, by the ProgIDs and CLSIDs the components use.
#include "com/activation.h"

#include <gtest/gtest.h>

#include "com_fixtures.h"
#include "xml/classes.h"
#include "xml/sax.h"

// Called directly by the test, which registers the classes itself before looking them up.
extern "C" HRESULT DllRegisterServer();

namespace xml {
namespace {

TEST(XmlActivation, CreatesTheParserByProgIdAndClsid) {
    // The private install root is in place before the classes are registered.
    testsupport::TempRoot root{"xml"};
    ASSERT_EQ(DllRegisterServer(), S_OK);

    // The first two names differ only in case, and both have to be found. Loading a small text
    // shows that the object works, not just that it was created.
    for (const char* progId : {"Msxml2.DOMDocument", "MSXML2.DOMDocument", "Msxml2.DOMDocument.3.0",
                               "Microsoft.FreeThreadedXMLDOM"}) {
        com::Ptr<IXMLDOMDocument> doc;
        ASSERT_EQ(com::createInstance(progId, doc), S_OK) << progId;
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(doc->loadXML(com::Bstr("<a>1</a>"), &ok), S_OK) << progId;
    }
    for (const CLSID& clsid : {CLSID_DOMDocument, CLSID_DOMDocument30}) {
        com::Ptr<IXMLDOMDocument> doc;
        EXPECT_EQ(com::createInstance(clsid, doc), S_OK) << com::guidToString(clsid);
    }
    // The name without a version has to lead to CLSID_DOMDocument, not to the 3.0 class.
    CLSID found;
    EXPECT_EQ(com::clsidFromProgId("Msxml2.DOMDocument", found), S_OK);
    EXPECT_EQ(found, CLSID_DOMDocument);

    com::Ptr<ISAXXMLReader> reader;
    EXPECT_EQ(com::createInstance("Msxml2.SAXXMLReader", reader), S_OK);
    EXPECT_TRUE(reader);
}

}  // namespace
}  // namespace xml
