// Master and slave operators: the scope a master encloses, its reference bookkeeping and
// teardown, and the evaluation a master drives for its whole scope.
#include <unordered_set>

#include "commlib/operator.h"
#include "quelt/quelt.h"

tvlMasterOp::tvlMasterOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t operandCount,
                         uint32_t parameter, uint16_t slaveCount, std::vector<int32_t> slaveKinds)
    : tvlOperator(id, store, kind, operandCount, parameter),
      slaveSlots_(slaveCount),
      slaveKinds_(std::move(slaveKinds)) {}

tvlMasterOp::~tvlMasterOp() {
    tearDown();
}

void tvlMasterOp::tearDown() {
    bits_ |= kTearingDown;
    releaseOperands();
    while (!slaves_.empty()) detachSlave(slaves_.back());
    bits_ &= uint8_t(~kTearingDown);
}

bool tvlMasterOp::attachSlave(tvlOperator* slave) {
    if (slave == nullptr) return false;
    bool known = false;
    for (int32_t k : slaveKinds_) known = known || k == slave->kind();
    if (slaves_.size() >= slaveSlots_ || !known || checkSlave(slave) != TVL_NO_ERROR) {
        slaveRefused(slave);
        return false;
    }
    slaves_.push_back(slave);
    slave->addRef();
    slave->master_ = this;
    return true;
}

void tvlMasterOp::detachSlave(tvlOperator* slave) {
    for (auto it = slaves_.begin(); it != slaves_.end(); ++it) {
        if (*it != slave) continue;
        slaves_.erase(it);
        slave->master_ = nullptr;
        slave->scoped_ = false;
        slave->release(0);
        return;
    }
}

TVLStatus tvlMasterOp::checkSlave(tvlOperator*) {
    return TVL_NO_ERROR;
}

bool tvlMasterOp::inScopeOf(const tvlMARBELElem* e, const tvlMasterOp* master) {
    const auto* op = dynamic_cast<const tvlOperator*>(e);
    return op != nullptr && op->scoped_ && op->master_ == master;
}

// Whether the master can be reached from below `e` (each element looked at once).
static bool reaches(const tvlMARBELElem* e, const tvlMARBELElem* target,
                    std::unordered_set<const tvlMARBELElem*>& seen) {
    if (e == target) return true;
    const auto* op = dynamic_cast<const tvlOperator*>(e);
    if (op == nullptr || !seen.insert(e).second) return false;
    for (uint16_t i = 0; i < op->operandCount(); ++i) {
        if (reaches(op->operand(i), target, seen)) return true;
    }
    return false;
}

TVLStatus tvlMasterOp::closeScope() {
    if (scopeClosed()) return TVL_NO_ERROR;
    tvlScopeWalk walk{this, {}, {}};
    // A slave that leads back to its own master would drive the master from inside.
    std::unordered_set<const tvlMARBELElem*> seen;
    for (tvlOperator* s : slaves_) {
        for (uint16_t i = 0; i < s->operandCount(); ++i) {
            if (reaches(s->operand(i), this, seen)) return TVL_INV_CTX;
        }
    }
    setBusy(true);
    TVLStatus status = TVL_NO_ERROR;
    for (uint16_t i = 0; i < operandCount() && status == TVL_NO_ERROR; ++i) {
        short found = 0;
        status = walk.visit(operand(i), found);
    }
    setBusy(false);
    if (status != TVL_NO_ERROR) {
        // Leave nothing half bound: the elements claimed so far go back to no master.
        for (tvlOperator* e : walk.scope) {
            if (e->master_ == this && !inSlaves(e)) e->master_ = nullptr;
        }
        return status;
    }

    // References held on the scope from outside: every reference on a scoped element
    // minus those its holders inside the scope (this master among them) hold.
    std::unordered_set<const tvlMARBELElem*> members(walk.scope.begin(), walk.scope.end());
    int64_t outside = 0;
    for (tvlOperator* e : walk.scope) outside += e->count();
    // A reference on an element of a nested master's closed scope is mirrored onto that
    // master, so it counts wherever it lands up the chain of masters.
    auto insideRefs = [&](const tvlOperator* holder) {
        for (uint16_t i = 0; i < holder->operandCount(); ++i) {
            const tvlMARBELElem* r = holder->operand(i);
            while (r != nullptr) {
                if (members.count(r) != 0) --outside;
                const auto* o = dynamic_cast<const tvlOperator*>(r);
                r = o != nullptr && o->scoped_ ? o->master_ : nullptr;
            }
        }
    };
    insideRefs(this);
    for (tvlOperator* e : walk.scope) insideRefs(e);
    for (tvlOperator* s : slaves_) {
        if (members.count(s) != 0) --outside;  // the reference attachSlave took
    }
    for (tvlOperator* e : walk.scope) e->scoped_ = true;
    internal_ = outside > 0 ? uint32_t(outside) : 0;
    for (uint32_t i = 0; i < internal_; ++i) addRef();
    bits_ |= kClosed;
    return TVL_NO_ERROR;
}

