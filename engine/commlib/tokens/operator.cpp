// The operator base: operands, levels, pass stamps and the two-phase evaluation protocol,
// with the reference mirroring of elements that belong to a master's scope.
#include "commlib/operator.h"

#include <utility>

TVLStatus tvlCombineStatus(TVLStatus sofar, TVLStatus next, TVLStatus weak) {
    if (sofar == TVL_NO_ERROR || (sofar == weak && next != TVL_NO_ERROR)) return next;
    return sofar;
}

tvlOperator::tvlOperator(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t operandCount,
                         uint32_t parameter)
    : tvlMARBELElem(id, store, kind),
      operands_(operandCount, nullptr),
      operandCount_(operandCount),
      parameter_(parameter) {
    raiseFirstLevel(1);
    raiseSecondLevel(1);
}

tvlOperator::~tvlOperator() {
    releaseOperands();
}

void tvlOperator::releaseOperands() {
    for (tvlMARBELElem*& e : operands_) {
        if (e != nullptr) std::exchange(e, nullptr)->release(0);
    }
}

uint32_t tvlOperator::addRef() {
    uint32_t n = tvlRefCount::addRef();
    tvlMasterOp* m = master_;
    if (scoped_ && m->scopeClosed() && !m->tearingDown()) {
        ++m->internal_;
        m->addRef();
    }
    return n;
}

uint32_t tvlOperator::release(short keep) {
    tvlMasterOp* m = master_;
    if (scoped_ && m->scopeClosed() && !m->tearingDown()) {
        // The scope frees its elements in the master's teardown, never one by one.
        uint32_t n = tvlRefCount::release(1);
        if (m->internal_ != 0) --m->internal_;
        // A kept element (the loader's stack) keeps its scope too, for the caller to take.
        m->release(keep);  // may tear the scope down, this element with it
        return n;
    }
    return tvlRefCount::release(keep);
}

uint16_t tvlOperator::firstLevel() const {
    if (master_ != nullptr && !master_->busy()) return master_->firstLevel();
    return tvlMARBELElem::firstLevel();
}

uint16_t tvlOperator::secondLevel() const {
    if (master_ != nullptr && !master_->busy()) return master_->secondLevel();
    return tvlMARBELElem::secondLevel();
}

TVLStatus tvlOperator::setOperand(uint16_t index, tvlMARBELElem* e) {
    if (index >= operandCount_) return TVL_INV_INDEX;
    if (TVLStatus s = checkOperand(index, e); s != TVL_NO_ERROR) return s;
    if (e != nullptr) e->addRef();
    tvlMARBELElem* old = std::exchange(operands_[index], e);
    if (old != nullptr) old->release(0);
    return TVL_NO_ERROR;
}

TVLStatus tvlOperator::checkOperand(uint16_t, tvlMARBELElem*) {
    return TVL_NO_ERROR;
}

TVLStatus tvlOperator::prepare(tvlEvalContext& ctx, short mode) {
    TVLStatus s = hasValue() ? TVL_NO_ERROR : TVL_NO_VAL;
    if (master_ != nullptr) {
        TVLStatus m = master_->prepare(ctx, mode);
        if (m != TVL_INV_CTX) {
            s = tvlCombineNoVal(s, m);
            if (s == TVL_NO_VAL) invalidate();
            return s;
        }
        s = hasValue() ? TVL_NO_ERROR : TVL_NO_VAL;
    }
    if (ctx.testAndSetVisited(id()) == 0 &&
        ((firstLevel() != 0 && mode != 0) || secondLevel() != 0 || !hasValue())) {
        s = tvlCombineNoVal(s, prepareOperands(ctx, mode));
    }
    if (s == TVL_NO_VAL) invalidate();
    return s;
}

TVLStatus tvlOperator::prepareOperands(tvlEvalContext& ctx, short mode) {
    TVLStatus s = TVL_NO_ERROR;
    const bool relevel = tvlMARBELElem::firstLevel() == 1 || tvlMARBELElem::secondLevel() == 1;
    if (relevel) {
        dropFirstLevel();
        dropSecondLevel();
    }
    for (tvlMARBELElem* e : operands_) {
        if (e == nullptr) continue;
        s = tvlCombineNoVal(s, e->prepare(ctx, mode));
        if (relevel) {
            raiseFirstLevel(e->firstLevel());
            raiseSecondLevel(e->secondLevel());
        }
    }
    return s;
}

