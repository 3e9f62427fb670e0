// The XML DOM interfaces, in the shape the components call them: documents, nodes, node
// lists, attribute maps, elements, attributes, text and the parse error. Members follow the
// platform's property naming (get_x / put_x) and results:
//   - a navigation or selection that finds nothing answers S_FALSE with a null pointer
//     (selectSingleNode, firstChild, documentElement, getNamedItem ...);
//   - getAttribute of a missing attribute answers S_FALSE with a VT_NULL value;
//   - load and loadXML answer S_FALSE with *isSuccessful VARIANT_FALSE when the text does
//     not parse, and parseError then tells why;
//   - other failures return the failing HRESULT with the thread's error information set.
// Texts are UTF-16 BSTRs. The interface identifiers are the platform's own.
//
// Every interface here is dispatch-based, but none is called by name: GetIDsOfNames and
// Invoke know no members.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/interface_parent.h"

enum DOMNodeType : int32_t {
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_ENTITY = 6,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
    NODE_DOCUMENT_TYPE = 10,
    NODE_DOCUMENT_FRAGMENT = 11,
    NODE_NOTATION = 12,
};

struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;

// A node of a document. text is the text of the node and all its descendants (text and
// CDATA), xml its markup without an XML declaration, nodeTypedValue its text as VT_BSTR.
// selectNodes/selectSingleNode take XPath 1.0 relative to the node.
struct IXMLDOMNode : IDispatch {
    virtual HRESULT get_nodeName(BSTR* name) = 0;
    // VT_NULL for elements and documents; VT_BSTR for attributes, text, comments, PIs.
    virtual HRESULT get_nodeValue(VARIANT* value) = 0;
    virtual HRESULT put_nodeValue(VARIANT value) = 0;
    virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
    virtual HRESULT get_parentNode(IXMLDOMNode** parent) = 0;
    // Live: reflects later changes of the children.
    virtual HRESULT get_childNodes(IXMLDOMNodeList** children) = 0;
    virtual HRESULT get_firstChild(IXMLDOMNode** child) = 0;
    virtual HRESULT get_lastChild(IXMLDOMNode** child) = 0;
    virtual HRESULT get_previousSibling(IXMLDOMNode** sibling) = 0;
    virtual HRESULT get_nextSibling(IXMLDOMNode** sibling) = 0;
    // Elements only; other nodes answer S_FALSE and null.
    virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) = 0;
    // refChild: the node to insert before (VT_DISPATCH / VT_UNKNOWN), or VT_EMPTY / VT_NULL
    // to append. A node that is already in the tree moves.
    virtual HRESULT insertBefore(IXMLDOMNode* newChild, VARIANT refChild,
                                 IXMLDOMNode** outNewChild) = 0;
    virtual HRESULT removeChild(IXMLDOMNode* childNode, IXMLDOMNode** oldChild) = 0;
    virtual HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) = 0;
    virtual HRESULT hasChildNodes(VARIANT_BOOL* hasChild) = 0;
    virtual HRESULT get_text(BSTR* text) = 0;
    // An element's children give way to one text node; a text, attribute, comment or PI
    // takes the text as its value.
    virtual HRESULT put_text(BSTR text) = 0;
    virtual HRESULT get_nodeTypedValue(VARIANT* typedValue) = 0;
    virtual HRESULT get_xml(BSTR* xmlString) = 0;
    virtual HRESULT selectNodes(BSTR queryString, IXMLDOMNodeList** resultList) = 0;
    virtual HRESULT selectSingleNode(BSTR queryString, IXMLDOMNode** resultNode) = 0;

  protected:
    ~IXMLDOMNode() = default;
};
KAVO_DECLARE_IID(IXMLDOMNode, "2933BF80-7B36-11D2-B20E-00C04F983E60");

// A list of nodes: a node's children (live) or a selection (fixed when made). nextNode
// walks it from an internal cursor that reset puts back before the first node.
struct IXMLDOMNodeList : IDispatch {
    virtual HRESULT get_item(int32_t index, IXMLDOMNode** listItem) = 0;
    virtual HRESULT get_length(int32_t* listLength) = 0;
    virtual HRESULT nextNode(IXMLDOMNode** nextItem) = 0;
    virtual HRESULT reset() = 0;

  protected:
    ~IXMLDOMNodeList() = default;
};
KAVO_DECLARE_IID(IXMLDOMNodeList, "2933BF82-7B36-11D2-B20E-00C04F983E60");

// The attributes of an element, by qualified name or position (live).
struct IXMLDOMNamedNodeMap : IDispatch {
    virtual HRESULT getNamedItem(BSTR name, IXMLDOMNode** namedItem) = 0;
    virtual HRESULT get_item(int32_t index, IXMLDOMNode** listItem) = 0;
    virtual HRESULT get_length(int32_t* listLength) = 0;
    virtual HRESULT nextNode(IXMLDOMNode** nextItem) = 0;
    virtual HRESULT reset() = 0;

  protected:
    ~IXMLDOMNamedNodeMap() = default;
};
KAVO_DECLARE_IID(IXMLDOMNamedNodeMap, "2933BF83-7B36-11D2-B20E-00C04F983E60");

struct IXMLDOMElement : IXMLDOMNode {
    virtual HRESULT get_tagName(BSTR* tagName) = 0;
    // A missing attribute gives VT_NULL and S_FALSE.
    virtual HRESULT getAttribute(BSTR name, VARIANT* value) = 0;
    // The value is converted to text (VariantChangeType to VT_BSTR).
    virtual HRESULT setAttribute(BSTR name, VARIANT value) = 0;
    // S_FALSE when there was no such attribute.
    virtual HRESULT removeAttribute(BSTR name) = 0;
    // Descendant elements with the name ("*": all), in document order.
    virtual HRESULT getElementsByTagName(BSTR tagName, IXMLDOMNodeList** resultList) = 0;

