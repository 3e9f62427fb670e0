// The dictionary: entries, the key order over every kind of key, and its failures.
#include "kernel/dictionary.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "com/decimal.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "kernel_fixtures.h"
#include "scratch_folder.h"

namespace kernel {
namespace {

using com::Variant;
using test::raisedText;

constexpr char kKeyPresent[] =
    "Failure adding the key. The key was already present in the dictionary.";

// Sets the type tag and the value by hand, so the key is a true 64-bit integer and is not narrowed
// or turned into a double on the way.
Variant i8(int64_t v) {
    Variant out;
    out.ptr()->vt = VT_I8;
    out.ptr()->llVal = v;
    return out;
}
// VT_CY is a 64-bit integer scaled by 10,000: -25000 stands for -2.5 and 15000 for 1.5. It shares
// its storage in the VARIANT with llVal.
Variant currency(int64_t tenThousandths) {
    Variant out;
    out.ptr()->vt = VT_CY;
    out.ptr()->llVal = tenThousandths;
    return out;
}
Variant decimal(std::u16string_view text) {
    DECIMAL d;
    EXPECT_EQ(com::decimalFromString(text, &d), S_OK);
    return Variant::decimal(d);
}

// Starts each test with an empty dictionary and wraps the interface's pointer arguments, so tests
// can pass keys and items as values. The wrappers check their own HRESULTs, except add, which
// returns it because many tests expect it to fail.
class DictionaryTest : public test::KernelTest {
  protected:
    DictionaryTest() { dict_ = newDict(); }

    com::Ptr<IQzDictionary> newDict() {
        com::Ptr<IQzDictionary> d;
        EXPECT_EQ(com::createInstance("Halvard.Dictionary", d), S_OK);
        return d;
    }
    HRESULT add(const Variant& key, const Variant& item = Variant(int32_t(0))) {
        return add(dict_, key, item);
    }
    // Key and item are taken by value because Add wants non-const pointers; the callee works on
    // copies and the caller's samples stay as they are.
    static HRESULT add(IQzDictionary* d, Variant key, Variant item) {
        return d->Add(key.ptr(), item.ptr());
    }
    bool exists(Variant key) {
        // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so an Exists that leaves the
        // result unset is caught.
        VARIANT_BOOL found = 7;
        EXPECT_EQ(dict_->Exists(key.ptr(), &found), S_OK);
        EXPECT_TRUE(found == VARIANT_TRUE || found == VARIANT_FALSE);
        return found == VARIANT_TRUE;
    }
    int32_t count() {
        int32_t n = -1;
        EXPECT_EQ(dict_->get_Count(&n), S_OK);
        return n;
    }
    // Looking up a missing key adds it, so calling this for an absent key changes the dictionary
    // and its count. Use exists to ask without that effect.
    Variant item(Variant key) {
        Variant out;
        EXPECT_EQ(dict_->get_Item(key.ptr(), out.ptr()), S_OK);
        return out;
    }
    // The keys as `Keys` gives them.
    std::vector<Variant> keys() {
        Variant array;
        EXPECT_EQ(dict_->Keys(array.ptr()), S_OK);
        EXPECT_EQ(array.vt(), VT_ARRAY | VT_VARIANT);
        std::vector<Variant> out;
        SAFEARRAY* sa = array.get().parray;
        int32_t lower = -1, upper = -1;
        EXPECT_EQ(SafeArrayGetDim(sa), 1u);
        EXPECT_EQ(SafeArrayGetLBound(sa, 1, &lower), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(sa, 1, &upper), S_OK);
        EXPECT_EQ(lower, 0);
        for (int32_t i = lower; i <= upper; ++i) {
            Variant element;
            EXPECT_EQ(SafeArrayGetElement(sa, &i, element.ptr()), S_OK);
            out.push_back(element);
        }
        return out;
    }
    // A text for comparing and for failure messages. Null, error and NaN are named before the
    // conversion, so they do not depend on what changeType makes of them; a value that cannot
    // become text, such as a plain object, shows as "?". An empty variant shows as an empty text,
    // the same as an empty string.
    static std::string show(const Variant& v) {
        Variant text(v);
        if (v.vt() == VT_NULL) return "null";
        if (v.vt() == VT_ERROR) return "error";
        if (v.vt() == VT_R8 && std::isnan(v.get().dblVal)) return "NaN";
        if (text.changeType(VT_BSTR) != S_OK) return "?";
        return com::bstrToAnsi(text.get().bstrVal);
    }
    std::vector<std::string> shownKeys() {
        std::vector<std::string> out;
        for (const auto& k : keys()) out.push_back(show(k));
        return out;
    }

