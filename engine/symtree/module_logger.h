// The Logger objects of the module, created by ProgID "Halvard.Logger" in any class context:
// one per tree, made when the tree is constructed, and one shared by every node of the process,
// made by the first node constructed and kept until the module unloads. No node writes to its
// logger; the tree logs only a failed teardown. Without a logger no tree and no node can be
// made: a failed creation is thrown as com::ComError with its HRESULT.
#pragma once

#include "com/ptr.h"
#include "kernel/logger.h"

namespace arbolt {

com::Ptr<IQzLog> createLogger();
// Makes the nodes' shared logger when there is none yet; safe when several threads make their
// first nodes at once.
void ensureNodeLogger();

}  // namespace arbolt
