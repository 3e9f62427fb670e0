// The flat functions of arrays.
#include "commlib/array_twins.h"

// The array is dereferenced without a test, here and in the functions below that forward to a
// member, so the caller passes a live array. The member takes the array's lock and answers 0 when
// there is no implementation.
uint16_t TVLARR_getArraySize(tvlArray* array) {
    return array->getArraySize();
}
uint16_t TVLARR_maxDimension(tvlArray* array) {
    return array->maxDimension();
}
uint16_t TVLARR_maxIndex(tvlArray* array, uint16_t dimension) {
    return array->maxIndex(dimension);
}
uint16_t TVLARR_getIndex(tvlArray* array, uint16_t dimension) {
    return array->getIndex(dimension);
}
TVLStatus TVLARR_setIndex(tvlArray* array, uint16_t index, uint16_t dimension) {
    return array->setIndex(index, dimension);
}
TVLStatus TVLARR_nextIndex(tvlArray* array, uint16_t dimension) {
    return array->nextIndex(dimension);
}
uint16_t TVLARR_getLinearIndex(tvlArray* array) {
    return array->getLinearIndex();
}
TVLStatus TVLARR_setLinearIndex(tvlArray* array, uint16_t linear) {
    return array->setLinearIndex(linear);
}
TVLStatus TVLARR_nextLinearIndex(tvlArray* array) {
    return array->nextLinearIndex();
}
TVLStatus TVLARR_search(tvlArray* array, uint32_t token, const tvlValue* value,
                        uint16_t dimension) {
    // The member takes a reference, which cannot be null, so a null value pointer is answered
    // before the array is touched or locked.
    return value != nullptr ? array->search(token, *value, dimension) : TVL_INV_TYPE;
}
uint16_t TVLARR_numFeatures(tvlArray* array) {
    return array->numFeatures();
}
uint16_t TVLARR_getFeature(tvlArray* array, uint16_t position) {
    return array->getFeature(position);
}
int16_t TVLARR_inFeature(tvlArray* array, uint16_t feature) {
    return array->inFeature(feature);
}
tvlGroup* TVLARR_grp(tvlArray* array) {
    // A conversion to the base class: the same object, no lock taken, and null stays null.
    return array;
}
