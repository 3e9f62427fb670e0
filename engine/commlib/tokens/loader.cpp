// The element loader: identifier → element, through the store, the element index and the
// descriptors, with the references outside the index (desired value, array dimensions).
#include "commlib/element_ctor.h"
#include "commlib/load_context.h"
#include "commlib/operator.h"
#include "quelt/quelt.h"

namespace {

constexpr uint16_t kDesiredValueId = 0xFFFF;
constexpr uint16_t kFirstDimensionId = 0xFFFE;
constexpr uint16_t kHighestPlainId = 64999;

TVLStatus invalidIdentifier(uint16_t id) {
    tvlError("Invalid element identifier [0x%lX] in compiled file", static_cast<unsigned long>(id));
    return TVL_FILE_FMT;
}

TVLStatus loadReference(tvlLoadContext& ctx, uint16_t id) {
    if (id == kDesiredValueId) {
        tvlMARBELElem* e = ctx.desiredValue();
        if (e == nullptr) {
            tvlError("Invalid desired value referenced in compiled file");
            return TVL_FILE_FMT;
        }
        return ctx.stack().push(e);
    }
    const uint32_t dimension = uint32_t(kFirstDimensionId - id);
    if (tvlMARBELElem* e = ctx.dimensionElement(dimension); e != nullptr) {
        return ctx.stack().push(e);
    }
    if (id > kHighestPlainId) {
        tvlError("Invalid array dimension [%lu] referenced in compiled file",
                 static_cast<unsigned long>(dimension));
        return TVL_FILE_FMT;
    }
    return invalidIdentifier(id);
}

}  // namespace

// Marks an element as being built for as long as its record is read.
class tvlLoadGuard {
  public:
    tvlLoadGuard(tvlLoadContext& ctx, uint16_t id) : ctx_(ctx) {
        ctx_.building_.push_back({id, false});
    }
    ~tvlLoadGuard() { ctx_.building_.pop_back(); }

    tvlLoadGuard(const tvlLoadGuard&) = delete;
    tvlLoadGuard& operator=(const tvlLoadGuard&) = delete;

    // Whether loading `id` now would lead back to an element under construction. A slave
    // that waits for its master may be built by that master's slave list.
    static bool leadsBack(const tvlLoadContext& ctx, uint16_t id) {
        for (const auto& b : ctx.building_) {
            if (b.id == id && !b.awaitingMaster) return true;
        }
        return false;
    }
    static bool tooDeep(const tvlLoadContext& ctx) {
        return ctx.building_.size() >= tvlLoadContext::kMaxDepth;
    }

  private:
    tvlLoadContext& ctx_;
};

TVLStatus tvlLoadElement(tvlLoadContext& ctx, uint16_t id) {
    if (tvlLoadGuard::leadsBack(ctx, id) || tvlLoadGuard::tooDeep(ctx)) {
        return invalidIdentifier(id);
    }
    if (tvlMARBELElem* e = ctx.store().find(id); e != nullptr) return ctx.stack().push(e);

    TVLStatus s = ctx.seekElement(id);
    if (s == TVL_NO_VAL) return loadReference(ctx, id);
    if (s != TVL_NO_ERROR) return s;
    uint8_t code = 0;
    if ((s = ctx.stream().readUint8(code)) != TVL_NO_ERROR) return s;
    const tvlElementCtor* ctor = tvlElementCtor::lookup(code);
    if (ctor == nullptr) {
        tvlString name = ctx.fileName();
        tvlError("%s:0x%04lX: Invalid MARBEL element code for element 0x%lX", name.at(0),
                 static_cast<unsigned long>(ctx.position()), static_cast<unsigned long>(id));
        return TVL_FILE_FMT;
    }
    tvlLoadGuard guard(ctx, id);
    return ctor->build(ctx, id);
}
