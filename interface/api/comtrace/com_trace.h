// What KavoAdmInit calls of the communication trace: setting up its records once per process.
#pragma once

namespace kavolib::comtrace {

void setUpRecordsOnce();

}  // namespace kavolib::comtrace
