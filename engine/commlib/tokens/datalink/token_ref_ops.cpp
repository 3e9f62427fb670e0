// Operators that use other tokens of the module: TR# reads a token, TW# writes one, IR# and
// IW# do the same for the module's internal tokens (bit 31 set). The referenced token becomes
// an item of the module, or of the referencing item's array for a token of that array, for as
// long as the operator lives; the library holds it, so the caller never sees it among the
// group's items. Reading runs the token's read chain unless the token has a desired value;
// writing sets its desired value in one cycle and runs its write chain in the next.
//
// The item is added once the module file that the operator comes from is released (see
// tvlItemReference). Each use finds the item again through its group, so an operator never
// keeps an item (or an array) that went away.
#include "../value_op_support.h"
#include "commlib/array.h"
#include "commlib/group.h"
#include "commlib/group_imp.h"
#include "commlib/item.h"
#include "commlib/item_imp.h"
#include "expression_context.h"
#include "quelt/quelt.h"

using namespace commlib_ops;

namespace {

constexpr uint32_t kInternalBit = 0x80000000u;

// The library's own use of a group: its lock, and the internal-operation counter raised so
// its items stay hidden from the caller.
class InternalUse {
  public:
    explicit InternalUse(tvlGroup* group)
        : lock_(*group),
          local_(group->obj() != nullptr ? group->obj()->localImp() : nullptr) {
        if (local_ != nullptr) local_->beginInternal();
    }
    ~InternalUse() {
        if (local_ != nullptr) local_->endInternal();
    }
    InternalUse(const InternalUse&) = delete;
    InternalUse& operator=(const InternalUse&) = delete;
    tvlLocalGroup* group() const { return local_; }

  private:
    tvlLock lock_;
    tvlLocalGroup* local_;
};

class TokenRefOp : public tvlOperator, public tvlItemReference {
  public:
    // Describes the referenced token from the files being loaded; its item is added when
    // the entry attaches the operator.
    TokenRefOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p,
               tvlActualItem* referencing, bool internal, const tvlString& file)
        : tvlOperator(id, store, kind, n, p),
          module_(referencing != nullptr ? referencing->module() : nullptr),
          array_(referencing != nullptr && !internal ? referencing->array() : 0),
          referencingArray_(referencing != nullptr ? referencing->array() : 0),
          token_(internal ? p | kInternalBit : p) {
        tvlTokenInfo info;
        status_ = referencing != nullptr
                      ? referencing->describeReference(token_, array_, info, moduleInfo_)
                      : TVL_NO_MOD;
        if (status_ != TVL_NO_ERROR) {
            reportAddError(file);
            return;
        }
        type_ = info.type;
        referencing->deferReference(id);
    }
    ~TokenRefOp() override {
        if (!attached_) return;
        if (tvlGroup* g = group(); g != nullptr) {
            InternalUse use(g);
            if (use.group() != nullptr) use.group()->removeItem(token_);
        }
    }

    TVLStatus registrationStatus() const override {
        const TVLStatus s = tvlOperator::registrationStatus();
        return s != TVL_NO_ERROR ? s : status_;
    }

    // Adds the referenced token's item.
    TVLStatus attach() override {
        TVLStatus s = TVL_NO_MOD;
        if (tvlGroup* g = group(); g != nullptr) {
            InternalUse use(g);
            s = use.group() != nullptr ? use.group()->addItem(token_, nullptr) : TVL_INV_OBJ;
        }
        if (s != TVL_NO_ERROR) {
            tvlLocalModule* m = localModule();
            const std::shared_ptr<tvlModuleSource> source = m != nullptr ? m->source() : nullptr;
            reportAddError(source != nullptr ? source->fileName() : tvlString());
            return s;
        }
        attached_ = true;
        return TVL_NO_ERROR;
    }

  protected:
    void reportAddError(const tvlString& file) const {
        tvlError("%s: Error adding %sToken %lu/%lu", file.at(0) != nullptr ? file.at(0) : "",
                 prefix(), plainToken(), static_cast<unsigned long>(referencingArray_));
    }
    const char* prefix() const { return (token_ & kInternalBit) != 0 ? "Internal " : ""; }
    unsigned long plainToken() const { return token_ & ~kInternalBit; }

