// What the operators that reach beyond their expression find around it: the module of the
// item whose expressions are loaded (none for a detection rule) and the port of the run.
//
// Private to the operators of this folder.
#pragma once

#include "commlib/actual_item.h"
#include "commlib/chain_executor.h"
#include "commlib/load_context.h"
#include "commlib/module.h"
#include "commlib/module_dla_check.h"
#include "commlib/module_imp.h"

namespace commlib_ops {

inline tvlLocalModule* loadingModule(tvlLoadContext& ctx) {
    tvlActualItem* item = ctx.loadingItem();
    tvlModule* module = item != nullptr ? item->module() : nullptr;
    tvlModuleImp* imp = module != nullptr ? module->obj() : nullptr;
    return imp != nullptr ? imp->localModule() : nullptr;
}

// The port of the data-link context the executor runs on; else the module's.
inline tvlPort* evaluationPort(tvlEvalContext& ctx, tvlLocalModule* module) {
    if (auto* run = dynamic_cast<tvlChainExecutor*>(&ctx); run != nullptr) return run->context().port;
    return module != nullptr ? module->port() : nullptr;
}

}  // namespace commlib_ops
