// The fixed texts of module detection: what it posts and raises, in one table, so that every
// unit picks the same words. The numbering is the table's order; the words are the system's
// own, misspellings included (callers and logs compare them).
#pragma once

#include <string_view>

namespace detection::text {

// Supplies the wording of detection's messages and errors as compile-time views of string
// literals, which live as long as the program and need no copying or freeing. Being inline, each
// constant is one object shared by the units that include it. Some texts are complete, while
// others are beginnings to which the user appends an address, a reason or parse details; those end
// in a space that belongs to the text. Several differ from a neighbour by just a capital letter, a
// full stop or a few words, so pick by constant and not by a similar phrase.
inline constexpr std::string_view kDetectionStarted = "The module detection process has started.";
inline constexpr std::string_view kDetectionCompleted =
    "The module detection process has completed.";
inline constexpr std::string_view kModuleDetected =
    "Module has been detected to be present on the network.";
inline constexpr std::string_view kModuleIdentified = "Module has been identified.";
inline constexpr std::string_view kAddressClaimCompleted = "Address claim completed.";
inline constexpr std::string_view kEcmIdRequestSent =
    "ECM_ID request was successfully sent on the datalink";
// Raised by CCriteria::GetAddress for an index outside 0 to count - 1, so also for index 0 of a
// criterion without addresses.
inline constexpr std::string_view kNoAddress = "No Address available";
// Raised when readDecimal refuses the text of an Address element, for example "00" or "abc".
inline constexpr std::string_view kInvalidAddress = "Invalid XML for Address";
// Covers both no ProductIdentifier element and more than one.
inline constexpr std::string_view kInvalidProductIdentifier = "Invalid XML for Product Identifier";
// Raised for two or more Type elements. A single element with an unknown name does not lead here;
// GetTimeout answers that name with kInvalidInput.
inline constexpr std::string_view kInvalidDetectionType = "Invalid XML for Detction type";
inline constexpr std::string_view kInvalidInput = "Invalid input to method";
// This one reports an index out of range in GetCriteria; kNoDetectionCriteria reports XML without
// a Criteria element in AddCriteria.
inline constexpr std::string_view kNoCriteria = "No Criteria available";
inline constexpr std::string_view kNoDetectionCriteria = "No Detection Criteria available";
// Shared by three faults in SetTimeouts: more than three elements, a text that is no number, and
// an unknown type attribute.
inline constexpr std::string_view kInvalidTimeout = "Invalid XML for Timeout";
inline constexpr std::string_view kNoDevice = "No Device available";
inline constexpr std::string_view kInvalidPointer = "Invalid Pointer.";
inline constexpr std::string_view kAccessDataFailed = "SafeArrayAccessData failed";
inline constexpr std::string_view kReadDataFailed = "ReadData failed";
inline constexpr std::string_view kNoRunLocation = "Failed to get Run Location";
inline constexpr std::string_view kUnknownRunLocation = "Unknown Run Location";
inline constexpr std::string_view kMatchedSwapped = "Module Identifier matched with swapped value";
inline constexpr std::string_view kMatchedOriginal =
    "Module identifier matched with original value";
inline constexpr std::string_view kNotMatched = "Module Identifier did not matched";
inline constexpr std::string_view kNoProductIdentifier = "Failed to get Product Identifier";
inline constexpr std::string_view kNoModuleIdentifier = "Failed to get Module Identifier";
inline constexpr std::string_view kNetworkExists = "Network object already exists.";
inline constexpr std::string_view kDataLinkError =
    "Detection process could not proceed due to a data link error.";
inline constexpr std::string_view kDetectionFailed = "Detection process Failed.";
inline constexpr std::string_view kComponentIdentificationFailed =
    "Component Identification Failed.";
// The compiler joins the two literals as they stand. The space after "the" keeps the words apart,
// and the missing space after "Failed." is part of the text.
inline constexpr std::string_view kProductNotInCriteria =
    "Identification Failed.Product Identifier returned by the module was not found in the "
    "criteria.";
inline constexpr std::string_view kTimeoutAddressClaim =
    "Timeout specified is not sufficient to perform RequestAddressClaim.";
inline constexpr std::string_view kTimeoutStaticDetect =
    "Timeout specified is not sufficient to perform static Detect on all entries in matrix.";
inline constexpr std::string_view kTimeoutIdentify =
    "Timeout specified is not enough for identifying all detected devices.";
inline constexpr std::string_view kNotMakersModule = "Non Halvard module. Cannot fetch data";
inline constexpr std::string_view kNoPhaseInBoot =
    "Phase is Not Available if Run Location is Boot";
inline constexpr std::string_view kTimeoutBelowMinimum =
    "The timeout specified is lesser than the minimal requirement";
inline constexpr std::string_view kClaimedFE =
    "Device is discovered/detected to have claimed FE(address not yet claimed) and is "
    "available for further communication.";
inline constexpr std::string_view kNoAddressClaimed =
    "A device on the network could not claim any address.";
// The identification's own wording of this text is the one sent.
inline constexpr std::string_view kWend45NotXX =
    "A WEND45 module has been found not to be returning XX.";
// Ends in a full stop, while its counterpart kEcmIdRequestSent has none.
inline constexpr std::string_view kEcmIdRequestFailed =
    "Failed to send ECM_ID request on the datalink.";
inline constexpr std::string_view kNoSessionContext =
    "Cannot establish session with Wend45 module as session context not available.";

inline constexpr std::string_view kTimeoutConflict =
    "There is a conflict in the timeout specified.";
inline constexpr std::string_view kNoRemoteAddress =
    "Unable to retrieve the address from data link configuration associated with the supplied "
    "data source.";
inline constexpr std::string_view kNoSourceAddress =
    "Unable to retrieve the source address from an intialized Brastle.";
inline constexpr std::string_view kPresenceAborted = "Presence detection has been aborted.";
inline constexpr std::string_view kDetectTimeout = "Detect operation time out.";
inline constexpr std::string_view kTransmitFailed =
    "Unable to communicate with the network, failed while trasmitting the message on the "
    "network.";
inline constexpr std::string_view kComponentIdentificationTimeout =
    "Timed out while waiting for Component Identification response.";
// Has no full stop, unlike kPresenceAborted.
inline constexpr std::string_view kDetectionCancelled = "The detection process has been cancelled";
// Formatted with the address (and the ECM_ID first where it has one).
inline constexpr std::string_view kRequestingEcmIdPrefix = "Requesting ECM_ID from address ";
// The closing space lets the address follow directly: with 249 appended it ends "from address
// 249".
inline constexpr std::string_view kNoEcmIdResponsePrefix =
    "No response received for ECM_ID request from address ";
inline constexpr std::string_view kReadFailed =
    "Unable to read data from the module, read request failed.";
// Starts with the whole of kReadFailed, so a search for that text finds both. TakeReadReply
// appends the request's status description here, and uses kReadFailed when fetching the data
// fails.
inline constexpr std::string_view kReadFailedReason =
    "Unable to read data from the module, read request failed. Reason: ";
// Raised by CDevice::MakeOwnedDeviceControl when it gets no device control.
inline constexpr std::string_view kNoBrastle = "Failed to create the Brastle component.";
inline constexpr std::string_view kNoMfpRequest = "Failed to create the MfpReadRequest component.";
inline constexpr std::string_view kNoVornRequest =
    "Failed to create the VornReadRequest component.";
inline constexpr std::string_view kNoDictionary =
    "Failed to create the Dictionary component for ToolContext configuration.";
inline constexpr std::string_view kBadSessionConfiguration =
    "Malformed/Invalid/Incorrect ToolContext and VornSession configuration.";
// Parts from kBadSessionConfiguration at the comma after "configuration", where the other has its
// full stop, so neither text is the beginning of the other.
inline constexpr std::string_view kBadSessionData =
    "Malformed/Invalid/Incorrect ToolContext and VornSession configuration, invalid Data Format.";
// CDevice::LoadDataLinkDocument appends "Details: File Position = ..." straight after the closing
// space.
inline constexpr std::string_view kBadDataLinkConfiguration =
    "Malformed/Invalid/Incorrect Data Link configuration. ";

// Texts quoted by single operations.
inline constexpr std::string_view kNoKernelServices =
    "Failed to create the components provided by Kernel Services.";
// Concerns creating the DOM object, before any XML is read; a text that does not parse has
// messages of its own.
inline constexpr std::string_view kNoXmlDom = "Unable to create XMLDom instance";
inline constexpr std::string_view kXmlNotLoaded = "Failed to load the input XML string into a DOM.";
inline constexpr std::string_view kDeviceConfigurationNotLoaded =
    "Failed to load the WNX DeviceConfiguration XML!";
inline constexpr std::string_view kNoSyncEvent =
    "Failed to create the event object for synchronization.";
inline constexpr std::string_view kDetectFailedLog =
    "CModuleDetector::Detect -> Network::DetectPresence failed.";
// Not the same words as kNoProductIdentifier, which begins with "Failed" and writes "Product" with
// a capital.
inline constexpr std::string_view kNoProductIdentifierForMatch = "Unable to get product Identifier";

}  // namespace detection::text
