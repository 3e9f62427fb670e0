// What a module keeps for the operators of its expressions: the lookup tables of its data
// file, read on first use, and its password, which data files may read and set.
#include <new>

#include "commlib/module.h"
#include "commlib/module_file.h"
#include "commlib/module_imp.h"
#include "commlib/port.h"
#include "commlib/port_imp.h"

const tvlModuleTable* tvlLocalModule::findTable(uint16_t number, tvlModuleSource* from) {
    tvlLock guard(*facade_);
    for (const auto& t : tables_) {
        if (t->table == number) return t.get();
    }
    const std::shared_ptr<tvlModuleSource> held = from != nullptr ? nullptr : source();
    tvlModuleSource* src = from != nullptr ? from : held.get();
    if (src == nullptr) return nullptr;
    std::unique_ptr<tvlModuleTable> table(new (std::nothrow) tvlModuleTable);
    if (table == nullptr || src->lookupTable(*table, number) != TVL_NO_ERROR) return nullptr;
    try {
        tables_.push_back(std::move(table));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return tables_.back().get();
}

tvlValue tvlLocalModule::passwordValue() {
    tvlLock guard(*facade_);
    return password_;
}

TVLStatus tvlLocalModule::setPasswordValue(const tvlValue& password) {
    tvlLock guard(*facade_);
    password_.reset();
    const TVLStatus s = password_.setValue(password);
    if (s != TVL_NO_ERROR) return s;
    tvlPort* p = port();
    tvlLocalPort* local = p != nullptr && p->obj() != nullptr ? p->obj()->localImp() : nullptr;
    if (local != nullptr) local->refreshDevicePasswords(facade_, password_);
    return s;
}
