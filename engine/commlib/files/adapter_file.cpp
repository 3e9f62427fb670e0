// The adapter file: rows of protocol setups, one adapter block at a time.
#include "commlib/adapter_file.h"

#include <new>

#include "keyword_file_checks.h"

namespace {

// Loads a keyword file of adapters into memory, one row per adapter, each holding its protocol
// setups. defineFile records the ids of blocks and parameters, and the constructor ties member
// fields to those ids, so selecting a block makes its values readable through the fields. load
// then checks the file name and walks the adapter blocks, with loadAdapter expanding each into
// setups. The reading happens during construction; copyRow works from the finished rows. The
// definition and the ids are shared by all objects of the class.
InputFileDef definition;
struct {
    uint16_t fileName, adapters, adapter, description, baudRate, deviceProtocol, devProt,
        protocolBaudRate, channel, deviceProtocols, protocol, protocolDescription;
} ids;

using ShortKey = IncValueT<short, VB_SHORT>;

}  // namespace

void tvlAdapterFile::defineFile(InputFileDef& d) {
    ids.fileName = d.defineParameter("Filename");
    ids.adapters = d.defineNamedBlock("Adapters");
    ids.adapter = d.defineValueBlock("Adapter", VB_SHORT, 1, 1);
    ids.description = d.defineParameter("Description");
    ids.baudRate = d.defineParameter("BaudRate");
    ids.deviceProtocol = d.defineParameter("DeviceProtocol");
    // Defined before Adapter is closed, so DevProt nests inside it. Its BaudRate goes under a
    // separate id because the adapter has a parameter of the same name.
    ids.devProt = d.defineValueBlock("DevProt", VB_SHORT, 1, 1);
    ids.protocolBaudRate = d.defineParameter("BaudRate");
    ids.channel = d.defineParameter("Channel");
    d.endValueBlock();
    d.endValueBlock();
    ids.deviceProtocols = d.defineNamedBlock("DeviceProtocols");
    ids.protocol = d.defineValueBlock("DevProt", VB_SHORT, 1, 1);
    ids.protocolDescription = d.defineParameter("Description");
    d.endValueBlock();
}

tvlAdapterFile::tvlAdapterFile(const tvlString& fileName)
    : InputFile(fileName, definition, &tvlAdapterFile::defineFile, 0) {
    enableParameter(description_, ids.description);
    enableParameter(baudRate_, ids.baudRate);
    enableParameter(protocols_, ids.deviceProtocol);
    enableParameter(channels_, ids.channel);
    enableParameter(protocolBaudRate_, ids.protocolBaudRate);
    enableParameter(protocolDescription_, ids.protocolDescription);
    if (verify() != TVL_NO_ERROR) return;
    const TVLStatus status = load();
    // A load that fails midway leaves no partial list: with the rows cleared, copyRow answers
    // TVL_INV_INDEX for any index.
    if (status != TVL_NO_ERROR) rows_.clear();
    setStatus(status);
}

TVLStatus tvlAdapterFile::copyRow(uint16_t index, tvlAdapterRow& row) const {
    if (index >= rows_.size()) return TVL_INV_INDEX;
    row = rows_[index];
    return TVL_NO_ERROR;
}

TVLStatus tvlAdapterFile::load() {
    // This field is needed only for the name check, so it is disabled again before the adapter
    // walk, whether or not the check passed.
    enableParameter(fileName_, ids.fileName);
    TVLStatus status = setNamedBlock(0) == TVL_NO_ERROR ? TVL_NO_ERROR : TVL_FILE_FMT;
    if (status == TVL_NO_ERROR)
        status = tvlKeywordFiles::checkFileName(getFileName(), fileName_, false, nullptr,
                                                tvlKeywordFiles::MissingFileName::Mismatch);
    disableParameter(ids.fileName);
    if (status != TVL_NO_ERROR) return status;

    // A file without adapters has no rows.
    int32_t count = 0;
    if (setNamedBlock(ids.adapters) != TVL_NO_ERROR ||
        getValueBlockCount(ids.adapter, count) != TVL_NO_ERROR || count == 0)
        return TVL_NO_ERROR;
    // Row indexes are uint16_t in copyRow. The largest accepted count, 65535, gives indexes 0 to
    // 65534, which all fit.
    if (count > 0xFFFF) return TVL_MEM_ERR;
    rows_.resize(size_t(count));
    size_t i = 0;
    // The size test bounds the walk as well, so a block beyond the reported count can't write past
    // the rows.
    for (TVLStatus nav = firstValueBlock(ids.adapter); nav == TVL_NO_ERROR && i < rows_.size();
         nav = nextValueBlock(ids.adapter), ++i) {
        if ((status = loadAdapter(rows_[i])) != TVL_NO_ERROR) return status;
    }
    return TVL_NO_ERROR;
}

TVLStatus tvlAdapterFile::loadAdapter(tvlAdapterRow& row) {
    ShortKey key;
    getCurValueBlock(key);
    row.type = key.value();
    // An adapter that lists no protocols is still a valid row: it keeps its type and has no
    // setups.
    if (!protocols_.hasValue()) return TVL_NO_ERROR;
    // Copies: each selection below hands the lists their texts again.
    std::vector<int32_t> protocols;
    for (int16_t p = 0; p < protocols_.count(); ++p) protocols.push_back(protocols_.at(p));

    for (const int32_t protocol : protocols) {
        tvlAdapterInfo setup;
        setup.protocol = protocol;
        setup.flags = tvlAdapterInfo::kProtocol;
        // The adapter is selected afresh on each pass because the previous pass moved on to a
        // DevProt block. The protocol block is tried only once the adapter has been found.
        const bool block = setValueBlock(ids.adapter, key) == TVL_NO_ERROR &&
                           setValueBlock(ids.devProt, ShortKey(short(protocol))) == TVL_NO_ERROR;
        if (baudRate_.hasValue()) {
            setup.pcBaudRate = baudRate_.get();
            setup.flags |= tvlAdapterInfo::kPcBaudRate;
        }
        // A listed protocol without a block of its own still yields one setup, with the kChannel
        // and kAdapterBaudRate flags left unset.
        if (!block) {
            row.setups.push_back(setup);
            continue;
        }
        if (protocolBaudRate_.hasValue()) {
            setup.adapterBaudRate = protocolBaudRate_.get();
            setup.flags |= tvlAdapterInfo::kAdapterBaudRate;
        }
        setup.flags |= tvlAdapterInfo::kChannel;
        std::vector<uint16_t> channels;
        if (channels_.hasValue()) {
            for (int16_t c = 0; c < channels_.count(); ++c) channels.push_back(channels_.at(c));
        } else {
            channels.push_back(defaultChannel_);
        }
        // One setup per channel, differing only in the channel. If protocol 4 has channels 1 and 2
        // and protocol 9 has no block, the row ends with three setups: 4 on 1, 4 on 2, and 9
        // without a channel.
        for (const uint16_t channel : channels) {
            if (row.setups.size() >= 0xFFFF) return TVL_MEM_ERR;
            setup.channel = channel;
            row.setups.push_back(setup);
        }
    }
    return TVL_NO_ERROR;
}
