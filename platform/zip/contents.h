// The listing objects ListContents hands out: a snapshot of the file entries taken.
#pragma once

#include <vector>

#include "com/ptr.h"
#include "zip/control.h"
#include "zip_job.h"

namespace zipctl {

com::Ptr<IZipContents> makeContents(std::vector<ListedEntry> entries);

}  // namespace zipctl