bool tvlOperator::chainLacksValue() const {
    for (const tvlOperator* e = this; e != nullptr; e = e->master_) {
        if (!e->hasValue()) return true;
    }
    return false;
}

TVLStatus tvlOperator::evaluate(tvlEvalContext& ctx) {
    if (master_ != nullptr && chainLacksValue()) {
        TVLStatus m = master_->evaluate(ctx);
        if (m != TVL_INV_CTX) return m;
    }
    if (hasValue()) return TVL_NO_ERROR;
    switch (stamp_) {
        case kStampLinkError:
            return TVL_DL_ERR;
        case kStampRejected:
            return TVL_MOD_REJ;
        case kStampTimeOut:
            return TVL_DL_TIME;
        default:
            break;
    }
    if (stamp_ == ctx.pass()) return TVL_COMP_INC;
    TVLStatus s = evaluateOperands(ctx);
    switch (s) {
        case TVL_DL_TIME:
            stamp_ = kStampTimeOut;
            break;
        case TVL_DL_ERR:
            stamp_ = kStampLinkError;
            break;
        case TVL_MOD_REJ:
            stamp_ = kStampRejected;
            break;
        default:
            stamp_ = ctx.pass();
            break;
    }
    return s;
}

TVLStatus tvlOperator::evaluateOperands(tvlEvalContext& ctx) {
    TVLStatus a = TVL_NO_ERROR;
    for (tvlMARBELElem* e : operands_) {
        if (e == nullptr) continue;
        a = tvlCombineCompInc(a, e->evaluate(ctx));
        if (a != TVL_NO_ERROR && a != TVL_COMP_INC) break;
    }
    const bool wasNotRead = getReadStatus() == TVL_NOT_READ;
    if (a == TVL_NO_ERROR) {
        a = compute(ctx);
        if (!wasNotRead) {
            for (tvlMARBELElem* e : operands_) {
                if (e != nullptr && e->getReadStatus() == TVL_NOT_READ) {
                    setReadStatus(TVL_NOT_READ);
                    return a;
                }
            }
            // A value the computation itself could not read (a secured read whose item failed).
            if (getReadStatus() == TVL_NOT_READ) return a;
        }
    }
    setReadStatus(wasNotRead ? TVL_NOT_READ : TVL_NO_ERROR);
    return a;
}

void tvlOperator::invalidate() {
    stamp_ = kStampInvalid;
    tvlMARBELElem::invalidate();
}

void tvlOperator::invalidateScope(tvlEvalContext& ctx, tvlMARBELElem* root) {
    bool reached = root == this;
    for (const tvlOperator* m = master_; !reached && m != nullptr; m = m->master_) {
        reached = m == root;
    }
    if (!reached || ctx.testAndSetVisited(id()) != 0) return;
    invalidate();
    for (tvlMARBELElem* e : operands_) {
        if (e != nullptr) e->invalidateScope(ctx, root);
    }
}

// An element belongs to one master's scope: the master that drives its evaluation. One that an
// inner master's scope holds and that also reaches an enclosing master's slave (an inner loop
// body using the outer position) would need both to drive it. It is refused, and its data file
// fails the load with TVL_INV_CTX, rather than handed over to the enclosing master while the
// inner one is busy, which would leave the inner rounds to a master that does not run them.
TVLStatus tvlOperator::attachMaster(tvlMasterOp* master) {
    if (master_ != nullptr && master_ != master) return TVL_INV_CTX;
    master_ = master;
    return TVL_NO_ERROR;
}

TVLStatus tvlScopeWalk::visit(tvlMARBELElem* e, short& found) {
    found = 0;
    if (e == nullptr) return TVL_NO_ERROR;
    if (auto it = decided.find(e); it != decided.end()) {
        found = it->second;
        return TVL_NO_ERROR;
    }
    TVLStatus s = e->bindScope(*this, found);
    decided.emplace(e, found);
    return s;
}

TVLStatus tvlOperator::bindScope(tvlScopeWalk& walk, short& found) {
    found = 0;
    for (tvlMARBELElem* e : operands_) {
        short below = 0;
        if (TVLStatus s = walk.visit(e, below); s != TVL_NO_ERROR) return s;
        found = short(found | below);
    }
    if (found == 0) return TVL_NO_ERROR;
    // Already in another master's scope: one element cannot belong to two.
    if (TVLStatus s = attachMaster(walk.master); s != TVL_NO_ERROR) return s;
    walk.scope.push_back(this);
    return TVL_NO_ERROR;
}
