// Jastle, the FTP update library ("Jastle.dll" -> libjastle.so), as a scripted stand-in: it
// reaches no interface. The interface API binds both entry points by name (exported as plain
// C names; the caller's decorated names undecorate to them) and passes the target of a
// network interface (host name or dotted address) and the absolute firmware path.
//
// Results of DoUpdateFtp: 1 the firmware was updated; 0 the update failed; -1 the interface
// cannot be reached (no target, connection refused).
// Results of CheckVersionFtp: 0 the interface runs the firmware of the path; 1 it runs
// another version (update advised); 2 its version cannot take this firmware; -1 the
// interface cannot be reached; -2 the firmware file is missing.
//
// Order of the answers: a null or empty target gives -1; a null or empty path, or a path
// that names no existing file or folder, gives 0 (update) or -2 (check); otherwise the
// scripted result: the key Result of the section [DoUpdateFtp] or [CheckVersionFtp] in
// JASTLE.INI in the Windows directory (decimal or 0x hex), -1 when the script has none (no
// interface answers). Each call that reaches the script also records, in the same section,
// LastTarget, LastPath and Calls (counting from 1), so tests see what the caller passed.
#pragma once

#include <cstdint>

extern "C" {

int16_t DoUpdateFtp(const char* target, const char* firmwarePath);
int16_t CheckVersionFtp(const char* target, const char* firmwarePath);

}  // extern "C"

using DoUpdateFtpFn = decltype(&DoUpdateFtp);
using CheckVersionFtpFn = decltype(&CheckVersionFtp);
