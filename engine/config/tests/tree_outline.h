// A printed outline of a symbolic tree for the attach and transform tests: one line per node,
// indented by depth, with what its item holds:
//   NAME type=T file=F id=I [ntn=N] [itn=N] [subfile=N] [comment=".."] [groups=a,b] [Address=..]
//   [AddressingOffset=..] [Size=..]
//        [LowerBound=..] [UpperBound=..] [Data=..] {key=value ...}
// VARIANTs print as their text (texts in quotes, "-" for empty), arrays of items as the items'
// names, other arrays as their element count; dictionary entries in key order.
#pragma once

#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "kernel/dictionary.h"
#include "symtree/symbolic_tree.h"

namespace config::test {

// Prints a symbolic tree as text lines that tests can compare whole. outlineOf() finds the
// starting node and outlineInto() walks down from it, depth first, adding one itemLine() for each
// node that has an item; itemLine() reads the item through its getters and leaves the form of
// VARIANT values to variantText(). Expected texts in the tests repeat this format exactly, so a
// changed blank, label or order here breaks them.
inline std::string variantText(const VARIANT& value) {
    if (value.vt == VT_EMPTY) return "-";
    if (value.vt == VT_BOOL) return value.boolVal ? "true" : "false";
    if (value.vt == VT_BSTR) return "\"" + com::bstrToAnsi(value.bstrVal) + "\"";
    // Has to stand before the general VT_ARRAY test, which would match this type too and print
    // only a count.
    if (value.vt == (VT_ARRAY | VT_DISPATCH)) {
        std::string names = "[";
        for (int32_t i = 0; i < int32_t(com::elementCount(value.parray)); ++i) {
            com::Ptr<IDispatch> element;
            SafeArrayGetElement(value.parray, &i, element.put());
            com::Bstr name;
            if (element) element.as<IQzSymbolicData>()->get_Name(name.out());
            // An empty slot prints as (none), so the position of the other names stays visible.
            names += (i ? " " : "") + (element ? name.ansi() : std::string("(none)"));
        }
        return names + "]";
    }
    if (value.vt & VT_ARRAY)
        return "array(" + std::to_string(com::elementCount(value.parray)) + ")";
    com::Variant text;
    if (FAILED(VariantChangeTypeEx(text.ptr(), &value, 1033, 0, VT_BSTR))) return "?";
    // The suffix keeps equal numbers of different types apart: 5 as VT_I4 prints 5, as VT_UI4 5u,
    // as VT_R8 5r.
    const char* suffix = value.vt == VT_UI4 ? "u" : value.vt == VT_R8 ? "r" : "";
    return com::bstrToAnsi(text.get().bstrVal) + suffix;
}

inline std::string itemLine(IQzSymbolicData* item) {
    com::Bstr name;
    item->get_Name(name.out());
    tagQzSymbolicType type{};
    item->get_Type(&type);
    uint8_t fileType = 0;
    item->get_ConfigFileType(&fileType);
    // Results of these getters are not checked; the zero start values mean that a getter which
    // sets nothing adds no optional field.
    int32_t id = 0, ntn = 0;
    item->get_ID(&id);
    item->get_NameTableName(&ntn);
    std::string line = name.ansi() + " type=" + std::to_string(int32_t(type)) +
                       " file=" + std::to_string(fileType) + " id=" + std::to_string(id);
    if (ntn) line += " ntn=" + std::to_string(ntn);
    int32_t itn = 0;
    int16_t subfile = 0;
    item->get_IndexTable(&itn);
    item->get_SubfileNumber(&subfile);
    if (itn) line += " itn=" + std::to_string(itn);
    if (subfile) line += " subfile=" + std::to_string(subfile);
    com::Bstr comment;
    item->get_Comment(comment.out());
    if (!comment.empty()) line += " comment=\"" + comment.ansi() + "\"";
    com::Variant groups;
    item->get_GroupNumber(groups.ptr());
    // Group numbers are printed only when they come as an array; a single plain value is left out.
    if (groups.vt() & VT_ARRAY) {
        line += " groups=";
        for (int32_t i = 0; i < int32_t(com::elementCount(groups.get().parray)); ++i) {
            com::Variant group;
            SafeArrayGetElement(groups.get().parray, &i, group.ptr());
            line += (i ? "," : "") + variantText(group.get());
        }
    }
    const auto property = [&](const char* label, HRESULT (IQzSymbolicData::*get)(VARIANT*),
                              bool skipZero) {
        com::Variant value;
        if (FAILED((item->*get)(value.ptr()))) return;
        if (value.vt() == VT_EMPTY) return;
        // Only a VT_I4 zero is dropped; a zero of another type still prints, such as 0u for
        // VT_UI4.
        if (skipZero && value.vt() == VT_I4 && value.get().lVal == 0) return;
        line += std::string(" ") + label + "=" + variantText(value.get());
    };
    property("Address", &IQzSymbolicData::get_Address, true);
    property("AddressingOffset", &IQzSymbolicData::get_AddressingOffset, true);
    property("Size", &IQzSymbolicData::get_Size, true);
    // The bounds keep their zeros, because a LowerBound=0 says something that a missing bound does
    // not.
    property("LowerBound", &IQzSymbolicData::get_LowerBound, false);
    property("UpperBound", &IQzSymbolicData::get_UpperBound, false);
    property("Data", &IQzSymbolicData::get_NonAddressableData, true);

    com::Ptr<IQzDictionary> dictionary;
    item->QueryInterface(iidOf<IQzDictionary>(), dictionary.putVoid());
    com::Variant keys;
    // The order of the tests matters: each one guards the next against a null dictionary, a failed
    // Keys() or a null array. An item without entries gets no braces.
    if (dictionary && SUCCEEDED(dictionary->Keys(keys.ptr())) && keys.get().parray &&
        com::elementCount(keys.get().parray) > 0) {
        line += " {";
        // Entries appear in the order Keys() returns them; nothing is sorted here. Keys are read
        // as bstrVal, so they must be texts.
        for (int32_t i = 0; i < int32_t(com::elementCount(keys.get().parray)); ++i) {
            com::Variant key, value;
            SafeArrayGetElement(keys.get().parray, &i, key.ptr());
            dictionary->get_Item(key.ptr(), value.ptr());
            line += (i ? " " : "") + com::bstrToAnsi(key.get().bstrVal) + "=" +
                    variantText(value.get());
        }
        line += "}";
    }
    return line;
}

inline void outlineInto(IQzTreeNode* node, int depth, std::vector<std::string>& lines) {
    com::Ptr<IDispatch> data;
    node->get_Data(data.put());
    if (data)
        lines.push_back(std::string(std::size_t(depth) * 2, ' ') +
                        itemLine(data.as<IQzSymbolicData>()));
    com::Ptr<IQzTreeNode> child;
    node->get_FirstChild(child.put());
    while (child) {
        // A node without an item prints no line and adds no indent, so the children of a bare root
        // start at depth 0.
        outlineInto(child, data ? depth + 1 : depth, lines);
        // A separate pointer, as child must stay alive while get_Next() runs on it; a null next
        // ends the loop.
        com::Ptr<IQzTreeNode> next;
        child->get_Next(next.put());
        child = next;
    }
}

// The outline of a node and everything below it.
inline std::vector<std::string> outlineOf(IQzTreeNode* node) {
    std::vector<std::string> lines;
    // A null node, such as a failed lookup, gives an empty outline.
    if (node) outlineInto(node, 0, lines);
    return lines;
}

// The outline of a whole tree (its root carries no item).
inline std::vector<std::string> outlineOf(IQzSymbolicTree* tree) {
    com::Ptr<IQzTreeNode> root;
    tree->GetDataByName(nullptr, root.put());
    return outlineOf(root);
}

}  // namespace config::test