    // The referenced item, found again in its group; null once it went away.
    tvlLocalItem* referenced() const {
        tvlGroup* g = attached_ ? group() : nullptr;
        if (g == nullptr) return nullptr;
        InternalUse use(g);
        tvlItem* item = use.group() != nullptr ? use.group()->findItem(token_) : nullptr;
        tvlItemImp* imp = item != nullptr ? item->obj() : nullptr;
        return imp != nullptr ? imp->localImp() : nullptr;
    }
    tvlLocalModule* localModule() const {
        tvlModuleImp* imp = module_ != nullptr ? module_->obj() : nullptr;
        return imp != nullptr ? imp->localModule() : nullptr;
    }
    static uint32_t maximumAgeFor(short mode) { return mode == 0 ? 0xFFFFFFFFu : 0; }
    // Both levels raised to those of a chain's root.
    void followLevels(const tvlMARBELChain* chain) {
        if (chain == nullptr || chain->root() == nullptr) return;
        raiseFirstLevel(chain->root()->firstLevel());
        raiseSecondLevel(chain->root()->secondLevel());
    }

    TVLStatus status_ = TVL_NO_ERROR;
    // The referenced token as its entry will describe it.
    tvlTypeSize type_;
    tvlModuleTokenInfo moduleInfo_;

  private:
    // The module, or the array of the referencing item for a token of that array.
    tvlGroup* group() const {
        if (module_ == nullptr) return nullptr;
        if (array_ == 0) return module_;
        tvlModuleImp* imp = module_->obj();
        return imp != nullptr ? imp->findArray(array_) : nullptr;
    }

    tvlModule* module_;
    uint16_t array_;
    uint16_t referencingArray_;
    uint32_t token_;
    bool attached_ = false;
};

class TokenReadOp final : public TokenRefOp {
  public:
    TokenReadOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p,
                tvlActualItem* referencing, bool internal, const tvlString& file)
        : TokenRefOp(id, store, kind, n, p, referencing, internal, file) {
        if (status_ != TVL_NO_ERROR) return;
        setType(type_);
        if ((moduleInfo_.mask & tvlModuleTokenInfo::kReadExp) == 0) {
            tvlError("%sToken %lu is referenced by a TR#/IR# but has no ReadExp", prefix(),
                     plainToken());
            status_ = TVL_FILE_FMT;
        }
    }

  protected:
    TVLStatus prepareOperands(tvlEvalContext& ctx, short mode) override {
        tvlLocalItem* item = referenced();
        tvlActualItem* entry = item != nullptr ? item->entry() : nullptr;
        if (entry == nullptr) return TVL_INV_TKN;
        if (tvlMARBELElem::secondLevel() == 1 && (item->canWrite() != 0 || entry->isAppItem() != 0))
            raiseSecondLevel(2);
        tvlReadChain* chain = entry->readChain();
        TVLStatus s = TVL_NO_ERROR;
        if (chain != nullptr) s = tvlCombineNoVal(s, chain->prepare(ctx, maximumAgeFor(mode), 1));
        if (tvlMARBELElem::firstLevel() == 1) dropFirstLevel();
        if (tvlMARBELElem::secondLevel() == 1) dropSecondLevel();
        followLevels(chain);
        return s != TVL_NO_ERROR || tvlMARBELElem::secondLevel() == 0 ? s : TVL_NO_VAL;
    }

    TVLStatus compute(tvlEvalContext& ctx) override {
        tvlLocalItem* item = referenced();
        tvlActualItem* entry = item != nullptr ? item->entry() : nullptr;
        if (entry == nullptr) return TVL_INV_TKN;
        if (item->hasDesiredValue() != 0) {
            tvlValue desired;
            if (TVLStatus s = item->getDesiredValue(desired); s != TVL_NO_ERROR) return s;
            return tvlStoreResult(*this, desired);
        }
        tvlReadChain* chain = entry->readChain();
        if (chain == nullptr) {
            tvlError("Token %lu is referred by a TR#/IR# but has no ReadExp",
                     static_cast<unsigned long>(entry->token()));
            return TVL_FILE_FMT;
        }
        tvlValue v;
        const TVLStatus s = chain->evaluate(ctx);
        chain->getValue(v, ctx.linearIndex());
        if (s != TVL_NO_ERROR) {
            if (v.getReadStatus() == TVL_NOT_READ) setReadStatus(TVL_NOT_READ);
            return s;
        }
        return tvlStoreResult(*this, v);
    }
};

