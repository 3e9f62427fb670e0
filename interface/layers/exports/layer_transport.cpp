// The transport of each device library.
#include "layer_transport.h"

#include "layers/bluetooth_transport.h"
#include "layers/tcp_transport.h"
#include "layers/usb_transport.h"

namespace layers {

std::shared_ptr<Transport> makeLayerTransport() {
#if defined(KAVO_LAYER_TRAVET)
    return std::make_shared<usb::UsbTransport>();  // USB pipes through the driver
#elif defined(KAVO_LAYER_GLIMMET)
    return std::make_shared<link::BluetoothTransport>();  // serial port over the channel link
#elif defined(KAVO_LAYER_NARWEL)
    return std::make_shared<link::TcpTransport>();  // TCP socket over the channel link
#else
#error "a device library is built with one of KAVO_LAYER_TRAVET, _GLIMMET, _NARWEL"
#endif
}

}  // namespace layers
