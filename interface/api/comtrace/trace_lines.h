// The lines the internal trace threads write: one event-file line per ComTraceItem
// (comTrcFormatItem), the time lines, the text file's header and the event file's header.
// Pure formatting; the thread bodies (trace_bodies.h) write the lines through the trace
// library.
#pragma once

#include <cstdint>
#include <string>

namespace kavolib::comtrace {

// Codes of the time lines.
inline constexpr uint16_t kTimeLineStart = 0xFF01;  // remote slots only
inline constexpr uint16_t kTimeLineEnd = 0xFF02;
inline constexpr uint16_t kTimeLineSlowItem = 0xFF07;

// Formatting an item that took longer than this gets a slow-item time line before its line.
inline constexpr uint32_t kSlowItemMs = 1000;

inline constexpr const char* kEventFileHeader =
    "[Description]\r\nTitle=Pardex Trace File\r\nSchema=701\r\n\r\n\r\n[TraceData]\r\n";
inline constexpr const char* kTextTraceStarted = "Internal Deb Trace started\r\n";
inline constexpr const char* kTextTraceEnded = "Internal Com Trace ended\r\n";

struct ItemLines {
    std::string event;  // for the event file ("" none)
    std::string text;   // for the text file ("" none)
};

// The lines of one ComTraceItem (type, time at 1..4, data length at 5, data from 6; `length`
// bytes are valid). Text items (240) update *lastSequence and go to the text file, after a
// "Lost Item" line when their sequence number is not the previous one + 1.
ItemLines comTrcFormatItem(const uint8_t* item, uint16_t length, int32_t* lastSequence);

// "%04x        -          - YYYY-MM-DD HH:MM:SS\r\n" from the local time.
std::string comTrcTimeLine(uint16_t code);

// " >>>> Controlunit Communication Trace from DD.MM.YYYY HH:MM:SS <<<<\r\n".
std::string textFileHeader();

}  // namespace kavolib::comtrace
