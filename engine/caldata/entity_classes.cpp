// The class table. The value, array, string, constant, date-time, enumeration, operation and
// addressable entity classes put their creation functions into their rows as they arrive.
#include "entity_classes.h"

#include <array>

#include "addressable_entity.h"
#include "array_entity.h"
#include "constant_entity.h"
#include "date_time_entity.h"
#include "enumeration_entity.h"
#include "entity.h"
#include "float_entity.h"
#include "integer_entity.h"
#include "operation_entity.h"
#include "string_entity.h"

namespace caldata {

namespace {

template <class T>
NewEntity make() {
    com::Ptr<T> object = com::make<T>();
    NewEntity out;
    out.core = object.get();
    out.object = object.template as<IUnknown>();
    return out;
}

// Indexed by tagQzSymbolicType; one row per type up to SymUnknown.
constexpr std::array<EntityClass, 15> kClasses{{
    {nullptr, "Unable to create entity object."},                 // SymDataSource
    {nullptr, "Unable to create entity object."},                 // SymGrouping
    {make<CAddressableEntity>, "Unable to create addressable entity object."},  // SymStructure
    {make<CArrayX>, "Unable to create array entity object."},             // SymArray
    {make<CInt>, "Unable to create integer entity object."},           // SymInteger
    {make<CFloat>, "Unable to create floating-point entity object."},   // SymFloatingPoint
    {make<CAddressableEntity>, "Unable to create addressable entity object."},  // SymDataBlock
    {make<CAddressableEntity>, "Unable to create addressable entity object."},  // SymCodeBlock
    {make<CEnumerationEntity>, "Unable to create enumeration entity object."},  // SymEnumeration
    {make<CConstantEntity>, "Unable to create constant entity object."},  // SymConstant
    {nullptr, "Unable to create entity object."},                 // SymDynamic
    {make<CDateTimeEntity>, "Unable to create date/time entity object."},  // SymDateTime
    {make<CStringEntity>, "Unable to create string entity object."},  // SymString
    {make<COperationEntity>, "Unable to create operation entity object."},  // SymOperation
    {make<CAddressableEntity>, "Unable to create addressable entity object."},  // SymUnknown
}};

constexpr EntityClass kPlain{nullptr, "Unable to create entity object."};

}  // namespace

const EntityClass& entityClassOf(tagQzSymbolicType type) {
    const auto index = static_cast<std::size_t>(type);
    return index < kClasses.size() ? kClasses[index] : kPlain;
}

const EntityClass& addressableEntityClass() {
    return kClasses[static_cast<std::size_t>(tagQzSymbolicType::SymStructure)];
}

NewEntity makePlainEntity() {
    return make<CEntity>();
}

}  // namespace caldata
