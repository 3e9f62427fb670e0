// The entry points of libdovrel: the calibration download component, registered under its own
// identity and under its alias, both made by one ordinary factory.
#include "cal_download.h"
#include "com/class_factory.h"
#include "com/module.h"

KAVO_COM_MODULE(com::creatable<download::CCalDownload>(),
                com::ClassEntry{&download::kYorlCalDownloadInfo,
                                &com::ClassFactory<download::CCalDownload>::instance});