bool tvlMasterOp::inSlaves(const tvlOperator* e) const {
    for (const tvlOperator* s : slaves_) {
        if (s == e) return true;
    }
    return false;
}

TVLStatus tvlMasterOp::bindScope(tvlScopeWalk& walk, short& found) {
    found = 0;
    if (walk.master == this || busy()) return TVL_INV_CTX;
    if (TVLStatus s = closeScope(); s != TVL_NO_ERROR) return s;
    setBusy(true);
    TVLStatus s = tvlOperator::bindScope(walk, found);
    setBusy(false);
    return s;
}

TVLStatus tvlMasterOp::prepare(tvlEvalContext& ctx, short mode) {
    if (busy()) return TVL_INV_CTX;
    return tvlOperator::prepare(ctx, mode);
}

TVLStatus tvlMasterOp::evaluate(tvlEvalContext& ctx) {
    if (busy()) return TVL_INV_CTX;
    return tvlOperator::evaluate(ctx);
}

TVLStatus tvlMasterOp::prepareOperands(tvlEvalContext& ctx, short mode) {
    setBusy(true);
    TVLStatus s = TVL_NO_ERROR;
    for (tvlOperator* slave : slaves_) {
        s = tvlCombineNoVal(s, slave->prepare(ctx, mode));
        raiseFirstLevel(slave->firstLevel());
        raiseSecondLevel(slave->secondLevel());
    }
    s = tvlCombineNoVal(s, tvlOperator::prepareOperands(ctx, mode));
    setBusy(false);
    return s;
}

TVLStatus tvlMasterOp::evaluateOperands(tvlEvalContext& ctx) {
    // Busy from the first slave on: a slave that lacks a value hands its evaluation to a
    // master that is not busy, which would evaluate its slaves again without end.
    setBusy(true);
    TVLStatus a = TVL_NO_ERROR;
    for (tvlOperator* slave : slaves_) {
        a = tvlCombineCompInc(a, slave->evaluate(ctx));
        if (a != TVL_NO_ERROR && a != TVL_COMP_INC) break;
    }
    if (a == TVL_NO_ERROR || a == TVL_COMP_INC) {
        a = tvlCombineCompInc(a, tvlOperator::evaluateOperands(ctx));
    }
    setBusy(false);
    return a;
}

tvlSlaveOp::tvlSlaveOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t operandCount,
                       tvlMARBELElem* master)
    : tvlOperator(id, store, kind, operandCount, 0) {
    if (auto* m = dynamic_cast<tvlMasterOp*>(master); m != nullptr) m->attachSlave(this);
}

uint32_t tvlSlaveOp::parameter() const {
    return master() != nullptr ? master()->parameter() : tvlOperator::parameter();
}

TVLStatus tvlSlaveOp::registrationStatus() const {
    if (TVLStatus s = tvlOperator::registrationStatus(); s != TVL_NO_ERROR) return s;
    if (master() != nullptr) return TVL_NO_ERROR;
    tvlError("Error: Slave operator (%ld) does not have a master", long(kind()));
    return TVL_FILE_FMT;
}

void tvlSlaveOp::invalidateScope(tvlEvalContext& ctx, tvlMARBELElem* root) {
    if (root == master()) return;  // the master owns this value
    tvlOperator::invalidateScope(ctx, root);
}

TVLStatus tvlSlaveOp::bindScope(tvlScopeWalk& walk, short& found) {
    if (master() != walk.master) return tvlOperator::bindScope(walk, found);
    found = 1;
    bound_ = true;
    walk.scope.push_back(this);
    return TVL_NO_ERROR;
}
