// The entry point of liblumbrix: the calibration image class, a new object per creation.
#include "com/module.h"

#include "cal_bin_image.h"

KAVO_COM_MODULE(com::creatable<image::CQzCalBinImage>());
