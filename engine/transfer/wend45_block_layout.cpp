// The Wend 4.5 block layout, read from the named entities of the calibration's block data
// structure; see transfer/block_layouts.h.
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "com/bstr.h"
#include "com/com_error.h"
#include "entity_values.h"
#include "kernel/error_report.h"
#include "transfer/block_layouts.h"
#include "transfer/yorl_ids.h"

namespace transfer {
namespace {

// The entity `name` under `parent` (from the root when null) as I; a missing one, or one that
// is no I, raises `missingText`.
template <class I>
com::Ptr<I> wend45LayoutEntity(IQzAmbrel* server, IQzCalEntity* parent, const char* name,
                               const char* missingText) {
    com::Ptr<IQzCalEntity> entity;
    // A failed lookup is not raised with its own code: the error object is cleared and the pointer
    // emptied, so the caller's missingText is what gets reported.
    if (FAILED(server->GetEntityByName(parent, com::Bstr(name), entity.put()))) {
        SetErrorInfo(0, nullptr);
        entity = nullptr;
    }
    com::Ptr<I> wanted = entity ? entity.as<I>() : com::Ptr<I>();
    if (!wanted) kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", missingText);
    return wanted;
}

// The entity's text read as a hexadecimal number: leading blanks and a "0x" are passed over,
// the digits up to the first other character count, and a text without any is 0.
uint32_t wend45HexValue(IQzCalValueEntity* value) {
    com::Bstr text;
    com::check(value->get_ScaledValue(text.out()), value, iidOf<IQzCalValueEntity>());
    // Must stay alive to the end of the function, because digits is only a view into it.
    const std::string narrow = text.ansi();
    std::string_view digits = narrow;
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t'))
        digits.remove_prefix(1);
    // std::from_chars accepts no "0x" even in base 16: it would read the 0, stop at the x and give
    // 0 for "0x1F4" where 500 is meant.
    if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
    // The starting zero is also the result for bad input, since from_chars leaves it untouched
    // when it finds no digit or when the number does not fit in 64 bits.
    uint64_t parsed = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), parsed, 16);
    return uint32_t(parsed);
}

}  // namespace

// Builds the block table from the source image: message size, then block count, then one entry per
// block out of three parallel arrays. The size and the count must be nonzero, and an entity that
// is missing or of the wrong kind raises with its name in the text.
HRESULT CWend45BlockDataStructure::Initialize(CalibrationProcessType, IQzAmbrel* source) {
    return kernel::guardRoutine("CWend45BlockDataStructure::Initialize", [&] {
        if (!source)
            kernel::raiseError(E_INVALIDARG, IID_IQzYorl,
                               "NULL Cal Data Server, unable to get block data stucture");
        holdSource(source);
        com::check(source->put_DefaultCacheMode(readWrite), source, iidOf<IQzAmbrel>());
        // Parent of the lookups below, which is why they use short names such as "numBlocks" where
        // this one needs the full path.
        auto structure =
            wend45LayoutEntity<IQzCalEntity>(source, nullptr, "ConfigFile._Block_Data_Structure",
                                             "No _Block_Data_Structure entity found.");

        // The text is hexadecimal with or without a prefix, so "100" means 256 bytes. A text
        // without digits reads as 0 and is refused just below.
        const uint32_t messageSize =
            wend45HexValue(wend45LayoutEntity<IQzCalValueEntity>(
                               source, structure.get(), "messageSize",
                               "No messageSize entity of the block data structure found.")
                               .get());
        if (messageSize == 0) kernel::raiseError(E_FAIL, IID_IQzYorl, "0 message Size is found.");
        SetMessageSize(messageSize);

        // Held in 16 bits, like the index of the loop that fills the blocks. This too is
        // hexadecimal: "1A" gives 26 blocks.
        const auto count =
            uint16_t(wend45HexValue(wend45LayoutEntity<IQzCalValueEntity>(
                                        source, structure.get(), "numBlocks",
                                        "No numBlocks entity of the block data structure found.")
                                        .get()));
        if (count == 0) kernel::raiseError(E_FAIL, IID_IQzYorl, "0 number of Blocks is found.");
        // Has to precede the SetBlock calls, which fill entries 0 to count - 1.
        AllocateBlocks(count);

        // An array and the entity that gives the value of its current element. The element is
        // fetched once and reused, with the array's index deciding what it reads.
        struct Column {
            com::Ptr<IQzCalArrayEntity> array;
            com::Ptr<IQzCalValueEntity> element;
        };
        Column columns[3];
        const char* const names[3] = {"addressArray", "lengthArray", "contentLengthArray"};
        for (int c = 0; c < 3; ++c) {
            // Kept in a named string because its c_str() is handed to both calls below.
            const std::string missing =
                std::string("No ") + names[c] + " entity of the block data structure is found.";
            columns[c].array = wend45LayoutEntity<IQzCalArrayEntity>(source, structure.get(),
                                                                     names[c], missing.c_str());
            columns[c].element = ArrayElementValue(columns[c].array.get(), missing.c_str());
        }
        for (uint16_t i = 0; i < count; ++i) {
            uint32_t values[3] = {};
            for (int c = 0; c < 3; ++c) {
                // The index must be set before the element is read; otherwise the value would
                // belong to the previous block.
                com::check(columns[c].array->put_CurrentIndex(i), columns[c].array.get(),
                           iidOf<IQzCalArrayEntity>());
                // Unlike the size and the count, the array elements are read as whole scaled
                // values and not as hexadecimal text.
                values[c] = WholeScaledValue(columns[c].element.get());
            }
            // The order follows the names array: address, length, content length. Reordering the
            // names would put the values into the wrong arguments.
            SetBlock(i, values[0], values[1], values[2]);
        }
        return HRESULT(S_OK);
    });
}

}  // namespace transfer
