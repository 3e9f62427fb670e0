// The entry points of libarbolt: the two classes, a new object per creation.
#include "com/module.h"

#include "symbolic_tree_component.h"
#include "tree_node.h"

KAVO_COM_MODULE(com::creatable<arbolt::CSymbolicTreeComponent>(),
                com::creatable<arbolt::CSymbolicTreeNode>());
