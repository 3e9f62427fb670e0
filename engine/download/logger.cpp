// The calibrators' trace base.
#include "download/logger.h"

namespace download {

CLogger::~CLogger() {
    if (traceFile_) std::fclose(traceFile_);
}

}  // namespace download
