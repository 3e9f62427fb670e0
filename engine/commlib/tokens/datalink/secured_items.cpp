// Set items of the secured module's device operators (see secured_items.h).
#include "secured_items.h"

#include <algorithm>

#include "caldata/ambrel.h"
#include "com/com_error.h"
#include "com/ptr.h"
#include "com/variant.h"
#include "commlib/byte_array_variant.h"
#include "commlib/chain_executor.h"
#include "commlib/platform.h"
#include "commlib/secured_sets.h"
#include "commlib/value.h"
#include "quelt/quelt.h"

namespace {

// Turns device reads and writes into set items queued on the run's secured sets, and later
// converts an entity's data into a float or bytes. Both queue functions first resolve the
// parameter identifier to an entity of the data server. A write puts its value into the entity
// before queueing it, because the set item is handed only the entity. Failing server calls throw
// inside com::check, and each function outside the anonymous namespace turns that into TVL_DL_ERR.
constexpr uint8_t kScaledProtocol = 70;
constexpr uint8_t kSwappedProtocol = 72;
constexpr uint8_t kControlledProtocol = 73;

// The entity of the parameter identifier on the module's data server.
com::Ptr<IQzCalAddressableEntity> securedEntityOf(tvlChainExecutor& run, uint32_t name) {
    // A run without secured sets and a module without data server both end as a null entity, which
    // the queue functions report as TVL_INV_CTX.
    tvlSecuredSets* sets = run.securedSets();
    com::Ptr<IQzAmbrel> server;
    if (sets != nullptr) server.attach(sets->server());
    if (server == nullptr) return nullptr;
    com::Ptr<IQzCalEntity> entity;
    com::check(server->GetEntityByID(nullptr, int32_t(name), entity.put()));
    com::Ptr<IQzCalAddressableEntity> addressable;
    com::check(entity.query(addressable));
    return addressable;
}

}  // namespace

TVLStatus tvlQueueSecuredRead(tvlChainExecutor& run, tvlSecuredItemOwner* owner, uint8_t protocol,
                              uint32_t name) {
    try {
        com::Ptr<IQzCalAddressableEntity> entity = securedEntityOf(run, name);
        if (entity == nullptr) return TVL_INV_CTX;
        const bool controlled = protocol == kControlledProtocol;
        if (controlled) com::check(entity->put_CacheMode(readWrite));
        run.securedSets()->add(owner, protocol, entity, controlled);
    } catch (const com::ComError&) {
        return TVL_DL_ERR;
    }
    return TVL_NO_ERROR;
}

TVLStatus tvlQueueSecuredWrite(tvlChainExecutor& run, tvlSecuredItemOwner* owner, uint8_t protocol,
                               uint32_t name, const tvlValue& data, std::vector<uint8_t> bytes) {
    try {
        com::Ptr<IQzCalAddressableEntity> entity = securedEntityOf(run, name);
        if (entity == nullptr) return TVL_INV_CTX;
        // Protocol 70 uses only data and the other protocols use only bytes, so the caller's
        // unused argument has no effect.
        if (protocol == kScaledProtocol) {
            com::Ptr<IQzCalValueEntity> value;
            com::check(entity.query(value));
            double scaled = 0;
            data.getValue(scaled, 0);
            com::check(value->put_ScaledFloat(scaled));
        } else {
            // The vector is a by-value copy, so reversing it leaves the caller's bytes alone: 12
            // 34 goes out as 34 12.
            if (protocol == kSwappedProtocol) std::reverse(bytes.begin(), bytes.end());
            tvlByteArrayVariant raw;
            if (!raw.assign(uint32_t(bytes.size()), bytes.data())) return TVL_MEM_ERR;
            com::check(entity->put_RawData(*raw.variant()));
        }
        // Adding kWriteKind lets one number carry both protocol and direction. This comes after
        // the value was stored, so a failed put queues nothing.
        run.securedSets()->add(owner, uint16_t(protocol + tvlSecuredSets::kWriteKind), entity,
                               protocol == kControlledProtocol);
    } catch (const com::ComError&) {
        return TVL_DL_ERR;
    }
    return TVL_NO_ERROR;
}

TVLStatus tvlTakeSecuredRead(IQzCalAddressableEntity* entity, uint8_t protocol,
                             tvlSecuredReadResult& out) {
    out = tvlSecuredReadResult{};
    try {
        if (protocol == kScaledProtocol) {
            com::Ptr<IQzCalValueEntity> value;
            com::check(com::Ptr<IQzCalAddressableEntity>(entity).query(value));
            double scaled = 0;
            com::check(value->get_ScaledFloat(&scaled));
            out.isFloat = true;
            out.scaled = float(scaled);
            return TVL_NO_ERROR;
        }
        // Protocol 70 has already returned, so 71, 72 and 73 pass here, while 69 or 74 is reported
        // and refused.
        if (protocol < 71 || protocol > kControlledProtocol) {
            tvlError(
                "ReadBaseOp::postProcess: Error. The protocol for does not support post "
                "processing.");
            return TVL_DL_ERR;
        }
        com::Variant raw;
        com::check(entity->get_RawData(raw.out()));
        tvlByteArrayVariant bytes(raw.get());
        out.bytes.resize(bytes.size());
        // An empty answer is a valid result: the copy is skipped and bytes stays empty.
        if (!out.bytes.empty() && !bytes.copyTo(uint32_t(out.bytes.size()), out.bytes.data()))
            return TVL_DL_ERR;
        // Only answers of 2 or 4 bytes are reversed: 01 02 03 04 becomes 04 03 02 01, while three
        // bytes keep their order.
        if (protocol == kSwappedProtocol && (out.bytes.size() == 2 || out.bytes.size() == 4))
            std::reverse(out.bytes.begin(), out.bytes.end());
    } catch (const com::ComError&) {
        return TVL_DL_ERR;
    }
    return TVL_NO_ERROR;
}
