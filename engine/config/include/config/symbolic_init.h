// IQzSymbolicInit: what the configuration-file component offers callers that build symbolic
// trees (new configuration items, attaching a read file to a tree, type descriptors turned
// into tree nodes). The component that implements it is ConfigFile; its helpers raise their
// failures against this interface's identifier. IQzSymbolicInit2 adds the attaching of a
// product's data structures; it is reached through its vtable only (no late binding).
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "symtree/symbolic_tree.h"

// Dual; DISPIDs 0x190..0x192 in slot order.
struct IQzSymbolicInit : IDispatch {
    virtual HRESULT CreateNewSymbolicData(BSTR name, tagQzSymbolicType type,
                                          IQzSymbolicData** data) = 0;
    virtual HRESULT AttachToTree(IQzSymbolicTree* tree, BSTR name, BSTR activeVersion) = 0;
    virtual HRESULT TransformDescriptor(IQzSymbolicTree* tree, BSTR descriptor, BSTR name,
                                        IQzTreeNode** node) = 0;

  protected:
    ~IQzSymbolicInit() = default;
};
KAVO_DECLARE_IID(IQzSymbolicInit, "4E7A0013-4F42-4EB8-84F7-1F06BF61A8ED");
KAVO_DISPATCH_TABLE(
    IQzSymbolicInit,
    com::methodByRef<&IQzSymbolicInit::CreateNewSymbolicData>("CreateNewSymbolicData", 0x190),
    com::method<&IQzSymbolicInit::AttachToTree>("AttachToTree", 0x191),
    com::methodByRef<&IQzSymbolicInit::TransformDescriptor>("TransformDescriptor", 0x192));

// Dual; AttachStructures DISPID 0x1F4, not reachable through the component's IDispatch.
struct IQzSymbolicInit2 : IDispatch {
    virtual HRESULT AttachStructures(IQzSymbolicTree* tree, BSTR groupName,
                                     BSTR productsSelector) = 0;

  protected:
    ~IQzSymbolicInit2() = default;
};
KAVO_DECLARE_IID(IQzSymbolicInit2, "5C89BADF-5F2C-47FF-BF84-B765A0343266");
