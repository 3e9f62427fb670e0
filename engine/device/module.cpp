// The entry points of libbrastle: its classes, a new object per creation.
#include "com/module.h"

KAVO_COM_MODULE();
