// The in-process arrays (see array_imp.h).
#include <new>

#include "commlib/array.h"
#include "commlib/array_imp.h"
#include "commlib/element.h"
#include "commlib/item.h"
#include "commlib/item_imp.h"
#include "commlib/module.h"
#include "commlib/module_file.h"
#include "commlib/module_imp.h"
#include "commlib/platform.h"
#include "local_item_of.h"
#include "quelt/quelt.h"

tvlLocalArray::tvlLocalArray(tvlArray* facade, tvlModule* module, uint16_t arrayToken)
    : tvlArrayImp(facade), tvlLocalGroup(facade, module), arrayToken_(arrayToken) {
    const std::shared_ptr<tvlModuleSource> source = moduleSource();
    if (source == nullptr) {
        status_ = TVL_FILE_FMT;
        return;
    }
    tvlArrayInfo info;
    TVLStatus s = source->getArrayInfo(info, arrayToken);
    if (s == TVL_NO_ERROR) s = shape_.assign(info.dimensions);
    if (s == TVL_NO_ERROR) {
        try {
            indexes_.assign(shape_.dimensions(), 0);
            usedMaxima_.assign(shape_.dimensions(), 0);
            for (uint16_t k = 0; k < shape_.dimensions(); ++k) {
                auto* v = new tvlVariable(uint16_t(kFirstDimensionId - k), nullptr, TVL_USHORT);
                v->addRef();
                variables_.push_back(v);
                v->raiseSecondLevel(2);
            }
        } catch (const std::bad_alloc&) {
            s = TVL_MEM_ERR;
        }
    }
    if (s != TVL_NO_ERROR) {
        tvlError("%s: Array #%lu is not valid", source->fileName().at(0),
                 (unsigned long)arrayToken);
        status_ = TVL_FILE_FMT;
        return;
    }
    publishIndexes();
}

tvlLocalArray::~tvlLocalArray() {
    for (tvlVariable* v : variables_) v->release(0);
}

void tvlLocalArray::initialise() {
    // An array is not one of the module's groups.
    sync();
    if (status_ != TVL_NO_ERROR) return;
    tvlLocalModule* m = localModule();
    status_ = m != nullptr ? m->insertArray(arrayFacade_) : TVL_MEM_ERR;
    if (status_ != TVL_NO_ERROR) return;
    beginInternal();
    const TVLStatus s = addItem(kExistenceToken, &existence_);
    endInternal();
    if (s != TVL_NO_ERROR) existence_ = nullptr;
    if (s != TVL_NO_ERROR && s != TVL_INV_TKN) status_ = s;
}

void tvlLocalArray::destroyContents() {
    if (existence_ != nullptr) {
        beginInternal();
        removeItem(kExistenceToken);
        endInternal();
        existence_ = nullptr;
    }
    if (tvlLocalModule* m = localModule()) {
        tvlLock guard(*getModule());
        m->unlinkArray(arrayFacade_);
    }
    tvlLocalGroup::destroyContents();
}

tvlItemImp* tvlLocalArray::createItemImp(tvlItem* facade, uint32_t token) {
    return new (std::nothrow) tvlArrayItem(facade, arrayFacade_, token, arrayToken_);
}

void tvlLocalArray::publishIndexes() {
    for (size_t k = 0; k < variables_.size(); ++k)
        variables_[k]->setValue(tvlValue((unsigned short)indexes_[k]));
}

tvlVariable* tvlLocalArray::dimension(uint32_t dimension) {
    return dimension < variables_.size() ? variables_[dimension] : nullptr;
}

// ---- Positions ------------------------------------------------------------------------------

uint16_t tvlLocalArray::getIndex(uint16_t dimension) {
    return dimension < indexes_.size() ? indexes_[dimension] : 0;
}

uint16_t tvlLocalArray::getLinearIndex() {
    return shape_.linearIndex(indexes_);
}

TVLStatus tvlLocalArray::setIndex(uint16_t index, uint16_t dimension) {
    const TVLStatus s = shape_.setIndex(index, dimension, indexes_);
    if (s == TVL_NO_ERROR) publishIndexes();
    return s;
}

TVLStatus tvlLocalArray::nextIndex(uint16_t dimension) {
    const TVLStatus s = shape_.nextIndex(dimension, indexes_);
    if (s == TVL_NO_ERROR) publishIndexes();
    return s;
}

TVLStatus tvlLocalArray::setLinearIndex(uint16_t linear) {
    const TVLStatus s = shape_.setLinearIndex(linear, indexes_);
    if (s == TVL_NO_ERROR) publishIndexes();
    return s;
}