    com::Ptr<IQzDictionary> dict_;
};

TEST_F(DictionaryTest, ItemGetOfAMissingKeyAddsItEmptyAndLeavesTheOutValue) {
    Variant key("missing");
    // 77 is a marker: the call succeeds but must leave it untouched, so neither the HRESULT nor
    // the result tells a caller that the key was missing.
    Variant out(int32_t(77));
    EXPECT_EQ(dict_->get_Item(key.ptr(), out.ptr()), S_OK);
    EXPECT_EQ(out.vt(), VT_I4);
    EXPECT_EQ(out.get().lVal, 77);
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(exists(Variant("missing")));
    // The first read created the entry, so this one finds it and gets its empty item.
    EXPECT_EQ(item(Variant("missing")).vt(), VT_EMPTY);
}

TEST_F(DictionaryTest, PutKeepsAnExistingItemPutRefReplacesIt) {
    Variant key("k"), first(int32_t(1)), second(int32_t(2)), third(int32_t(3));
    EXPECT_EQ(dict_->put_Item(key.ptr(), first.ptr()), S_OK);
    // The second put returns S_OK although the old item stays: success does not mean the value was
    // stored. Replacing an item takes putref_Item.
    EXPECT_EQ(dict_->put_Item(key.ptr(), second.ptr()), S_OK);
    EXPECT_EQ(item(Variant("k")).get().lVal, 1);
    EXPECT_EQ(dict_->putref_Item(key.ptr(), third.ptr()), S_OK);
    EXPECT_EQ(item(Variant("k")).get().lVal, 3);
    EXPECT_EQ(count(), 1);
}

TEST_F(DictionaryTest, AddOfAPresentKeyFailsAndChangesNothing) {
    ASSERT_EQ(add(Variant(int32_t(1)), Variant("one")), S_OK);
    // The same number as a 32-bit integer, a double and a 16-bit integer is one key: keys compare
    // by value, not by type.
    for (const Variant& same : {Variant(int32_t(1)), Variant(1.0), Variant(int16_t(1))}) {
        EXPECT_EQ(add(same, Variant("other")), E_FAIL);
        EXPECT_EQ(raisedText(), kKeyPresent);
    }
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(show(item(Variant(1.0))), "one");
}

TEST_F(DictionaryTest, KeysComeOutInKeyOrder) {
    // As numbers 9 comes first; compared as text the order would be 10, 100, 9.
    for (int32_t k : {10, 9, 100}) ASSERT_EQ(add(Variant(k)), S_OK);
    EXPECT_THAT(shownKeys(), ::testing::ElementsAre("9", "10", "100"));

    dict_ = newDict();
    EXPECT_TRUE(keys().empty());  // an empty dictionary: 0 elements
}

TEST_F(DictionaryTest, MixedKeysSortByClassThenValue) {
    const com::Ptr<IStream> object = com::makeMemoryStream();
    // Inserted out of order, so the expected sequence can only come from sorting. Among the
    // strings "a" must come before "A" and both before "b", which is not byte order, where 'A'
    // (65) precedes 'a' (97).
    const Variant inserted[] = {Variant("b"),
                                Variant(2.5),
                                Variant::null(),
                                Variant("A"),
                                Variant(object.as<IUnknown>().get()),
                                Variant(int32_t(1)),
                                Variant(std::numeric_limits<double>::quiet_NaN()),
                                Variant("a"),
                                Variant(true),
                                currency(-25000),
                                Variant()};
    for (const auto& k : inserted) ASSERT_EQ(add(k), S_OK) << show(k);
    // VT_NULL, NaN, numbers (currency -2.5, true as -1, empty as 0), strings, objects.
    EXPECT_THAT(shownKeys(), ::testing::ElementsAre("null", "NaN", "-2.5", "-1", "", "1", "2.5",
                                                    "a", "A", "b", "?"));
}

TEST_F(DictionaryTest, VtNullKeysAreOneKeyBesideOthers) {
    EXPECT_EQ(add(Variant::null(), Variant("nothing")), S_OK);
    EXPECT_EQ(add(Variant::null()), E_FAIL);
    EXPECT_EQ(raisedText(), kKeyPresent);
    // Null, zero and empty text are three separate keys, each with its own item. An empty variant
    // is different: it counts as zero.
    EXPECT_EQ(add(Variant(int32_t(0)), Variant("zero")), S_OK);
    EXPECT_EQ(add(Variant(""), Variant("empty text")), S_OK);
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(show(item(Variant::null())), "nothing");
    EXPECT_EQ(show(item(Variant(int32_t(0)))), "zero");

    Variant null = Variant::null();
    // Removing the null key must take only that entry and leave the two similar ones.
    EXPECT_EQ(dict_->Remove(null.ptr()), S_OK);
    EXPECT_FALSE(exists(Variant::null()));
    EXPECT_TRUE(exists(Variant(int32_t(0))));
    EXPECT_TRUE(exists(Variant("")));
}

// Whatever the keys, "the same key" must be an equivalence consistent with one order, or the
// map behind the dictionary is not well defined. Each pair is tried in a fresh dictionary.
TEST_F(DictionaryTest, SameKeyIsAnEquivalenceOverEveryKindOfKey) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 2^53 is where doubles stop holding every integer: 9007199254740993 (big + 1) would round to
    // 9007199254740992 (big). The samples around it fail if an integer key is compared by way of a
    // double, since big + 1 would then equal big.
    const int64_t big = int64_t(1) << 53;
    const com::Ptr<IStream> object = com::makeMemoryStream();
    struct Sample {
        Variant key;
        int group;  // samples of one group are the same key, of different groups not
    };
    // The groups spell out the rules: NaN equals NaN whatever its sign; empty, 0, false and -0.0
    // are one key; true equals -1, its stored value; currency, decimal, double and date compare by
    // number; text is case-sensitive. An error code and an object share group 10, so a dictionary
    // can hold only one of that pair.
    const Sample samples[] = {
        {Variant::null(), 0},
        {Variant::null(), 0},
        {Variant(nan), 1},
        {Variant(-nan), 1},
        {Variant(), 2},
        {Variant(int32_t(0)), 2},
        {Variant(false), 2},
        {Variant(-0.0), 2},
        {Variant(""), 3},
        {Variant("a"), 4},
        {Variant("A"), 5},
        {Variant(true), 6},
        {Variant(int32_t(-1)), 6},
        {i8(big), 7},
        {Variant(double(big)), 7},
        {i8(big + 1), 8},
        {currency(15000), 9},
        {decimal(u"1.5"), 9},
        {Variant(1.5), 9},
        {Variant::date(1.5), 9},
        {Variant::error(E_FAIL), 10},
        {Variant(object.as<IUnknown>().get()), 10},
    };
    const size_t n = std::size(samples);
    // 22 samples give 22 dictionaries and 484 lookups. Each pair is tried both ways round and each
    // sample against itself, which covers symmetry and reflexivity.
    for (size_t i = 0; i < n; ++i) {
        auto d = newDict();
        ASSERT_EQ(add(d, samples[i].key, Variant()), S_OK);
        for (size_t j = 0; j < n; ++j) {
            Variant probe(samples[j].key);
            VARIANT_BOOL found = VARIANT_FALSE;
            ASSERT_EQ(d->Exists(probe.ptr(), &found), S_OK);
            EXPECT_EQ(found == VARIANT_TRUE, samples[i].group == samples[j].group)
                << show(samples[i].key) << " beside " << show(samples[j].key);
        }
    }

