// The transport a device library is built with, chosen by the library's build (one of
// KAVO_LAYER_TRAVET, KAVO_LAYER_GLIMMET, KAVO_LAYER_NARWEL).
#pragma once

#include <memory>

#include "layers/transport.h"

namespace layers {

std::shared_ptr<Transport> makeLayerTransport();

}  // namespace layers
