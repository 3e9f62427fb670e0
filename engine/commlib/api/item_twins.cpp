// The flat functions of items.
#include "commlib/item_twins.h"

// Offers the item's members as flat functions that take the item as first argument, which must not
// be null. Locking and fallbacks are left to the members. A null out-pointer is replaced by a
// local that is thrown away, so the member still runs and its status still counts; a null input
// value is refused instead.
int16_t TVLITEM_canRead(tvlItem* item) {
    return item->canRead();
}
int16_t TVLITEM_canWrite(tvlItem* item) {
    return item->canWrite();
}
TVLStatus TVLITEM_checkReadDeps(tvlItem* item, uint16_t* count) {
    uint16_t none = 0;
    // Both branches are lvalues of one type, so the member's reference binds to the caller's own
    // variable and not to a copy.
    return item->checkReadDeps(count != nullptr ? *count : none);
}
TVLStatus TVLITEM_checkWriteDeps(tvlItem* item, uint16_t* count) {
    uint16_t none = 0;
    return item->checkWriteDeps(count != nullptr ? *count : none);
}
TVLStatus TVLITEM_clearDesiredValue(tvlItem* item) {
    return item->clearDesiredValue();
}
tvlDependency* TVLITEM_dependency(tvlItem* item, uint16_t position) {
    return item->dependency(position);
}
int16_t TVLITEM_getDecimal(tvlItem* item) {
    return item->getDecimal();
}
// With a null value the caller still learns the status, and the result goes into the local.
TVLStatus TVLITEM_getDesiredValue(tvlItem* item, tvlValue* value) {
    tvlValue none;
    return item->getDesiredValue(value != nullptr ? *value : none);
}
uint16_t TVLITEM_getDesiredValueCount(tvlItem* item) {
    return item->getDesiredValueCount();
}
tvlGroup* TVLITEM_getGroup(tvlItem* item) {
    // Turns the member's reference into a pointer to the same group object.
    return &item->getGroup();
}
TVLStatus TVLITEM_getMax(tvlItem* item, tvlValue* value, uint32_t* token) {
    tvlValue noValue;
    uint32_t noToken = 0;
    // The two pointers are tested separately: with a value and a null token, the value is filled
    // and the token is dropped.
    return item->getMax(value != nullptr ? *value : noValue, token != nullptr ? *token : noToken);
}
TVLStatus TVLITEM_getMin(tvlItem* item, tvlValue* value, uint32_t* token) {
    tvlValue noValue;
    uint32_t noToken = 0;
    return item->getMin(value != nullptr ? *value : noValue, token != nullptr ? *token : noToken);
}
double TVLITEM_getPrecision(tvlItem* item) {
    return item->getPrecision();
}
uint32_t TVLITEM_getReadInterval(tvlItem* item) {
    return item->getReadInterval();
}
uint16_t TVLITEM_getReadPriority(tvlItem* item) {
    return item->getReadPriority();
}
uint16_t TVLITEM_getSet(tvlItem* item) {
    return item->getSet();
}
uint32_t TVLITEM_getToken(tvlItem* item) {
    return item->getToken();
}
TVLDataType TVLITEM_getType(tvlItem* item) {
    return item->getType().type;
}
// Type and size come from two separate getType calls, each with its own locking.
uint16_t TVLITEM_getSize(tvlItem* item) {
    return item->getType().size;
}
uint16_t TVLITEM_getUnits(tvlItem* item) {
    return item->getUnits();
}
uint16_t TVLITEM_getUnitsFamily(tvlItem* item) {
    return item->getUnitsFamily();
}
uint16_t TVLITEM_getUsage(tvlItem* item, uint16_t position) {
    return item->getUsage(position);
}
// A null value does not skip the work: the automatic read, where it applies, still takes place.
TVLStatus TVLITEM_getValue(tvlItem* item, tvlValue* value) {
    tvlValue none;
    return item->getValue(value != nullptr ? *value : none);
}
int16_t TVLITEM_hasDesiredValue(tvlItem* item) {
    return item->hasDesiredValue();
}
int16_t TVLITEM_hasUsage(tvlItem* item, uint16_t usage) {
    return item->hasUsage(usage);
}
int16_t TVLITEM_hasValue(tvlItem* item) {
    return item->hasValue();
}
uint16_t TVLITEM_numDependencies(tvlItem* item) {
    return item->numDependencies();
}
uint16_t TVLITEM_numUsages(tvlItem* item) {
    return item->numUsages();
}
TVLStatus TVLITEM_read(tvlItem* item, uint32_t maximumAge) {
    return item->read(maximumAge);
}
TVLStatus TVLITEM_resolveWriteDeps(tvlItem* item) {
    return item->resolveWriteDeps();
}
TVLStatus TVLITEM_setDesiredValue(tvlItem* item, const tvlValue* value) {
    // Refused before the item is touched, so no lock is taken and a desired value set earlier
    // stays.
    return value != nullptr ? item->setDesiredValue(*value) : TVL_INV_TYPE;
}
// Gives no status, so a caller cannot tell when an item without an implementation ignored the
// priority.
void TVLITEM_setReadPriority(tvlItem* item, uint16_t priority) {
    item->setReadPriority(priority);
}
TVLStatus TVLITEM_write(tvlItem* item) {
    return item->write();
}
