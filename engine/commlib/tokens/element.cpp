// Elements, variables, the element store and the loader's element stack.
#include "commlib/element.h"

#include "commlib/element_ctor.h"

// Gives elements their default behaviour and their place in a store, and holds the stack through
// which the loader passes them on. An element enters its store while it is being constructed and
// leaves it on destruction, but only if the store accepted it. The stored value's flag shares one
// flag word with the second level, so the code that changes either one masks its own bits. The
// stack takes a reference for each entry it holds; a popped element comes back without that
// reference, and its receiver has to claim it or free it.
short tvlElemKey::equals(const tvlHashKey& other) const {
    const auto* k = dynamic_cast<const tvlElemKey*>(&other);
    return k != nullptr && k->id_ == id_;
}

tvlMARBELElem::tvlMARBELElem(uint16_t id, tvlMARBELStore* store, int32_t kind)
    : tvlRefCount(1), kind_(kind), key_(id) {
    if (store == nullptr) return;
    registration_ = store->insert(this);
    // A refused element must never remove the one that holds its identifier.
    if (registration_ == TVL_NO_ERROR) store_ = store;
}

tvlMARBELElem::~tvlMARBELElem() {
    if (store_ != nullptr) store_->remove(key_);
}

// Looks at the level alone: an element with a second level above 0 answers TVL_NO_VAL here even if
// a value is already stored, while evaluate() goes by the stored value.
TVLStatus tvlMARBELElem::prepare(tvlEvalContext&, short) {
    return secondLevel() != 0 ? TVL_NO_VAL : TVL_NO_ERROR;
}

TVLStatus tvlMARBELElem::attachMaster(tvlMasterOp*) {
    return TVL_INV_CTX;
}

void tvlMARBELElem::invalidateScope(tvlEvalContext&, tvlMARBELElem*) {}

TVLStatus tvlMARBELElem::bindScope(tvlScopeWalk&, short& found) {
    found = 0;
    return TVL_NO_ERROR;
}

TVLStatus tvlMARBELElem::evaluate(tvlEvalContext&) {
    return hasValue() ? TVL_NO_ERROR : TVL_NO_VAL;
}

TVLStatus tvlMARBELElem::setValue(const tvlValue& v) {
    TVLStatus s = value_.setValue(v);
    if (s == TVL_NO_ERROR) flags2_ |= 1u;
    return s;
}

void tvlMARBELElem::raiseFirstLevel(uint16_t n) {
    n &= 3u;
    if (n > firstLevel()) flags1_ = uint16_t((flags1_ & ~3u) | n);
}

// The second level sits in bits 1 and 2 of flags2_, above the value flag in bit 0. Raising to 2
// with flags2_ at 3 (value present, level 1) clears bits 1 and 2, leaving 1, then sets 4, giving
// 5: level 2 with the value flag kept. A lower or equal n changes nothing, and an n of 4 is masked
// to 0.
void tvlMARBELElem::raiseSecondLevel(uint16_t n) {
    n &= 3u;
    uint16_t own = (flags2_ >> 1) & 3u;
    if (n > own) flags2_ = uint16_t((flags2_ & ~6u) | (n << 1));
}

void tvlMARBELElem::dropFirstLevel() {
    if ((flags1_ & 3u) == 1) flags1_ = uint16_t(flags1_ & ~3u);
}

// Takes back level 1 only; levels 2 and 3 stay, so a stronger mark survives a later drop.
void tvlMARBELElem::dropSecondLevel() {
    if (((flags2_ >> 1) & 3u) == 1) flags2_ = uint16_t(flags2_ & ~6u);
}

tvlVariable::tvlVariable() : tvlMARBELElem(0, nullptr, kTvlVariableKind) {
    addRef();
}

tvlVariable::tvlVariable(uint16_t id, tvlMARBELStore* store, const tvlTypeSize& type)
    : tvlMARBELElem(id, store, kTvlVariableKind) {
    setType(type);
    // The element is already in the store under the variable kind; a descriptor whose kind equals
    // the data type replaces that kind, and without one the variable kind stays.
    if (const tvlElementCtor* c = tvlElementCtor::findKind(type.type); c != nullptr) {
        setKind(c->kind());
    }
}

TVLStatus tvlElementStack::push(tvlMARBELElem* e) {
    TVLStatus s = list_.insertAt(e, 0);
    if (s == TVL_NO_ERROR) e->addRef();
    return s;
}

// The top is at index 0, where push() inserts. release(1) gives up the stack's reference but
// leaves the element alive for the caller, even if that was the last one; null means the stack was
// empty.
tvlMARBELElem* tvlElementStack::pop() {
    tvlList::Node* head = list_.head();
    if (head == nullptr) return nullptr;
    auto* e = static_cast<tvlMARBELElem*>(head->element);
    list_.removeAt(0);
    e->release(1);
    return e;
}

tvlMARBELElem* tvlElementStack::at(uint16_t index) const {
    tvlListIterator it(list_);
    return static_cast<tvlMARBELElem*>(it.at(index));
}

// Kept elements are out of reach of pop() and at(); they only stay referenced until clear().
TVLStatus tvlElementStack::keep(tvlMARBELElem* e) {
    TVLStatus s = kept_.append(e);
    if (s == TVL_NO_ERROR) e->addRef();
    return s;
}

// Unlinks each entry before releasing it, because release(0) may destroy the element and the list
// must not still point to it.
void tvlElementStack::clear() {
    for (tvlList* l : {&list_, &kept_}) {
        while (l->count() != 0) {
            auto* e = static_cast<tvlMARBELElem*>(l->head()->element);
            l->removeAt(0);
            e->release(0);
        }
    }
}
