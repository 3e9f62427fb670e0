// The device configuration a device was opened with, as a DOM: its document element's first
// child is the protocol element, whose first child is named after the link ("J1708",
// "J1939") and whose next sibling's text names the instruction protocol.
#pragma once

#include "com/ptr.h"
#include "device/wnx_device.h"
#include "xml/dom.h"

namespace caldata {

// The document element of the device's configuration; null when the text does not load. A
// failure to read the text or to make the document is thrown as com::ComError.
com::Ptr<IXMLDOMElement> deviceConfigurationRoot(IQzWnxDevice* device);

}  // namespace caldata
