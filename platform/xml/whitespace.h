// The platform parser's default for white space: text nodes that hold only white space are
// not kept, except where xml:space="preserve" is in force. CDATA sections always stay.
//
// A document without a DTD has them left out while it is built (BlankTextFilter), so they
// are never made; one with a DTD (which may give xml:space as a default, or whose validation
// looks at the text) is built whole and has them removed afterwards (dropBlankText).
#pragma once

#include <string>

struct _xmlDoc;
struct _xmlNode;
struct _xmlParserCtxt;

namespace xml {

// Runs on a freshly parsed document that no handle reaches yet: dropped nodes are freed.
void dropBlankText(_xmlDoc* doc);

// Stands in for the tree builder's characters call. A run of white space that would start a
// new text node is held back: text that goes on in the same node (nothing else was added in
// between) takes it along; anything else leaves it out, as dropBlankText would have removed
// the node. Text under xml:space="preserve", text that continues a node, and every text of a
// document with a DTD go through as they come.
class BlankTextFilter {
  public:
    // Whether the filter does dropBlankText's work for this document (it has no DTD).
    static bool appliesTo(const _xmlDoc* doc);
    void characters(_xmlParserCtxt* ctxt, const unsigned char* text, int length);

  private:
    std::string held_;
    // Where the held text would go: its parent and the child it would follow.
    const _xmlNode* parent_ = nullptr;
    const _xmlNode* after_ = nullptr;
    bool holding_ = false;
};

}  // namespace xml
