// The file catalogue: two lists of typed file names.
#include "commlib/catalog_file.h"

#include "keyword_file_checks.h"

namespace {

// Reads a catalogue that maps numeric types to file names, in one list for modules and another for
// simulators. The constructor ties the fields to the ids recorded by defineFile and checks the
// file's stated name. The lists themselves are read on request: both public readers pass their own
// pair of ids to readTypes, which walks the blocks and fills the caller's vector.
InputFileDef catalogDefinition;
struct {
    uint16_t fileName, moduleTypes, moduleType, moduleDescription, moduleFile, simulatorTypes,
        simulatorType, simulatorDescription, simulatorFile;
} catalogIds;

using TypeKey = IncValueT<unsigned short, VB_USHORT>;

}  // namespace

void tvlCatalogFile::defineFile(InputFileDef& d) {
    catalogIds.fileName = d.defineParameter("Filename");
    catalogIds.moduleTypes = d.defineNamedBlock("ModuleTypes");
    catalogIds.moduleType = d.defineValueBlock(1024ul, "ModuleType", VB_USHORT);
    catalogIds.moduleDescription = d.defineParameter("Description");
    catalogIds.moduleFile = d.defineParameter("ModuleFile");
    d.endValueBlock();
    catalogIds.simulatorTypes = d.defineNamedBlock("SimulatorTypes");
    catalogIds.simulatorType = d.defineValueBlock(1024ul, "SimulatorType", VB_USHORT);
    // The simulator list uses the same keywords as the module list, so each list needs its own ids
    // to keep them apart.
    catalogIds.simulatorDescription = d.defineParameter("Description");
    catalogIds.simulatorFile = d.defineParameter("ModuleFile");
    d.endValueBlock();
}

tvlCatalogFile::tvlCatalogFile(const tvlString& fileName)
    : InputFile(fileName, catalogDefinition, &tvlCatalogFile::defineFile, 128) {
    enableParameter(description_, catalogIds.moduleDescription);
    enableParameter(description_, catalogIds.simulatorDescription);
    // One field serves both lists, since readTypes walks a single list at a time and takes the
    // name from moduleFile_ in either case.
    enableParameter(moduleFile_, catalogIds.moduleFile);
    enableParameter(moduleFile_, catalogIds.simulatorFile);
    if (verify() != TVL_NO_ERROR) return;
    enableParameter(fileName_, catalogIds.fileName);
    // Any failure to select this block is reported as TVL_FILE_FMT, whatever the call returned.
    TVLStatus status = setNamedBlock(0) == TVL_NO_ERROR ? TVL_NO_ERROR : TVL_FILE_FMT;
    if (status == TVL_NO_ERROR)
        status = tvlKeywordFiles::checkFileName(getFileName(), fileName_, false, nullptr,
                                                tvlKeywordFiles::MissingFileName::Mismatch);
    disableParameter(catalogIds.fileName);
    setStatus(status);
}

TVLStatus tvlCatalogFile::readModuleTypes(std::vector<tvlCatalogEntry>& entries) {
    return readTypes(catalogIds.moduleTypes, catalogIds.moduleType, entries);
}

TVLStatus tvlCatalogFile::readSimulatorTypes(std::vector<tvlCatalogEntry>& entries) {
    return readTypes(catalogIds.simulatorTypes, catalogIds.simulatorType, entries);
}

TVLStatus tvlCatalogFile::readTypes(uint16_t namedBlock, uint16_t valueBlock,
                                    std::vector<tvlCatalogEntry>& entries) {
    // Cleared first, so a failure before the walk leaves the caller an empty list and not old
    // entries.
    entries.clear();
    if (verify() != TVL_NO_ERROR) return verify();
    int32_t count = 0;
    // A catalogue without this list is valid and gives success with no entries.
    if (setNamedBlock(namedBlock) != TVL_NO_ERROR) return TVL_NO_ERROR;
    TVLStatus status = getValueBlockCount(valueBlock, count);
    if (status != TVL_NO_ERROR) return status;
    if (count > 0xFFFF) return TVL_MEM_ERR;
    entries.resize(size_t(count));
    size_t i = 0;
    // The walk's status only ends the loop and isn't returned. If 5 blocks are counted but the
    // walk stops after 3, i is 3 and the list is cut to 3 entries.
    for (status = firstValueBlock(valueBlock); status == TVL_NO_ERROR && i < entries.size();
         status = nextValueBlock(valueBlock), ++i) {
        TypeKey key;
        // This exit skips the trimming, so the vector still has its full counted size with blank
        // entries at the end; callers must check the status before using it.
        if ((status = getCurValueBlock(key)) != TVL_NO_ERROR) return status;
        entries[i].type = key.value();
        entries[i].fileName = moduleFile_.get();
        // Names are stored in lower case however the catalogue spells them, so M20.QZC becomes
        // m20.qzc.
        entries[i].fileName.toLower();
    }
    // The first block missing ends the list with the entries made so far.
    if (i < entries.size()) entries.resize(i);
    return TVL_NO_ERROR;
}
