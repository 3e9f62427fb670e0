// The one table from symbolic type to entity class: a creation function and the text raised
// when the object made does not answer IQzCalEntity. Each entity class fills its row; a row
// without a creation function makes a plain CEntity.
#pragma once

#include "caldata/ambrel.h"
#include "com/ptr.h"
#include "symtree/symbolic_data.h"

namespace caldata {

class EntityCore;

// A new entity object, not yet initialised.
struct NewEntity {
    com::Ptr<IUnknown> object;
    EntityCore* core = nullptr;
};
using EntityMaker = NewEntity (*)();

struct EntityClass {
    EntityMaker make;         // null: a plain CEntity until the class exists
    const char* failureText;  // E_FAIL text when the object does not answer IQzCalEntity
};

// The class of a symbolic type (SymGrouping, SymDataSource, SymDynamic and values above
// SymUnknown make plain entities).
const EntityClass& entityClassOf(tagQzSymbolicType type);
// The class the dynamic resolution falls back to, and that structures, data and code blocks
// and unknown items use when they are not dynamic.
const EntityClass& addressableEntityClass();
// A plain CEntity.
NewEntity makePlainEntity();

}  // namespace caldata

namespace caldata {
// An entity of the class, initialised; raises E_FAIL with the class's text when the object
// does not answer IQzCalEntity.
com::Ptr<IQzCalEntity> makeEntityOfClass(const EntityClass& entityClass, IQzTreeNode* node,
                                         tagQzSymbolicType type, IQzAmbrel* server);
}  // namespace caldata