class TokenWriteOp final : public TokenRefOp {
  public:
    TokenWriteOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p,
                 tvlActualItem* referencing, bool internal, const tvlString& file)
        : TokenRefOp(id, store, kind, n, p, referencing, internal, file) {
        raiseSecondLevel(2);
        setType(tvlTypeSize(TVL_UCHAR));
        if (status_ == TVL_NO_ERROR && (moduleInfo_.mask & tvlModuleTokenInfo::kWriteExp) == 0) {
            tvlError("%sToken %lu is referenced by a TW#/IW# but has no WriteExp", prefix(),
                     plainToken());
            status_ = TVL_FILE_FMT;
        }
    }

  protected:
    TVLStatus prepareOperands(tvlEvalContext& ctx, short mode) override {
        const TVLStatus operandStatus = tvlOperator::prepareOperands(ctx, mode);
        tvlLocalItem* item = referenced();
        tvlActualItem* entry = item != nullptr ? item->entry() : nullptr;
        if (entry == nullptr) return TVL_INV_TKN;
        tvlWriteChain* chain = entry->writeChain();
        TVLStatus chainStatus = TVL_NO_ERROR;
        if (chain != nullptr) chainStatus = chain->prepare(ctx, maximumAgeFor(mode), 1);
        followLevels(chain);
        pending_ = item->getType().type != TVL_NONE;
        return chainStatus != TVL_NO_ERROR && operandStatus != TVL_DISABLED ? chainStatus
                                                                           : operandStatus;
    }

    TVLStatus evaluateOperands(tvlEvalContext& ctx) override {
        if (!pending_) return compute(ctx);
        if (TVLStatus s = operand(0)->evaluate(ctx); s != TVL_NO_ERROR) return s;
        tvlLocalItem* item = referenced();
        if (item == nullptr) return TVL_INV_TKN;
        if (TVLStatus s = item->setDesiredValue(operand(0)->value()); s != TVL_NO_ERROR) return s;
        if (ctx.pass() != 0) return TVL_COMP_INC;
        // The write chain runs in the next cycle, with the desired value just set.
        ctx.clearVisited();
        if (tvlWriteChain* chain = item->entry()->writeChain(); chain != nullptr)
            chain->prepare(ctx, 0xFFFFFFFFu, 1);
        ctx.raiseDeviceClasses(1);
        pending_ = false;
        return TVL_COMP_INC;
    }

    TVLStatus compute(tvlEvalContext& ctx) override {
        tvlLocalItem* item = referenced();
        tvlActualItem* entry = item != nullptr ? item->entry() : nullptr;
        if (entry == nullptr) return TVL_INV_TKN;
        tvlWriteChain* chain = entry->writeChain();
        if (chain == nullptr) return TVL_FILE_FMT;
        if (TVLStatus s = chain->evaluate(ctx); s != TVL_NO_ERROR) return s;
        return setValue(tvlValue(static_cast<unsigned char>(chain->written(ctx.linearIndex()))));
    }

  private:
    bool pending_ = false;
};

template <class Op, uint8_t Code, bool Internal>
class TokenRefCtor final : public tvlOperatorCtor {
  public:
    TokenRefCtor() : tvlOperatorCtor(*tvlElementRowByCode(Code)) {}
    tvlOperator* create(tvlLoadContext& ctx, uint16_t id, uint32_t parameter,
                        tvlMARBELElem*) const override {
        return new (std::nothrow) Op(id, &ctx.store(), kind(), operandCount(parameter), parameter,
                                     ctx.loadingItem(), Internal, ctx.fileName());
    }
};

}  // namespace

// Registered when the library loads.
using EXTTOKENREAD_OpCtor = TokenRefCtor<TokenReadOp, 80, false>;
using INTTOKENREAD_OpCtor = TokenRefCtor<TokenReadOp, 50, true>;
using EXTTOKENWRITE_OpCtor = TokenRefCtor<TokenWriteOp, 81, false>;
using INTTOKENWRITE_OpCtor = TokenRefCtor<TokenWriteOp, 51, true>;

static const EXTTOKENREAD_OpCtor theExtTokenReadCtor;
static const INTTOKENREAD_OpCtor theIntTokenReadCtor;
static const EXTTOKENWRITE_OpCtor theExtTokenWriteCtor;
static const INTTOKENWRITE_OpCtor theIntTokenWriteCtor;
