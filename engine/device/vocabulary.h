// The XML names and fixed texts of device control: the device configuration, the device
// information and the configuration component's settings share these.
#pragma once

namespace brastle::words {

// Device configuration.
inline constexpr const char* kWnxDeviceConfiguration = "wnxDeviceConfiguration";
// XML names are case-sensitive, so this does not match "Protocol" (kProtocolInfo) of the device
// information.
inline constexpr const char* kProtocol = "protocol";
inline constexpr const char* kOptimizations = "Optimizations";
// J1708 and J1939 are SAE standards for heavy-vehicle networks, the first a serial bus and the
// second built on CAN.
inline constexpr const char* kJ1708 = "J1708";
inline constexpr const char* kJ1939 = "J1939";
// The underscore is in the text but not in the constant's name, as with Tesk_II, Net_Name and
// Port_Number, while TeskIIBlockMode has none. Go by the text when matching a document.
inline constexpr const char* kTeskTeskI = "Tesk_TeskI";
inline constexpr const char* kTeskII = "Tesk_II";
inline constexpr const char* kTeskIIBlockMode = "TeskIIBlockMode";
inline constexpr const char* kInstructionProtocol = "InstructionProtocol";
inline constexpr const char* kQuorb = "Quorb";
inline constexpr const char* kTovrix = "Tovrix";
// The device information spells its counterpart "memAddr"; the two are not interchangeable.
inline constexpr const char* kMemAddress = "MemAddress";
inline constexpr const char* kChannel = "Channel";
inline constexpr const char* kPeakSys = "PeakSys";
inline constexpr const char* kNetName = "Net_Name";
// Differs from kLinkSimulatorInfo, "linkSimulator", only in its first letter, so a comparison that
// ignores case would confuse them.
inline constexpr const char* kLinkSimulator = "LinkSimulator";
inline constexpr const char* kScriptingFileName = "ScriptingFileName";
// Digits and a period are allowed inside an XML name, though not as its first character.
inline constexpr const char* kUsb11 = "USB_1.1";
inline constexpr const char* kName = "Name";
inline constexpr const char* kDestinationDevice = "DestinationDevice";
inline constexpr const char* kDatalinkRate1939 = "DatalinkRate_1939";
inline constexpr const char* kPortNumber = "Port_Number";
inline constexpr const char* kPcBaudRate = "PC_BaudRate";  // accepted and ignored
inline constexpr const char* kDlaBaudRate = "DLA_BaudRate";
// This name and the two address names after it begin in lower case, unlike their neighbours;
// changing that would stop them matching.
inline constexpr const char* kSourceDestinationAddress = "sourceDestinationAddress";
inline constexpr const char* kSourceAddress = "sourceAddress";
inline constexpr const char* kDestinationAddress = "destinationAddress";
inline constexpr const char* kAutoReconnect = "AutoReconnect";
inline constexpr const char* kGlobSetOptimizations = "GlobSetOptimizations";
inline constexpr const char* kSetToRunAsyncMode = "SetToRunAsyncMode";
inline constexpr const char* kSetToRunContinuous = "SetToRunContinuous";
inline constexpr const char* kSetToAbortOnFail = "SetToAbortOnFail";
inline constexpr const char* kSetToYield = "SetToYield";
// The short form "Reqst" is part of the text here and in two more names below. Spelling it out
// would break the match with existing documents.
inline constexpr const char* kCombineDuplicateReqst = "CombineDuplicateReqst";
inline constexpr const char* kMultiplePendingReqst = "MultiplePendingReqst";
inline constexpr const char* kSplit2AvoidTransp = "Split2AvoidTransp";
inline constexpr const char* kBufferedAccessCode = "BufferedAccessCode";
// "Contiguous" is written in full in the plain names but shortened to "Contig" in the Near ones,
// for reads and writes alike.
inline constexpr const char* kJoinContiguousReads = "JoinContiguousReads";
inline constexpr const char* kJoinNearContigReads = "JoinNearContigReads";
inline constexpr const char* kJoinContiguousWrites = "JoinContiguousWrites";
inline constexpr const char* kJoinNearContigWrites = "JoinNearContigWrites";
inline constexpr const char* kEnableRestrictedAccess = "EnableRestrictedAccess";
// Has a capital R after "Un". Both access names end in "RestrictedAccess", so they must be
// compared whole, not by their ending.
inline constexpr const char* kEnableUnRestrictedAccess = "EnableUnRestrictedAccess";
inline constexpr const char* kCombineMultipleReqst = "CombineMultipleReqst";
inline constexpr const char* kPackedMfpJ1587 = "PackedMfpJ1587";
inline constexpr const char* kGetAddressesClaimed = "GetAddressesClaimed";
// RP1210 is a published interface for vehicle network adapters. This text carries the letter "a";
// kRp1210 in the device information does not.
inline constexpr const char* kRp1210a = "RP1210a";
// Not the same text as kDllNameInfo, "DLL_Name": only the case differs, and in XML that makes two
// names.
inline constexpr const char* kDllName = "Dll_Name";
inline constexpr const char* kServiceId = "ServiceID";
inline constexpr const char* kWnxTransportLevel = "WnxTransportLevel";
inline constexpr const char* kTimeout = "Timeout";
inline constexpr const char* kDefaultNetName = "Halvard_Net";
// The next text begins with this whole text and adds "_NOCRC", so a prefix test for this one would
// accept both.
inline constexpr const char* kMfpJ1708_16 = "BRASTLE_MFPJ1708_16";
inline constexpr const char* kMfpJ1708_16NoCrc = "BRASTLE_MFPJ1708_16_NOCRC";
inline constexpr const char* kEmpty = "";

// Device information.
inline constexpr const char* kPcPort = "pcPort";
inline constexpr const char* kDlaType = "dlaType";
inline constexpr const char* kDlaChannel = "dlaChannel";
// In this name and the next two the capitals "DPA" are followed by a lower-case word, unlike
// "dlaType" above.
inline constexpr const char* kDpaHardwareId = "DPAhardwareId";
inline constexpr const char* kDpaFirmwareId = "DPAfirmwareId";
inline constexpr const char* kDpaDriverId = "DPAdriverId";
inline constexpr const char* kDevProtocol = "devProtocol";
inline constexpr const char* kDlaBaud = "dlaBaud";
inline constexpr const char* kIrq = "irq";
inline constexpr const char* kPcBaud = "pcBaud";
inline constexpr const char* kPcPortAddr = "pcPortAddr";
inline constexpr const char* kMemAddr = "memAddr";
inline constexpr const char* kPassword = "password";
inline constexpr const char* kLocalAddress = "localAddress";
inline constexpr const char* kRemoteAddress = "remoteAddress";
// Begins with a capital although "remoteAddress" just above does not, and differs from it in more
// than the plural.
inline constexpr const char* kRemoteAddressesClaimed = "RemoteAddressesClaimed";
inline constexpr const char* kAddressClaimed = "AddressClaimed";
inline constexpr const char* kAddressName = "AddressName";
inline constexpr const char* kVerifyHrdwrCompatibility = "verifyHrdwrCompatibility";
inline constexpr const char* kProtocolSpec = "ProtocolSpec";
inline constexpr const char* kDevProtocolOpts = "DevProtocolOpts";
inline constexpr const char* kDevDlaOpts = "DevDLAOpts";
inline constexpr const char* kLinkSimulatorInfo = "linkSimulator";
inline constexpr const char* kScriptFile = "scriptFile";
inline constexpr const char* kRp1210 = "RP1210";
inline constexpr const char* kDllNameInfo = "DLL_Name";
inline constexpr const char* kProtocolInfo = "Protocol";
// Each protocol has its own local and remote address name, told apart by the number at the end;
// localAddress and remoteAddress carry no number.
inline constexpr const char* kLocalAddr1939 = "localAddr1939";
inline constexpr const char* kRemoteAddr1939 = "remoteAddr1939";
inline constexpr const char* kLocalAddr1708 = "localAddr1708";
inline constexpr const char* kRemoteAddr1708 = "remoteAddr1708";
inline constexpr const char* kWnxLinkSimulator = "WNX_LINK_SIMULATOR";
inline constexpr const char* kWnxRp1210 = "WNX_RP1210";
inline constexpr const char* kWnxPeak = "WNX_PEAK";
// A well-formed document with an empty root element, so a parser accepts it as it stands and
// children can be added under the root. Single quotes are valid in XML and need no escaping in a
// C++ string.
inline constexpr const char* kDeviceInfoTemplate =
    "<?xml version='1.0' standalone='no' ?><wnxDeviceInfo></wnxDeviceInfo>";

// Baud names.
inline constexpr const char* kBaud115K = "115K Baud";
// These are names to compare as text, not numbers to parse: reading the leading digits gives 230
// here but 9600 in the next one, and 1 for "1M Baud".
inline constexpr const char* kBaud230K = "230K Baud";
inline constexpr const char* kBaud9600 = "9600 Baud";
inline constexpr const char* kBaud19200 = "19200 Baud";
inline constexpr const char* kBaud250K = "250K Baud";
inline constexpr const char* kBaud500K = "500K Baud";
inline constexpr const char* kBaud1M = "1M Baud";

// Configuration component.
inline constexpr const char* kSor = "SOR";
// Written in full here, whereas the device configuration uses "MultiplePendingReqst"; each
// constant matches only its own text.
inline constexpr const char* kMultiplePendingRequests = "MultiplePendingRequests";
inline constexpr const char* kMaxPendingReplies = "MaxPendingReplies";
inline constexpr const char* kEnable = "Enable";

// Texts kept with the names though nothing raises them.
inline constexpr const char* kXmlReadFailed = "XML file Read Failed!";
// IXMLDOMNode, named in the three texts that follow, is the node interface of the Windows XML
// parser, MSXML.
inline constexpr const char* kNodeMissing = "IXMLDOMNode Missing or Corrupt!";
inline constexpr const char* kProtocolSectionCorrupt = "IXMLDOMNode Protocol Section Corrupt!";
inline constexpr const char* kSrcDestCorrupt = "IXMLDOMNode SrcDest Address Corrupt!";

}  // namespace brastle::words
