// The platform parser's default for white space: text nodes that hold only white space are
// not kept, except where xml:space="preserve" is in force. CDATA sections always stay.
#pragma once

struct _xmlDoc;

namespace xml {

// Runs on a freshly parsed document that no handle reaches yet: dropped nodes are freed.
void dropBlankText(_xmlDoc* doc);

}  // namespace xml
