/*
 * Reads a device's configuration text and parses it into a fresh DOM, handing back its document
 * element.
 */
#include "device_configuration_xml.h"

#include "com/activation.h"
#include "com/bstr.h"
#include "xml/classes.h"

namespace caldata {

com::Ptr<IXMLDOMElement> deviceConfigurationRoot(IQzWnxDevice* device) {
    com::Bstr configuration;
    com::check(device->get_DeviceConfiguration(configuration.out()));
    com::Ptr<IXMLDOMDocument> doc;
    com::check(com::createInstance(xml::CLSID_DOMDocument, doc));
    com::check(doc->put_async(VARIANT_FALSE));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    com::Ptr<IXMLDOMElement> root;
    // loadXML answers malformed text with S_FALSE, a success code, so the loaded flag has to be
    // tested as well.
    if (FAILED(doc->loadXML(configuration.get(), &loaded)) || loaded != VARIANT_TRUE ||
        FAILED(doc->get_documentElement(root.put()))) {
        SetErrorInfo(0, nullptr);
        return nullptr;
    }
    return root;
}

}  // namespace caldata
