/* Quelt, the error report sink of the communications library (libquelt.so).
 *
 * tvlError takes a printf-style format and its values and reports the text as one line:
 * formatted into a bounded buffer (a longer report is cut at QUELT_MAX_REPORT - 1
 * characters), its leading and trailing line breaks dropped and any inner line break turned
 * into a blank, then written with its own line end as debug output (win::outputDebugString:
 * nowhere unless KAVO_DEBUG_OUTPUT asks for standard error or a file, as the reports reached
 * only an attached debugger). Reports from different threads are serialised, so each arrives
 * whole. A report that is empty after that is not written. The result is the length of the
 * formatted text before cutting (-1 for a format the C library refuses); no caller needs it.
 *
 * queltSetCapture is for tests: while a capture is installed, each report goes to it (the
 * line without its line end) instead of the debug output, still serialised. A null function
 * restores the debug output. C++ tests use it through quelt::ReportCapture
 * (quelt/report_capture.h).
 *
 * This header is C: the library's C callers and its C++ callers use the same declarations. */
#ifndef QUELT_QUELT_H
#define QUELT_QUELT_H

#ifdef __cplusplus
extern "C" {
#endif

#define QUELT_MAX_REPORT 2048

int tvlError(const char* format, ...) __attribute__((format(printf, 1, 2)));

typedef void (*QueltCapture)(const char* line, void* context);
void queltSetCapture(QueltCapture capture, void* context);

#ifdef __cplusplus
}
#endif

#endif
