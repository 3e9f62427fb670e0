// IsWinXpSp2 (contract in os_version.h).
#include "os_version.h"

#include "win/system_version.h"

namespace ferrow {

// Passes only for version 5.1 on the NT platform with service pack 2. An answered extended query
// is final, even when it says no; the plain record is read only after that query fails, and two
// failures give false.
bool IsWinXpSp2() {
    win::OsVersionInfoEx extended;
    if (win::getVersionEx(extended))
        return extended.platformId == win::kVerPlatformWin32Nt && extended.majorVersion == 5 &&
               extended.minorVersion == 1 && extended.servicePackMajor == 2;
    win::OsVersionInfo plain;
    if (!win::getVersionEx(plain)) return false;
    return plain.platformId == win::kVerPlatformWin32Nt && plain.majorVersion == 5 &&
           plain.minorVersion == 1 && plain.csdVersion == "Service Pack 2";
}

}  // namespace ferrow
