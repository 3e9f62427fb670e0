// What the tests of the format 2.0 and 3.8 readers share: a reader run over a text, with its
// messages recorded, and what its items hold (names, enumeration pairs, linked axes).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "com/safearray.h"
#include "config/vocabulary.h"
#include "config_texts.h"
#include "message_doubles.h"

namespace config::test {

template <class Reader>
class ReaderTest : public QuenfoldTest {
  protected:
    static constexpr int32_t kGroup = 7;

    // A new reader that has read the text; the messages go to messages_.
    std::unique_ptr<Reader> read(const std::string& text) {
        auto reader = std::make_unique<Reader>();
        com::Ptr<IStream> stream = memoryStream(text);
        EXPECT_EQ(reader->readConfigFile(stream, kGroup, messages_.as<IQzMsgManager>()), S_OK);
        return reader;
    }
    // What reading the text raised.
    Raised failure(const std::string& text) {
        Reader reader;
        com::Ptr<IStream> stream = memoryStream(text);
        return raisedBy(
            [&] { reader.readConfigFile(stream, kGroup, messages_.as<IQzMsgManager>()); });
    }
    static std::vector<std::string> names(const Reader& reader) {
        std::vector<std::string> out;
        for (const auto& item : reader.items())
            out.push_back(textOf(&IQzSymbolicData::get_Name, item));
        return out;
    }

    com::Ptr<RecordingMessageObject> messages_ = com::make<RecordingMessageObject>();
};

// The (name=value) pairs of an item's enumeration table, as many as the table holds.
inline std::vector<std::string> enumerationPairs(IQzSymbolicData* item) {
    com::Variant table;
    item->get_NonAddressableData(table.ptr());
    std::vector<std::string> out;
    if (table.vt() != (VT_ARRAY | VT_VARIANT)) return out;
    int32_t upper = -1;
    SafeArrayGetUBound(table.get().parray, 2, &upper);
    for (int32_t n = 0; n <= upper; ++n) {
        com::Variant name, value;
        int32_t at[2] = {0, n};
        SafeArrayGetElement(table.get().parray, at, name.ptr());
        at[0] = 1;
        SafeArrayGetElement(table.get().parray, at, value.ptr());
        out.push_back(com::bstrToAnsi(name.get().bstrVal) + "=" +
                      com::bstrToAnsi(value.get().bstrVal));
    }
    return out;
}

// The names of the items under "WendRelatedAxis" ("(none)" for an empty element); empty when
// the item has no such entry.
inline std::vector<std::string> relatedAxesOf(CConfigItemWend* item) {
    com::Variant key(vocabulary::WendRelatedAxis), value;
    VARIANT_BOOL present = VARIANT_FALSE;
    item->Exists(key.ptr(), &present);
    std::vector<std::string> out;
    if (!present) return out;
    item->get_Item(key.ptr(), value.ptr());
    for (int32_t i = 0; i < int32_t(com::elementCount(value.get().parray)); ++i) {
        com::Ptr<IDispatch> axis;
        SafeArrayGetElement(value.get().parray, &i, axis.put());
        com::Bstr name;
        if (axis) axis.as<IQzSymbolicData>()->get_Name(name.out());
        out.push_back(axis ? name.ansi() : "(none)");
    }
    return out;
}

}  // namespace config::test
