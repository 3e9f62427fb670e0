// The merge pass of the block list and the split addresses that stop it; see block_list.h.
//
// The split addresses come from the configuration text the image's format object holds at
// the time of the pass: `splitBlocks` under the document element, with `NumOfBlocks` (decimal)
// and that many `Address` children (hexadecimal, an optional 0x in front).
#include <cstdlib>
#include <string>

#include "block_list.h"
#include "cal_bin_image_impl.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "config/file_interface.h"
#include "image/cal_bin_image_messages.h"
#include "image_bytes.h"
#include "kernel/error_report.h"
#include "xml/classes.h"
#include "xml/dom.h"

namespace image {
namespace {

using kernel::raiseError;

// The text of the first child of `parent` named `name`, or false when there is none.
bool childText(IXMLDOMNode* parent, const char16_t* name, std::string& text) {
    // A failed query and a query without a match both answer false, and `text` then keeps its old
    // value; a node whose text cannot be read raises instead.
    com::Ptr<IXMLDOMNode> child;
    if (FAILED(parent->selectSingleNode(com::Bstr(name), child.put())) || !child) return false;
    com::Bstr value;
    com::check(child->get_text(value.out()));
    text = value.ansi();
    return true;
}

// A hexadecimal address, with or without 0x; blanks around it are allowed.
bool parseHexAddress(std::string text, uint32_t& address) {
    // For " 0x1F000 " the scan starts at index 1, skips the prefix to index 3, and strtoull stops
    // at the last blank with 126976. Text made of blanks alone is refused here.
    std::size_t at = text.find_first_not_of(" \t\r\n");
    if (at == std::string::npos) return false;
    if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) at += 2;
    const char* begin = text.c_str() + at;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(begin, &end, 16);
    // strtoull accepts a sign and would turn "-1" into a huge value, so signs are refused by hand.
    // A number too big for 64 bits comes back as the largest value and fails the 32-bit limit as
    // well.
    if (end == begin || *begin == '-' || *begin == '+' || value > 0xFFFFFFFFull) return false;
    for (; *end; ++end)
        if (*end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') return false;
    address = uint32_t(value);
    return true;
}

}  // namespace

bool ImageBlockList::ReadSplitAddresses(std::set<uint32_t>& addresses) {
    addresses.clear();
    if (!format_) return false;
    com::Bstr configuration;
    format_->get_Configuration(configuration.out());

    com::Ptr<IXMLDOMDocument> document;
    com::check(com::createInstance(xml::CLSID_DOMDocument, document));
    com::check(document->put_async(VARIANT_FALSE));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    com::Ptr<IXMLDOMElement> root;
    // loadXML can report bad XML through `loaded` alone, since S_FALSE counts as success for
    // FAILED; hence both tests.
    if (FAILED(document->loadXML(configuration, &loaded)) || loaded != VARIANT_TRUE ||
        FAILED(document->get_documentElement(root.put())) || !root)
        raiseError(E_INVALIDARG, iidOf<IQzFile>(),
                   "Failed to load the input XML string into a DOM!");

    com::Ptr<IXMLDOMNode> split;
    if (FAILED(root->selectSingleNode(com::Bstr(u"splitBlocks"), split.put())) || !split)
        return false;
    std::string countText;
    if (!childText(split, u"NumOfBlocks", countText))
        raiseError(E_POINTER, iidOf<IQzBinImage>(), "splitBlocks has no NumOfBlocks.");
    // Text without a leading number reads as 0. A zero or negative count skips the loop, and the
    // answer is true with an empty set.
    const long count = std::strtol(countText.c_str(), nullptr, 10);

    com::Ptr<IXMLDOMNodeList> children;
    com::check(split->selectNodes(com::Bstr(u"Address"), children.put()));
    // The count rules: 3 with two `Address` children raises at i = 2, while children beyond the
    // count are ignored.
    int32_t present = 0;
    if (children) com::check(children->get_length(&present));
    for (long i = 0; i < count; ++i) {
        com::Ptr<IXMLDOMNode> child;
        if (i >= present || FAILED(children->get_item(int32_t(i), child.put())) || !child)
            raiseError(E_POINTER, iidOf<IQzBinImage>(), "splitBlocks has no Address %ld.", i);
        com::Bstr text;
        com::check(child->get_text(text.out()));
        uint32_t address = 0;
        if (!parseHexAddress(text.ansi(), address))
            raiseError(E_INVALIDARG, iidOf<IQzBinImage>(),
                       "The split address \"%s\" is not a hexadecimal address.",
                       text.ansi().c_str());
        addresses.insert(address);
    }
    return true;
}

// Compares neighbours, with `previous` at i - 1, and relies on the ascending order of the list.
// After a merge `i` stays, because the erase moves the next block into its place: blocks of 0x100
// bytes at 0x1000, 0x1100 and 0x1200 become one of 0x300 bytes, both merges happening at i = 1.
bool ImageBlockList::MergeBlocksIfNeeded() {
    messenger_.trace("QzCalBinImage::MergeBlocksIfNeeded");
    std::set<uint32_t> splitAddresses;
    const bool split = ReadSplitAddresses(splitAddresses);
    bool result = true;
    std::size_t previous = 0;
    for (std::size_t i = 1; i < blocks_.size();) {
        ImageBlock& before = blocks_[previous];
        ImageBlock& block = blocks_[i];
        // In 64 bits a block that ends at the top of the address space gives 0x100000000, which
        // matches no 32-bit start address.
        const bool contiguous =
            uint64_t(before.address) + uint64_t(uint32_t(before.length)) == block.address;
        if ((split && splitAddresses.count(block.address)) || !contiguous) {
            previous = i++;
            continue;
        }
        const int64_t merged = int64_t(before.length) + int64_t(block.length);
        // Exactly 500000 bytes still merge: 300000 + 200000 passes, one byte more is refused. The
        // refused block becomes `previous`, so blocks after it can still be merged into it.
        if (merged > kMaxMergedBlock) {
            messenger_.postDiagnostic(MSG_DIAG_FILE_FORMAT,
                                      "Attempt to merge contiguous blocks failed because the "
                                      "size exceeds max block size",
                                      "QzCalBinImage::MergeBlocksIfNeeded");
            messenger_.trace(
                "Attempt to merge contiguous blocks failed because the size exceeds max size "
                "allowed");
            result = false;
            previous = i++;
            continue;
        }
        // The joined bytes are built in a new variant before either block changes, so an error
        // while copying leaves both whole. `after` goes out of scope with the lambda, before its
        // block is erased.
        com::Variant joined = [&] {
            const BlockBytes after(block, "Unable to access an image");
            return joinedBytes(before, {}, after.span());
        }();
        before.data = std::move(joined);
        before.length = int32_t(merged);
        blocks_.erase(blocks_.begin() + std::ptrdiff_t(i));
    }
    return result;
}

}  // namespace image
