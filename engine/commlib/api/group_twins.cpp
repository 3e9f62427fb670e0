// The flat functions of groups.
#include "commlib/group_twins.h"

// `group` must point to a live group: the functions here call through it without a null test.
TVLStatus TVLGRP_addAllItems(tvlGroup* group) {
    return group->addAllItems();
}
// A null `item` is allowed; it is also the member's own default.
TVLStatus TVLGRP_addItem(tvlGroup* group, uint32_t token, tvlItem** item) {
    return group->addItem(token, item);
}
TVLStatus TVLGRP_addItemsWithUsage(tvlGroup* group, uint16_t usage) {
    return group->addItemsWithUsage(usage);
}
TVLStatus TVLGRP_checkReadDeps(tvlGroup* group, uint16_t* count) {
    uint16_t none = 0;
    // Both branches are uint16_t lvalues, so the member's reference binds to the caller's variable
    // itself, not to a copy: a count of 3 lands in *count. With a null pointer the count goes to
    // the local and is lost, but the check still runs and its status is returned.
    return group->checkReadDeps(count != nullptr ? *count : none);
}
void TVLGRP_clearItems(tvlGroup* group) {
    group->clearItems();
}
tvlItem* TVLGRP_findItem(tvlGroup* group, uint32_t token) {
    return group->findItem(token);
}
uint16_t TVLGRP_getArrayToken(tvlGroup* group) {
    return group->getArrayToken();
}
TVLStatus TVLGRP_getItemValue(tvlGroup* group, uint32_t token, tvlValue* value) {
    tvlValue none;
    // The same binding as in TVLGRP_checkReadDeps: with a null `value` the lookup, and any read it
    // needs, still takes place, and only the status reaches the caller.
    return group->getItemValue(token, value != nullptr ? *value : none);
}
tvlModule* TVLGRP_getModule(tvlGroup* group) {
    // The member answers a reference, which C cannot express, so its address is handed out.
    return &group->getModule();
}
tvlItem* TVLGRP_item(tvlGroup* group, uint16_t position) {
    return group->item(position);
}
uint16_t TVLGRP_numItems(tvlGroup* group) {
    return group->numItems();
}
TVLStatus TVLGRP_read(tvlGroup* group, uint32_t maximumAge, uint16_t level) {
    return group->read(maximumAge, level);
}
TVLStatus TVLGRP_removeItem(tvlGroup* group, uint32_t token) {
    return group->removeItem(token);
}
void TVLGRP_setReadPriorities(tvlGroup* group, uint16_t priority) {
    group->setReadPriorities(priority);
}
TVLStatus TVLGRP_sortItemsByName(tvlGroup* group, uint16_t language, int16_t descending) {
    return group->sortItemsByName(language, descending);
}
TVLStatus TVLGRP_sortItemsByToken(tvlGroup* group, int16_t descending) {
    return group->sortItemsByToken(descending);
}