TVLStatus tvlLocalArray::nextLinearIndex() {
    const uint32_t next = uint32_t(getLinearIndex()) + 1;
    return next > 0xFFFF ? TVL_INV_INDEX : setLinearIndex(uint16_t(next));
}

TVLStatus tvlLocalArray::search(uint32_t token, const tvlValue& value, uint16_t dimension) {
    if (dimension >= shape_.dimensions()) return TVL_INV_DIM;
    tvlLocalItem* item = localOf(findItem(token));
    if (item == nullptr) return TVL_INV_TKN;
    beginInternal();
    const uint16_t start = indexes_[dimension];
    TVLStatus r;
    for (;;) {
        tvlValue at;
        r = item->getValue(at);
        if (r != TVL_NO_ERROR) break;
        if (tvlValue::compare(at, value) == 0) break;
        if (indexes_[dimension] >= shape_.maxIndex(dimension)) {
            r = TVL_NO_VAL;
            break;
        }
        ++indexes_[dimension];
        publishIndexes();
    }
    if (r != TVL_NO_ERROR) indexes_[dimension] = start;
    publishIndexes();
    endInternal();
    return r;
}

// ---- Features -------------------------------------------------------------------------------

void tvlLocalArray::loadFeatures() {
    if (featuresLoaded_) return;
    featuresLoaded_ = 1;
    const std::shared_ptr<tvlModuleSource> source = moduleSource();
    if (source == nullptr) return;
    const uint16_t n = source->numFeatures();
    for (uint16_t i = 0; i < n && features_.size() < kMaxFeatures; ++i) {
        const uint16_t feature = source->featureAt(i);
        if (source->arrayInFeature(arrayToken_, feature)) features_.push_back(feature);
    }
}

uint16_t tvlLocalArray::numFeatures() {
    loadFeatures();
    return uint16_t(features_.size());
}

uint16_t tvlLocalArray::getFeature(uint16_t position) {
    loadFeatures();
    return position < features_.size() ? features_[position] : 0;
}

short tvlLocalArray::inFeature(uint16_t feature) {
    loadFeatures();
    for (uint16_t f : features_)
        if (f == feature) return 1;
    return 0;
}

// ---- Read plan ------------------------------------------------------------------------------

TVLStatus tvlLocalArray::existenceAtCurrent(long& value) {
    tvlLocalItem* item = localOf(existence_);
    if (item == nullptr) return TVL_INV_TKN;
    tvlValue v;
    beginInternal();
    TVLStatus s = item->getValue(v);
    endInternal();
    if (s == TVL_NO_ERROR) s = v.getValue(value);
    return s;
}

TVLStatus tvlLocalArray::refreshMaxIndex(uint32_t maximumAge) {
    tvlLock guard(*arrayFacade_);
    // The existence item's own read runs the executor, which asks for the plan again.
    if (refreshing_ || existence_ == nullptr) return TVL_NO_ERROR;
    if (lastRefresh_ != 0 && maximumAge != 0 && tvlTickCount() - lastRefresh_ <= maximumAge)
        return TVL_NO_ERROR;
    refreshing_ = 1;
    lastRefresh_ = 0;
    tvlLocalItem* existence = localOf(existence_);
    TVLStatus s = existence != nullptr ? existence->read(maximumAge) : TVL_INV_TKN;
    if (s == TVL_NO_ERROR) {
        const uint16_t saved = getLinearIndex();
        beginInternal();
        std::vector<uint16_t> maxima;
        s = shape_.usedMaxima(
            [&](uint16_t linear, bool& used) {
                setLinearIndex(linear);
                long value = 0;
                const TVLStatus r = existenceAtCurrent(value);
                used = value != 0;
                return r;
            },
            maxima);
        endInternal();
        if (s == TVL_NO_ERROR) {
            usedMaxima_ = maxima;
            lastRefresh_ = tvlTimeStamp();  // 0 is the "no plan" mark
        }
        setLinearIndex(saved);
    }
    refreshing_ = 0;
    return s;
}

TVLStatus tvlLocalArray::firstUsedPosition() {
    TVLStatus s = setLinearIndex(0);
    if (s != TVL_NO_ERROR || existence_ == nullptr || lastRefresh_ == 0) return s;
    long value = 0;
    s = existenceAtCurrent(value);
    if (s != TVL_NO_ERROR) return s;
    return value == 0 ? TVL_INV_INDEX : TVL_NO_ERROR;
}

TVLStatus tvlLocalArray::nextUsedPosition() {
    // Without a plan (no existence item, or the existence item's own read) every position.
    if (existence_ == nullptr || lastRefresh_ == 0) return nextLinearIndex();
    const TVLStatus s = tvlArrayShape::nextUsedPosition(usedMaxima_, indexes_);
    publishIndexes();
    return s;
}