    // All of them in one dictionary: one entry per group, in the order of the groups.
    for (const auto& s : samples) {
        // The first sample of a group is added with S_OK, and later ones are refused as duplicates
        // with E_FAIL.
        const HRESULT hr = add(s.key);
        EXPECT_TRUE(hr == S_OK || hr == E_FAIL);
        // Clears the error those expected refusals leave on the thread, so it cannot be taken for
        // a later one.
        SetErrorInfo(0, nullptr);
    }
    // One entry for each of the groups 0 to 10.
    EXPECT_EQ(count(), 11);
    for (const auto& s : samples) EXPECT_TRUE(exists(s.key)) << show(s.key);
}

TEST_F(DictionaryTest, ByReferenceKeysAndItemsAreCopiedAsTheirValues) {
    // Key and item both point at this variable. If the dictionary kept the reference, changing it
    // to 6 would alter a key inside the ordered map, and the lookup of 5 below would fail.
    int32_t number = 5;
    Variant key, value;
    key.ptr()->vt = VT_BYREF | VT_I4;
    key.ptr()->plVal = &number;
    value.ptr()->vt = VT_BYREF | VT_I4;
    value.ptr()->plVal = &number;
    ASSERT_EQ(dict_->Add(key.ptr(), value.ptr()), S_OK);
    number = 6;  // the caller's memory changes (or goes) after the call
    EXPECT_TRUE(exists(Variant(int32_t(5))));
    const Variant stored = item(Variant(int32_t(5)));
    // The by-reference flag is gone as well: what comes back is a plain value that depends on no
    // one's memory.
    EXPECT_EQ(stored.vt(), VT_I4);
    EXPECT_EQ(stored.get().lVal, 5);
}

TEST_F(DictionaryTest, KeyPutRenamesAnEntry) {
    ASSERT_EQ(add(Variant("b"), Variant("item b")), S_OK);
    ASSERT_EQ(add(Variant("m"), Variant("item m")), S_OK);
    Variant from("b"), to("z");
    // The entry moves to the new key's place in the order, from before "m" to after it, and takes
    // its item along.
    EXPECT_EQ(dict_->put_Key(from.ptr(), to.ptr()), S_OK);
    EXPECT_THAT(shownKeys(), ::testing::ElementsAre("m", "z"));
    EXPECT_EQ(show(item(Variant("z"))), "item b");

    // To the same key: as it was.
    Variant same("m");
    // Old and new key are the same here, which must not be refused as a duplicate of itself.
    EXPECT_EQ(dict_->put_Key(same.ptr(), same.ptr()), S_OK);
    EXPECT_EQ(show(item(Variant("m"))), "item m");

    // To a key already present: refused, both entries stay.
    EXPECT_EQ(dict_->put_Key(same.ptr(), to.ptr()), E_FAIL);
    EXPECT_EQ(raisedText(), kKeyPresent);
    EXPECT_EQ(show(item(Variant("m"))), "item m");
    EXPECT_EQ(show(item(Variant("z"))), "item b");

    // A missing key is added empty.
    Variant missing("q");
    // "z" is already present, yet this call succeeds: when the old key is missing, the new one is
    // not used at all and the old key itself is added with an empty item.
    EXPECT_EQ(dict_->put_Key(missing.ptr(), to.ptr()), S_OK);
    EXPECT_THAT(shownKeys(), ::testing::ElementsAre("m", "q", "z"));
    EXPECT_EQ(item(Variant("q")).vt(), VT_EMPTY);
}

TEST_F(DictionaryTest, RemoveAndRemoveAll) {
    EXPECT_EQ(dict_->RemoveAll(), S_OK);  // empty: fine
    ASSERT_EQ(add(Variant("x")), S_OK);
    Variant missing("y"), present("x");
    // Removing a missing key is an error, whereas RemoveAll on an empty dictionary is not.
    EXPECT_EQ(dict_->Remove(missing.ptr()), E_FAIL);
    EXPECT_EQ(raisedText(), "Failure removing the key. The key was not found in the dictionary.");
    EXPECT_EQ(dict_->Remove(present.ptr()), S_OK);
    EXPECT_EQ(count(), 0);
    ASSERT_EQ(add(Variant("x")), S_OK);
    EXPECT_EQ(dict_->RemoveAll(), S_OK);
    EXPECT_EQ(count(), 0);
}

TEST_F(DictionaryTest, NullPointersFailWithTheirText) {
    Variant key("k"), value;
    VARIANT_BOOL found = 0;
    using Call = HRESULT (*)(IQzDictionary*, VARIANT*, VARIANT*, VARIANT_BOOL*);
    // The lambdas capture nothing, so they convert to plain function pointers; each takes the same
    // arguments and uses only those it needs. A missing result pointer gives E_POINTER except in
    // Keys, which answers E_INVALIDARG, as the calls do for a missing key or item.
    struct {
        const char* name;
        Call call;
        HRESULT expected;
        const char* text;
    } cases[] = {
        {"get_Item",
         [](IQzDictionary* d, VARIANT* k, VARIANT*, VARIANT_BOOL*) {
             // "k" is not in the dictionary, and a lookup would add it. The count of 0 at the end
             // therefore requires the result pointer to be checked before the lookup.
             return d->get_Item(k, nullptr);
         },
         E_POINTER, "The return item pointer was NULL."},
        {"get_Count",
         [](IQzDictionary* d, VARIANT*, VARIANT*, VARIANT_BOOL*) { return d->get_Count(nullptr); },
         E_POINTER, "The return count pointer was NULL."},
        {"Exists",
         [](IQzDictionary* d, VARIANT* k, VARIANT*, VARIANT_BOOL*) {
             return d->Exists(k, nullptr);
         },
         E_POINTER, "The return exist pointer was NULL."},
        {"Keys",
         [](IQzDictionary* d, VARIANT*, VARIANT*, VARIANT_BOOL*) { return d->Keys(nullptr); },
         E_INVALIDARG, "A null pointer was passed to Keys method."},
        {"Remove",
         [](IQzDictionary* d, VARIANT*, VARIANT*, VARIANT_BOOL*) { return d->Remove(nullptr); },
         E_INVALIDARG, "The key was null."},
        {"Add key",
         [](IQzDictionary* d, VARIANT*, VARIANT* v, VARIANT_BOOL*) { return d->Add(nullptr, v); },
         E_INVALIDARG, "The key was null."},
        {"Add item",
         [](IQzDictionary* d, VARIANT* k, VARIANT*, VARIANT_BOOL*) { return d->Add(k, nullptr); },
         E_INVALIDARG, "The item was null."},
        {"Exists key",
         [](IQzDictionary* d, VARIANT*, VARIANT*, VARIANT_BOOL* f) {
             return d->Exists(nullptr, f);
         },
         E_INVALIDARG, "The key was null."},
        {"put_Key",
         [](IQzDictionary* d, VARIANT* k, VARIANT*, VARIANT_BOOL*) {
             // The same holds for put_Key, which adds a missing old key: the null new key must be
             // refused before that.
             return d->put_Key(k, nullptr);
         },
         E_INVALIDARG, "The key was null."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(dict_.get(), key.ptr(), value.ptr(), &found), c.expected);
        EXPECT_EQ(raisedText(), c.text);
    }
    EXPECT_EQ(count(), 0);  // nothing was added by the failures
}

// Scripts reach the dictionary by name: Add(key, item), then Item(key) and Count.
TEST_F(DictionaryTest, ScriptsUseItThroughIDispatch) {
    auto script = dict_.as<IDispatch>();
    // Resolves one name to its id, as a script engine does before it calls.
    auto idOf = [&](const char16_t* name) {
        com::Bstr text(name);
        LPOLESTR names[] = {text.get()};
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(script->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        return id;
    };
    auto call = [&](DISPID id, uint16_t flags, std::vector<Variant> args, Variant* result) {
        std::vector<VARIANT> reversed;
        // Invoke expects the last argument first, so Add(key, item) is passed as item, key. These
        // are shallow copies that do not own their strings; args owns them and must live until
        // Invoke returns.
        for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->get());
        DISPPARAMS params{reversed.data(), nullptr, uint32_t(reversed.size()), 0};
        return script->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                              result ? result->ptr() : nullptr, nullptr, nullptr);
    };
    // Fixes the id of Add at 1; the calls below use that number directly.
    EXPECT_EQ(idOf(u"Add"), 1);
    EXPECT_EQ(call(1, DISPATCH_METHOD, {Variant("k"), Variant(int32_t(42))}, nullptr), S_OK);
    Variant result;
    EXPECT_EQ(call(idOf(u"Item"), DISPATCH_PROPERTYGET, {Variant("k")}, &result), S_OK);
    EXPECT_EQ(result.vt(), VT_I4);
    EXPECT_EQ(result.get().lVal, 42);
    EXPECT_EQ(call(idOf(u"Count"), DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(result.get().lVal, 1);
    EXPECT_EQ(call(idOf(u"Exists"), DISPATCH_METHOD, {Variant("k")}, &result), S_OK);
    EXPECT_EQ(result.vt(), VT_BOOL);
    EXPECT_EQ(result.get().boolVal, VARIANT_TRUE);
    // The method's own E_FAIL comes back from Invoke, not DISP_E_EXCEPTION, and no EXCEPINFO is
    // passed; the text is read from the raised error as with a direct call.
    EXPECT_EQ(call(1, DISPATCH_METHOD, {Variant("k"), Variant(int32_t(1))}, nullptr), E_FAIL);
    EXPECT_EQ(raisedText(), kKeyPresent);
}

}  // namespace
}  // namespace kernel
