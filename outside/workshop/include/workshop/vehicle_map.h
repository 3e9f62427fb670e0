// The vehicle's map file ("vehicle.txt"): the identities and memory maps the host builds the
// modules from. A line a record, fields separated by blanks, numbers in hexadecimal unless
// said otherwise, lines from "#" on ignored:
//   module KEY FAMILY BUS ADDRESS TYPE(decimal) PRODUCT|- MODULE-ID PART(decimal)
//          SERIAL(decimal) CALIBRATION-ADDRESS CALIBRATION-SIZE
//   name KEY TOKEN(decimal) TYPE(decimal) NAME IDENTIFIER ADDRESS rw|ro BYTES|- TEXT...
// FAMILY is wend45, wend38 or heavyduty, BUS J1939 or J1708; a name line belongs to the module
// KEY named before it; its TEXT (the parameter's English name) runs to the end of the line.
#pragma once

#include <string>

#include "workshop/vehicle.h"

namespace workshop {

std::string vehicleMapText(const Vehicle& vehicle);
// Throws std::runtime_error naming the first line that does not read.
Vehicle parseVehicleMap(const std::string& text);

}  // namespace workshop
