// The device-information document: a device's library information record as XML, built anew
// each time it is asked for. The root element wnxDeviceInfo holds, in this order, pcPort,
// dlaType, dlaChannel, DPAhardwareId, DPAfirmwareId, DPAdriverId, devProtocol, dlaBaud, irq,
// pcBaud, pcPortAddr, memAddr, password, localAddress, remoteAddress, RemoteAddressesClaimed
// (only when `claimed` is given: one AddressClaimed per module, its NAME as the attribute
// ClaimName and its address as two hexadecimal digits) and ProtocolSpec (the
// adapter's and the link protocol's options, from the option record last handed to the
// library). Numbers are decimal or lower-case hexadecimal as each element has them; adapter
// types, link protocols and bauds are shown by name ("... Not Found" for a value without one).
//
// The password element is always empty: no reader wants the password, so it is not shown.
#pragma once

#include <vector>

#include "com/ptr.h"
#include "datalink/wnx.h"
#include "detected_modules.h"
#include "xml/dom.h"

namespace brastle {

// Builds the document; `root` is its element, null when the DOM document cannot be made (the
// result is then that failure).
HRESULT BuildDeviceInfoXml(const wnxDeviceInfoRecord& info, const wnxDeviceOptions& options,
                           com::Ptr<IXMLDOMElement>& root,
                           const std::vector<vRemoteDevices>* claimed = nullptr);

}  // namespace brastle
