// The library's class table: the zip control, created by CLSID (it has no ProgID).
#include "com/module.h"

#include "zip_control.h"

KAVO_COM_MODULE(com::creatable<zipctl::ZipControl>());
