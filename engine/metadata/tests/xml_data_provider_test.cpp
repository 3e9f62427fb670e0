// The XML data provider: child elements by name, typed values, searches and the load itself,
// with the diagnostic message each "not available" posts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "metadata/messages.h"
#include "metadata/records.h"
#include "metadata_fixtures.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"

namespace metadata::test {
namespace {

// Whitespace between the elements, as a real document has it.
constexpr char kDocument[] = R"(<?xml version="1.0"?>
<productdata>
  <ProductInformation>
    <ProductID>TQM</ProductID>
    <Empty></Empty>
    <Values>
      <v>-1</v>
      <v>12ab</v>
    </Values>
  </ProductInformation>
  <ProductInformation>
    <ProductID>TRV</ProductID>
  </ProductInformation>
  <Single><ProductID>ONE</ProductID></Single>
</productdata>)";

// Every test starts with its own provider loaded from the text above; tests that need other
// content load a second one and leave this one alone.
class MetadataProvider : public MetadataTest {
  protected:
    // Takes the match at a zero-based position among the elements directly below the root. A
    // position without a match throws, so callers may use the result unchecked.
    com::Variant item(std::u16string_view name, int32_t index = 0) {
        return provider->ExtractItem(name, index);
    }

    // The loader is given the XML itself here and a path elsewhere; both arrive as a string.
    ProviderRef provider{loadedProvider(std::string(kDocument))};
};

TEST_F(MetadataProvider, ReadsChildrenInDocumentOrderWhateverTheRootIsNamed) {
    com::Ptr<IQzCollection> products = provider->ExtractItem(u"ProductInformation");
    com::Ptr<IQzCollection> ids = provider->GetChildValues(products, u"ProductID");
    int32_t count = 0;
    ASSERT_EQ(ids->get_Count(&count), S_OK);
    // Two, although the document has three ProductID elements: the one under Single is not a child
    // of the items passed in.
    ASSERT_EQ(count, 2);
    for (int32_t i = 0; i < count; ++i) {
        com::Variant id;
        ASSERT_EQ(ids->get_Item(com::Variant(i).get(), id.out()), S_OK);
        EXPECT_EQ(com::bstrToAnsi(id.get().bstrVal), i == 0 ? "TQM" : "TRV");
    }
    com::Variant second = item(u"ProductInformation", 1);
    EXPECT_EQ(com::bstrToAnsi(provider->GetValue(second.get(), u"ProductID", VT_BSTR).get().bstrVal),
              "TRV");
    // Its own text, and its child nodes without the white space between them.
    com::Variant values = provider->ExtractItem(item(u"ProductInformation").get(), u"Values", 0);
    // Counting the white space as text nodes would give 5: one before, one between and one after
    // the two v elements, plus the elements themselves.
    EXPECT_EQ(provider->GetChildCount(values.get()), 2);
    com::Ptr<IQzCollection> texts =
        provider->GetValues(provider->ExtractItem(values.get(), u"v").get());
    com::Variant last;
    ASSERT_EQ(texts->get_Item(com::Variant(int32_t(1)).get(), last.out()), S_OK);
    // GetValues returns the texts unconverted, so the value stays "12ab" and is not cut to the
    // number 12.
    EXPECT_EQ(com::bstrToAnsi(last.get().bstrVal), "12ab");
}

TEST_F(MetadataProvider, ConvertsTextsAsTheDatabaseReadsThem) {
    // `type` is what the caller asks for and `gives` what comes back, because an unsupported
    // request such as VT_R8 falls back to the text. `number` matters for the integer and boolean
    // rows only.
    struct Row {
        const char* text;
        VARTYPE type;
        VARTYPE gives;
        int32_t number;
    };
    // Integers skip leading blanks, accept a sign and stop at the first character that is not a
    // digit; no digits give 0. A number too large keeps its low 32 bits: 12345678901234 minus 2874
    // times 4294967296 is 1942892530. Booleans go through the same number, so "true" reads as 0
    // and therefore as false.
    const Row rows[] = {
        {"-1", VT_I4, VT_I4, -1},
        {"12ab", VT_I4, VT_I4, 12},
        {"ab", VT_I4, VT_I4, 0},
        {"  +7", VT_I4, VT_I4, 7},
        {"12345678901234", VT_I4, VT_I4, 1942892530},
        {"1", VT_BOOL, VT_BOOL, VARIANT_TRUE},
        {"0", VT_BOOL, VT_BOOL, VARIANT_FALSE},
        {"true", VT_BOOL, VT_BOOL, VARIANT_FALSE},
        {"12ab", VT_BSTR, VT_BSTR, 0},
        {"12ab", VT_R8, VT_BSTR, 0},
    };
    for (const Row& row : rows) {
        ProviderRef own(loadedProvider("<r><x>" + std::string(row.text) + "</x></r>"));
        com::Variant x = own->ExtractItem(u"x", 0);
        com::Variant value = own->GetValue(x.get(), row.type);
        // Stops the test on a wrong type, because the branches below read the union member that
        // belongs to the expected one.
        ASSERT_EQ(value.vt(), row.gives) << row.text;
        if (row.gives == VT_I4) {
            EXPECT_EQ(value.get().lVal, row.number) << row.text;
        } else if (row.gives == VT_BOOL) {
            // VARIANT_TRUE is -1, not 1, so the row compares with the constants.
            EXPECT_EQ(value.get().boolVal, row.number) << row.text;
        } else {
            EXPECT_EQ(com::bstrToAnsi(value.get().bstrVal), row.text);
        }
    }
}

// Each "not available" posts message 1 under group -1 without waiting, then throws its chain.
TEST_F(MetadataProvider, NotAvailablePostsMessageOneThenFails) {
    // The calls that take a position or a name for one item report the name as a parameter. Those
    // that ask for a whole collection, and GetValue, post an empty parameter list and carry "()"
    // in the signature.
    struct Row {
        const char* what;
        std::function<void(CDataProvider&, const VARIANT&)> call;
        const char* signature;
        std::vector<std::string> parameters;  // name=text
    };
    // A position past the last match is treated like no match at all: Single occurs once, so index
    // 1 fails with the same message as a name that is missing.
    const std::vector<Row> rows = {
        {"no match", [](CDataProvider& p, const VARIANT&) { p.ExtractItem(u"Missing", 0); },
         "CXmlDataProvider::ExtractItem", {"ParameterName=Missing"}},
        {"index 1 of one match",
         [](CDataProvider& p, const VARIANT&) { p.ExtractItem(u"Single", 1); },
         "CXmlDataProvider::ExtractItem", {"ParameterName=Single"}},
        {"below an item", [](CDataProvider& p, const VARIANT& i) { p.ExtractItem(i, u"Nope", 0); },
         "CXmlDataProvider::ExtractItem", {"ParameterName=Nope"}},
        {"all of none", [](CDataProvider& p, const VARIANT&) { p.ExtractItem(u"Missing"); },
         "CXmlDataProvider::ExtractItem()", {}},
        {"all of none below an item",
         [](CDataProvider& p, const VARIANT& i) { p.ExtractItem(i, u"Nope"); },
         "CXmlDataProvider::ExtractItem()", {}},
        {"an empty text",
         [](CDataProvider& p, const VARIANT& i) { p.GetValue(i, u"Empty", VT_BSTR); },
         "CXmlDataProvider::GetValue()", {}},
    };
    com::Variant product = item(u"ProductInformation");
    for (const Row& row : rows) {
        // Created anew for each row, and after the product was extracted, so that the first
        // message it sees belongs to this row's call.
        MessageRecorder recorder;
        Failure failure = thrownBy([&] { row.call(*provider.get(), product.get()); });
        EXPECT_EQ(failure.hr, E_FAIL) << row.what;
        // The chain has a single entry, since the provider throws the cause itself; method names
        // are added further out, by the record methods that call it.
        EXPECT_EQ(failure.chain, std::vector<std::string>{kNotAvailable}) << row.what;
        EXPECT_EQ(failure.guid, iidOf<IQzMetaData>()) << row.what;

        // The message is posted without waiting for its delivery, so it may arrive after the
        // exception. The recorder has to wait for it before the fields can be compared.
        const Seen seen = recorder.waitFor(1).front();
        EXPECT_EQ(seen.identifier, MSG_DIAG_INFO_NOTAVAILABLE) << row.what;
        EXPECT_EQ(seen.group, -1);
        EXPECT_EQ(seen.originator, MSG_ORIG_METADATA);
        EXPECT_EQ(seen.synchronous, 0);
        EXPECT_EQ(seen.requestType, MSGREQ_INFORMATION);
        EXPECT_EQ(seen.severity, MSGSEV_ERROR);
        EXPECT_EQ(seen.text, kNotAvailable);
        EXPECT_EQ(seen.signature, row.signature) << row.what;
        // The parameter collection is present even when it has no entries.
        EXPECT_TRUE(seen.hasParameters) << row.what;
        std::vector<std::string> parameters;
        // A value that is not a string becomes "?", so the comparison fails with a readable text
        // instead of reading the union as a string.
        for (const auto& [name, value] : seen.parameters)
            parameters.push_back(name + "=" +
                                 (value.vt() == VT_BSTR ? com::bstrToAnsi(value.get().bstrVal)
                                                        : std::string("?")));
        EXPECT_EQ(parameters, row.parameters) << row.what;
    }
}

TEST_F(MetadataProvider, ItemsWithoutAnElementOrChildAreInvalidPointers) {
    com::Variant product = item(u"ProductInformation");
    // A variant that holds a number instead of an element, for the calls that need a node to work
    // on.
    const com::Variant number(int32_t(5));
    struct Row {
        const char* what;
        std::function<void()> call;
        HRESULT hr;
    };
    // The same message comes with two result codes: E_POINTER for a null collection, and E_FAIL
    // for an item without an element or without the wanted child. An absent child is thus told
    // apart from an empty one, which is "not available".
    const std::vector<Row> rows = {
        {"missing child", [&] { provider->GetValue(product.get(), u"Nothing", VT_BSTR); }, E_FAIL},
        {"no node", [&] { provider->GetValue(number.get(), VT_BSTR); }, E_FAIL},
        {"empty item", [&] { provider->ExtractItem(com::Variant().get(), u"ProductID"); }, E_FAIL},
        {"no child count", [&] { provider->GetChildCount(number.get()); }, E_FAIL},
        {"null collection", [&] { provider->GetValues(nullptr); }, E_POINTER},
        {"null collection", [&] { provider->GetChildValues(nullptr, u"ProductID"); }, E_POINTER},
        {"null collection",
         [&] { provider->FindItem(nullptr, u"ProductID", com::Variant("TQM").get()); }, E_POINTER},
        {"an item without the child",
         [&] {
             // Values has no ProductID. The search does not skip such an item as a mismatch but
             // fails.
             provider->FindItem(provider->ExtractItem(product.get(), u"Values"), u"ProductID",
                                com::Variant("TQM").get());
         },
         E_FAIL},
    };
    for (const Row& row : rows) {
        Failure failure = thrownBy(row.call);
        EXPECT_EQ(failure.hr, row.hr) << row.what;
        EXPECT_EQ(failure.chain, std::vector<std::string>{kInvalidPointer}) << row.what;
    }
}

TEST_F(MetadataProvider, FindItemComparesTheKeyInItsOwnType) {
    ProviderRef own(loadedProvider(std::string(
        "<r><i><k>abc</k></i><i><k>ABC</k></i><i><k>05</k></i><i><k>5</k></i></r>")));
    com::Ptr<IQzCollection> items = own->ExtractItem(u"i");
    struct Row {
        com::Variant key;
        int found;  // index of the item found; -1 for none
    };
    // Each k is read in the type of the key before it is compared. A string key needs the whole
    // text in the same case, so "Abc" and "ab" find nothing. The key 5 reads the texts as
    // integers: abc and ABC give 0, and "05" gives 5, so index 2 wins over index 3. A VT_R8 key is
    // met by text and cannot match.
    const Row rows[] = {
        {com::Variant("ABC"), 1},
        {com::Variant("Abc"), -1},
        {com::Variant("ab"), -1},
        {com::Variant(int32_t(5)), 2},  // "05" comes first and reads as 5
        {com::Variant(int32_t(6)), -1},
        {com::Variant(1.0), -1},  // read as text: never the same type
    };
    for (const Row& row : rows) {
        com::Variant found = own->FindItem(items, u"k", row.key.get());
        if (row.found < 0) {
            // Finding nothing is a normal result, an empty variant, not an exception.
            EXPECT_EQ(found.vt(), VT_EMPTY);
            continue;
        }
        com::Variant expected;
        ASSERT_EQ(items->get_Item(com::Variant(int32_t(row.found)).get(), expected.out()), S_OK);
        ASSERT_EQ(found.vt(), VT_DISPATCH);
        // Compares object addresses: the search returns the very item stored in the collection,
        // not a new one for the same element.
        EXPECT_EQ(found.get().pdispVal, expected.get().pdispVal);
    }
    // "5" alone matches as well.
    com::Ptr<IQzCollection> last = com::create<IQzCollection>("Halvard.QzCollection");
    com::Variant fourth;
    ASSERT_EQ(items->get_Item(com::Variant(int32_t(3)).get(), fourth.out()), S_OK);
    ASSERT_EQ(last->Add(fourth.get()), S_OK);
    EXPECT_EQ(own->FindItem(last, u"k", com::Variant(int32_t(5)).get()).vt(), VT_DISPATCH);
}

TEST_F(MetadataProvider, LoadsALocalFileAndRefusesWhatIsNeitherDocumentNorFile) {
    testsupport::TempFolder folder("metadata");
    testsupport::writeFile(folder / "db.xml", "<db><ProductInformation/></db>");
    ProviderRef fromFile(loadedProvider((folder / "db.xml").string()));
    EXPECT_EQ(fromFile->ExtractItem(u"ProductInformation", 0).vt(), VT_DISPATCH);

    // Text that is not XML, an empty string, a path without a file, an element never closed, and a
    // file URL to a missing file. All end in the same message, whichever way of reading failed.
    for (const std::string& text :
         {std::string("not xml at all"), std::string(""), (folder / "missing.xml").string(),
          std::string("<open>"), "file://" + (folder / "missing.xml").string()}) {
        // A new provider for each input, so that no earlier load can influence the result. It
        // hides the fixture's provider inside the loop.
        ProviderRef provider(CDataProvider::Create());
        Failure failure = thrownBy([&] { provider->Load(com::Bstr(text).view()); });
        EXPECT_EQ(failure.hr, E_FAIL) << text;
        EXPECT_EQ(failure.chain,
                  std::vector<std::string>{"Failed to load the Product Information XML!"})
            << text;
        EXPECT_EQ(failure.guid, iidOf<IQzMetaData>());
        // Nothing is loaded: the root stays empty.
        EXPECT_EQ(thrownBy([&] { provider->ExtractItem(u"ProductInformation"); }).chain,
                  std::vector<std::string>{kInvalidPointer});
    }
}

TEST_F(MetadataProvider, AUrlIsRefusedWithoutTouchingTheNetwork) {
    // A listener on the loopback: a fetch would leave a connection in its backlog.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Zero-initialized, so the port is 0 and the system picks a free one at bind.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    // Reads back the port that was chosen, which the URL below needs.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url =
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/PROD_INFO.xml";

    ProviderRef provider(CDataProvider::Create());
    Failure failure = thrownBy([&] { provider->Load(com::Bstr(url).view()); });
    EXPECT_EQ(failure.hr, E_FAIL);
    EXPECT_EQ(failure.chain, std::vector<std::string>{"Failed to load the Product Information XML!"});

    // The system completes connections into the backlog without an accept, and the listener would
    // then be readable. The timeout of 0 makes poll answer at once, and the result 0 means that
    // nothing is pending.
    pollfd pending{listener, POLLIN, 0};
    EXPECT_EQ(poll(&pending, 1, 0), 0) << "the provider connected to " << url;
    close(listener);
}

TEST_F(MetadataProvider, EachCreateMakesAProviderWithItsOwnHolders) {
    ProviderRef first(CDataProvider::Create());
    // Held by a plain pointer, so the test must balance the count itself. Create already includes
    // one reference, which is why the first AddRefProvider gives 2.
    CDataProvider* second = CDataProvider::Create();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.get());  // although the first is still held
    EXPECT_EQ(CDataProvider::AddRefProvider(second), 2);
    EXPECT_EQ(CDataProvider::ReleaseProvider(second), 1);
    // Raises and lowers the other provider's count back to 1, which leaves the last release to its
    // ProviderRef. The numbers also show that the two counts do not affect each other.
    EXPECT_EQ(CDataProvider::AddRefProvider(first.get()), 2);
    EXPECT_EQ(CDataProvider::ReleaseProvider(first.get()), 1);
    // The return value is the number of references left, so 0 means that the provider is gone and
    // the pointer must not be used again. A null pointer is accepted and gives 0 as well.
    EXPECT_EQ(CDataProvider::ReleaseProvider(second), 0);
    EXPECT_EQ(CDataProvider::ReleaseProvider(nullptr), 0);
}

}  // namespace
}  // namespace metadata::test
