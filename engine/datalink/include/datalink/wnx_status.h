// The statuses of the data-link library, named once. 0-125 are the library's own; 126-172 are
// reserved; 173-208 carry the errors of an RP1210 adapter library in RP1210 order, 209-217 the
// answers of a module's boot loader, 218 the loss of the device, 219-237 the errors of the PEAK
// CAN library (the adapter drivers map them). The texts belong to device control's status table.
#pragma once

#include <cstdint>

namespace wnx {

// Every value is written out rather than counted up, so adding or removing a name moves no other
// status. Besides the ranges set aside in the comments, 6, 21 and 106 have no name here, so code
// that receives a number must cope with one that matches no constant.
inline constexpr int32_t kSuccess = 0;
inline constexpr int32_t kBufferTooSmall = 1;
inline constexpr int32_t kNoMemory = 2;
inline constexpr int32_t kUnknownSet = 3;
inline constexpr int32_t kTooManySets = 4;
inline constexpr int32_t kTooManyDevices = 5;
// Not zero, so a plain test against kSuccess takes this for a failure; code that walks a set has
// to compare with 7 first.
inline constexpr int32_t kEndOfSet = 7;
inline constexpr int32_t kUnknownDevice = 8;
inline constexpr int32_t kInvalidComPort = 9;
inline constexpr int32_t kInvalidIrq = 10;
inline constexpr int32_t kInvalidRemoteAddress = 11;
inline constexpr int32_t kInvalidSourceAddress = 12;
inline constexpr int32_t kFreeFailed = 13;
inline constexpr int32_t kSetNotProcessing = 14;
inline constexpr int32_t kSetProcessing = 15;
inline constexpr int32_t kInvalidOption = 16;
inline constexpr int32_t kUnknownTag = 17;
inline constexpr int32_t kInvalidParameterId = 18;
inline constexpr int32_t kInvalidMessageId = 19;
inline constexpr int32_t kBadData = 20;
inline constexpr int32_t kTransmitFailed = 22;
inline constexpr int32_t kNoResponse = 23;
inline constexpr int32_t kNotCompleted = 24;
// 25-52: the remote node's refusals; 53-57: refused by the library.
inline constexpr int32_t kBadChecksum = 25;  // the answer's checksum did not hold (noisy link)
// The last number of the 53-57 group; the other four have no name here, so a test for the group
// needs the bounds and not this constant alone.
inline constexpr int32_t kRefusedCancelled = 57;
// Also non-zero although it is no refusal: it lies just past the 25-57 refusals, so a range test
// for those must stop at 57.
inline constexpr int32_t kPending = 58;
inline constexpr int32_t kInvalidLength = 59;
inline constexpr int32_t kInvalidInstructionProtocol = 60;
inline constexpr int32_t kInvalidLinkProtocol = 61;
inline constexpr int32_t kProtocolsIncompatible = 62;
// evtTableCreate in kernel/event.cpp returns this number as a bare 63, so changing it here alone
// would part the two. kInternal (108) is a separate value, and a test for one misses the other.
inline constexpr int32_t kInternalError = 63;
// 64 to 73 form one unbroken run of ten null-argument statuses, each naming a different argument.
inline constexpr int32_t kNullData = 64;
inline constexpr int32_t kNullDataLink = 65;
inline constexpr int32_t kNullDevice = 66;
inline constexpr int32_t kNullLength = 67;
inline constexpr int32_t kNullMonitorParams = 68;
inline constexpr int32_t kNullReadParams = 69;
inline constexpr int32_t kNullSet = 70;
inline constexpr int32_t kNullLocalAddress = 71;
inline constexpr int32_t kNullTag = 72;
inline constexpr int32_t kNullWriteParams = 73;
inline constexpr int32_t kNoMoreAttachments = 74;
inline constexpr int32_t kInvalidLinkHandle = 75;
inline constexpr int32_t kInvalidMailbox = 76;
inline constexpr int32_t kTransmitQueueFull = 77;
inline constexpr int32_t kAnswerTooShort = 78;
inline constexpr int32_t kHandleTableFull = 79;
inline constexpr int32_t kReceiveOverrun = 80;
inline constexpr int32_t kNoMessage = 81;
inline constexpr int32_t kDriverNotLoaded = 82;
inline constexpr int32_t kInvalidAdapterBaud = 83;
inline constexpr int32_t kInvalidMailboxLink = 84;
inline constexpr int32_t kInvalidAdapterType = 85;
inline constexpr int32_t kInvalidReceiveFilter = 86;
inline constexpr int32_t kSetError = 87;
inline constexpr int32_t kNoBuffer = 88;
inline constexpr int32_t kHardwareIncompatible = 89;
inline constexpr int32_t kInvalidReadType = 90;
inline constexpr int32_t kInvalidWriteType = 91;
inline constexpr int32_t kInvalidWriteMethod = 92;
inline constexpr int32_t kInvalidCommand = 93;
// 94 to 99 are the six transport statuses in one run, so a single range test covers them.
inline constexpr int32_t kTransportAborted = 94;
inline constexpr int32_t kTransportSequence = 95;
inline constexpr int32_t kTransportCollision = 96;
inline constexpr int32_t kTransportNoResponse = 97;
inline constexpr int32_t kTransportUndelivered = 98;
inline constexpr int32_t kTransportReceiveError = 99;
inline constexpr int32_t kAddressChanging = 100;
inline constexpr int32_t kNoAddressClaimed = 101;
inline constexpr int32_t kThreadDied = 102;
inline constexpr int32_t kInvalidProtocolAddress = 103;
inline constexpr int32_t kInvalidName = 104;
inline constexpr int32_t kInvalidCrc = 105;
inline constexpr int32_t kLibraryNotLoaded = 107;
inline constexpr int32_t kInternal = 108;
inline constexpr int32_t kInvalidBaud = 109;
inline constexpr int32_t kInvalidPriority = 110;
inline constexpr int32_t kLinkAddressUnsupported = 111;
// 112 to 116 tell apart which setting of a connection conflicts: protocol, baud, PC baud, IRQ or
// adapter. The address status just before them, 111, is not part of this run.
inline constexpr int32_t kLinkProtocolConflict = 112;
inline constexpr int32_t kLinkBaudConflict = 113;
inline constexpr int32_t kLinkPcBaudConflict = 114;
inline constexpr int32_t kLinkIrqConflict = 115;
inline constexpr int32_t kLinkAdapterConflict = 116;
inline constexpr int32_t kBusy = 117;
inline constexpr int32_t kInvalidAddressPair = 118;
inline constexpr int32_t kDeviceInUse = 119;
inline constexpr int32_t kAdapterTypeOutOfRange = 120;
inline constexpr int32_t kRp1210ConfigUnreadable = 121;
inline constexpr int32_t kRp1210VendorUnknown = 122;
inline constexpr int32_t kAdapterLibraryNotLoaded = 123;
inline constexpr int32_t kAdapterFunctionMissing = 124;
// The top of the library's own numbers: the next one, 126, is already reserved, so this run cannot
// grow upwards.
inline constexpr int32_t kAdapterConfigMissing = 125;
// Base of a block kept in RP1210 order, so position gives the number: the third error of that
// order is 173 + 2 = 175. Inserting a value inside the block would shift the meaning of those
// after it.
inline constexpr int32_t kFirstRp1210Error = 173;
// Closes the block, which leaves 173 to 207, 35 numbers, for the errors before it.
inline constexpr int32_t kUnknownRp1210Error = 208;
// Both bounds are inclusive: 209 to 217 hold nine answers.
inline constexpr int32_t kFirstBootLoaderAnswer = 209;
inline constexpr int32_t kLastBootLoaderAnswer = 217;
// Stands alone between the boot loader answers and the PEAK errors, so range tests on either side
// must leave 218 out.
inline constexpr int32_t kDeviceDisconnected = 218;
// The PEAK block runs from here to 237, with 18 numbers (219 to 236) ahead of the closing one.
inline constexpr int32_t kFirstPeakError = 219;
inline constexpr int32_t kUnknownPeakError = 237;

}  // namespace wnx
