// CEntityFactory: turns a node of the symbolic tree into the calibration entity of the class
// its symbolic type names (entity_classes.cpp), initialised with the node, the type and the
// data server. Structures, data and code blocks and unknown items whose ConfigFileType is 18
// stand for a layout the module describes itself: the factory fetches the module's type
// descriptor once per server (operation 7 of a secured-session request), has the
// configuration-file component turn it into a new symbolic node and makes the entity of that
// node, which owns it (dynamic_type.cpp). When that fails it posts "Unable to resolve dynamic
// type entity." and makes a plain addressable entity instead.
//
// One factory is embedded in the data server and in every entity; it has no lock of its own
// and runs under its owner's. Its configuration-file component and secured-session request
// are made on first need and kept.
#pragma once

#include <cstdint>

#include "caldata/ambrel.h"
#include "com/ptr.h"
#include "config/symbolic_init.h"
#include "device/vorn_request.h"
#include "symtree/symbolic_tree.h"

namespace caldata {

class CEntityFactory {
  public:
    // The entity of `node`; `descriptor` is the node's type descriptor, -1 when unknown.
    // Failures return their HRESULT with the thread's error chain ending
    // "CEntityFactory::CreateEntity".
    HRESULT CreateEntity(IQzTreeNode* node, IQzAmbrel* server, IQzCalEntity** entity,
                         int16_t* descriptor);

  private:
    com::Ptr<IQzCalEntity> createEntity(IQzTreeNode* node, IQzAmbrel* server, int16_t descriptor);
    // The entity of a dynamic item (dynamic_type.cpp).
    com::Ptr<IQzCalEntity> resolveDynamic(IQzTreeNode* node, IQzSymbolicData* item,
                                          tagQzSymbolicType type, IQzAmbrel* server,
                                          int16_t descriptor);
    int16_t descriptorOf(IQzSymbolicData* item, IQzAmbrel* server, int16_t given);
    com::Bstr descriptorText(IQzAmbrel* server, int16_t descriptor);

    com::Ptr<IQzSymbolicInit> symbolicInit_;
    com::Ptr<IQzVornRequest> sessionRequest_;
};

}  // namespace caldata