  protected:
    ~IXMLDOMElement() = default;
};
KAVO_DECLARE_IID(IXMLDOMElement, "2933BF86-7B36-11D2-B20E-00C04F983E60");
KAVO_DECLARE_INTERFACE_PARENT(IXMLDOMElement, IXMLDOMNode);

struct IXMLDOMAttribute : IXMLDOMNode {
    virtual HRESULT get_name(BSTR* attributeName) = 0;
    virtual HRESULT get_value(VARIANT* attributeValue) = 0;
    virtual HRESULT put_value(VARIANT attributeValue) = 0;

  protected:
    ~IXMLDOMAttribute() = default;
};
KAVO_DECLARE_IID(IXMLDOMAttribute, "2933BF85-7B36-11D2-B20E-00C04F983E60");
KAVO_DECLARE_INTERFACE_PARENT(IXMLDOMAttribute, IXMLDOMNode);

struct IXMLDOMCharacterData : IXMLDOMNode {
    virtual HRESULT get_data(BSTR* data) = 0;
    virtual HRESULT put_data(BSTR data) = 0;
    virtual HRESULT get_length(int32_t* dataLength) = 0;  // in UTF-16 characters

  protected:
    ~IXMLDOMCharacterData() = default;
};
KAVO_DECLARE_IID(IXMLDOMCharacterData, "2933BF84-7B36-11D2-B20E-00C04F983E60");
KAVO_DECLARE_INTERFACE_PARENT(IXMLDOMCharacterData, IXMLDOMNode);

// Text nodes and CDATA sections.
struct IXMLDOMText : IXMLDOMCharacterData {
  protected:
    ~IXMLDOMText() = default;
};
KAVO_DECLARE_IID(IXMLDOMText, "2933BF87-7B36-11D2-B20E-00C04F983E60");
KAVO_DECLARE_INTERFACE_PARENT(IXMLDOMText, IXMLDOMCharacterData);

// Why the last load failed (errorCode 0 and empty texts after a successful one). line and
// linepos count from 1; filepos is the byte offset in the parsed text.
struct IXMLDOMParseError : IDispatch {
    virtual HRESULT get_errorCode(int32_t* errorCode) = 0;
    virtual HRESULT get_url(BSTR* urlString) = 0;
    virtual HRESULT get_reason(BSTR* reasonString) = 0;
    virtual HRESULT get_srcText(BSTR* sourceString) = 0;
    virtual HRESULT get_line(int32_t* lineNumber) = 0;
    virtual HRESULT get_linepos(int32_t* linePosition) = 0;
    virtual HRESULT get_filepos(int32_t* filePosition) = 0;

  protected:
    ~IXMLDOMParseError() = default;
};
KAVO_DECLARE_IID(IXMLDOMParseError, "3EFAA426-272F-11D2-836F-0000F87A7782");

// The document. Loading is always synchronous: async is kept and reported but a load has
// finished when it returns. Defaults as the platform's parser: async VARIANT_TRUE,
// validateOnParse VARIANT_TRUE (checks against the document's internal DTD when it has one),
// preserveWhiteSpace VARIANT_FALSE (text nodes of white space only are dropped).
// External entities and DTDs are never loaded; a document declaring an external entity does
// not load. A failed load leaves the document empty.
struct IXMLDOMDocument : IXMLDOMNode {
    virtual HRESULT get_documentElement(IXMLDOMElement** element) = 0;
    virtual HRESULT createElement(BSTR tagName, IXMLDOMElement** element) = 0;
    virtual HRESULT createTextNode(BSTR data, IXMLDOMText** text) = 0;
    virtual HRESULT getElementsByTagName(BSTR tagName, IXMLDOMNodeList** resultList) = 0;
    // xmlSource: a file path (VT_BSTR; native or Windows-style, no URLs) or a stream
    // (VT_UNKNOWN / VT_DISPATCH answering ISequentialStream).
    virtual HRESULT load(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) = 0;
    // The text's own encoding declaration is ignored: it is already Unicode.
    virtual HRESULT loadXML(BSTR bstrXML, VARIANT_BOOL* isSuccessful) = 0;
    // destination: a file path (VT_BSTR) or a stream (VT_UNKNOWN / VT_DISPATCH).
    virtual HRESULT save(VARIANT destination) = 0;
    virtual HRESULT get_parseError(IXMLDOMParseError** errorObj) = 0;
    virtual HRESULT get_async(VARIANT_BOOL* isAsync) = 0;
    virtual HRESULT put_async(VARIANT_BOOL isAsync) = 0;
    virtual HRESULT get_validateOnParse(VARIANT_BOOL* isValidating) = 0;
    virtual HRESULT put_validateOnParse(VARIANT_BOOL isValidating) = 0;
    virtual HRESULT get_preserveWhiteSpace(VARIANT_BOOL* isPreserving) = 0;
    virtual HRESULT put_preserveWhiteSpace(VARIANT_BOOL isPreserving) = 0;

  protected:
    ~IXMLDOMDocument() = default;
};
KAVO_DECLARE_IID(IXMLDOMDocument, "2933BF81-7B36-11D2-B20E-00C04F983E60");
KAVO_DECLARE_INTERFACE_PARENT(IXMLDOMDocument, IXMLDOMNode);
