// The workshop's vehicle for a program that hosts it by name, without linking the simulators:
// "WORKSHOPVEHICLE.DLL" (libworkshopvehicle.so) builds the simulated modules of a folder the
// generator wrote on the RP1210A vendor stand-in of the calling process (vehicle_host.h), so
// a tool loaded into the same process afterwards reaches them through the vendor library.
//
// Attaching also stands in for the tool's installation of that vehicle, which the process
// would otherwise lack: the generated product records are handed to the product database
// component ("Halvard.Metadata"), the data set's detection-rule table becomes the
// communications library's, and the download component's English texts are installed (written
// into the folder, named in the install root's registry) so that its progress texts and
// dialogs carry their sentences. The first two are process-wide and taken by the library when
// a system is made, so a program attaches the vehicle before it loads anything that makes one.
//
// One vehicle at a time; the functions are not meant to be called from two threads at once.
#pragma once

namespace workshop {

inline constexpr char kAttachedVehicleLibrary[] = "WORKSHOPVEHICLE.DLL";
inline constexpr char kAttachVehicleEntry[] = "workshopAttachVehicle";
inline constexpr char kDetachVehicleEntry[] = "workshopDetachVehicle";

// Hosts the vehicle of `folder`. Null on success, else why not (the text stays valid until
// the next call); a failed attach leaves nothing attached.
using AttachVehicleFunction = const char* (*)(const char* folder);
// Writes the calibration memory of each module to "<memoryFolder>/<key>.bin" unless
// `memoryFolder` is null or empty, then ends the vehicle (its modules disconnect, sending
// nothing). Null on success, else why the memory was not written (the vehicle ends anyway).
using DetachVehicleFunction = const char* (*)(const char* memoryFolder);

}  // namespace workshop
