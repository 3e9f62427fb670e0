/*
 * Sets up three trace writers with starting level masks, then gives them the same folder, mode,
 * time stamp and size limit, but a level mask each.
 */
#include "traces.h"

namespace kestrum {

using layers::TraceWriter;

Traces::Traces()
    : rp1210("kestrum", ".", TraceWriter::PrefixStyle::rp1210),
      korb("s_korb", ".", TraceWriter::PrefixStyle::rp1210),
      debug("s_korb_deb", ".", TraceWriter::PrefixStyle::rp1210) {
    rp1210.setLevel(3);
    korb.setLevel(1);
    debug.setLevel(1);
}

void Traces::configure(const Settings& s) {
    struct Entry {
        // A reference, so the loop configures the members themselves and not copies.
        TraceWriter& writer;
        uint16_t level;
    };
    for (Entry e :
         {Entry{rp1210, s.traceRp1210}, Entry{korb, s.traceKorb}, Entry{debug, s.traceKorbDebug}}) {
        e.writer.setPath(s.tracePath.c_str(), true, nullptr, false);
        e.writer.setMode(s.traceMode);
        e.writer.setTimestampMode(s.timestamp);
        e.writer.setSizeLimitKb(s.maxTraceFileSizeKb);
        e.writer.setLevel(e.level);
    }
}

}  // namespace kestrum
