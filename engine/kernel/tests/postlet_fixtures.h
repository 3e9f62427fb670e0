// What the message-services tests share: creation by ProgID, the records of the chain a failed
// call leaves on the thread, and a scripted message that counts and can fail its reads.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/object.h"
#include "kernel/msg.h"
#include "kernel/msg_filters.h"
#include "kernel/msg_params.h"
#include "kernel_fixtures.h"

namespace kernel::test {

inline constexpr char kNullOut[] = "The pointer supplied for the return value was empty.";

// The descriptions of a chain's records, innermost first, with the XML escapes undone.
inline std::vector<std::string> chainRecords(const std::string& xml) {
    static const std::regex description("<description>([^<]*)</description>");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), description);
         it != std::sregex_iterator(); ++it) {
        std::string text = (*it)[1];
        for (auto [escaped, plain] : {std::pair{"&lt;", "<"},
                                      {"&gt;", ">"},
                                      {"&quot;", "\""},
                                      {"&apos;", "'"},
                                      {"&amp;", "&"}}) {
            for (std::size_t at = text.find(escaped); at != std::string::npos;
                 at = text.find(escaped, at + 1))
                text.replace(at, std::string_view(escaped).size(), plain);
        }
        out.push_back(text);
    }
    return out;
}

// What a failed call left: its HRESULT, the error's GUID and the chain's records.
struct Failure {
    HRESULT hr = S_OK;
    GUID guid{};
    std::vector<std::string> records;
};
inline Failure failureOf(HRESULT hr) {
    ThreadError error = takeThreadError();
    return {hr, error.guid, chainRecords(error.description)};
}
using Records = std::vector<std::string>;

class PostletTest : public KernelTest {
  protected:
    template <class I>
    static com::Ptr<I> create(const char* progId) {
        com::Ptr<I> out;
        EXPECT_EQ(com::createInstance(progId, out), S_OK) << progId;
        return out;
    }
    static com::Ptr<IQzMsg> newMsg(int32_t identifier, int32_t group, int32_t originator,
                                   MsgTypeEnum type) {
        com::Ptr<IQzMsg> msg = create<IQzMsg>("Halvard.Msg");
        msg->put_Identifier(identifier);
        msg->put_Group(group);
        msg->put_Originator(originator);
        msg->put_MessageType(type);
        return msg;
    }
    // What a filter answers; -2 when the call failed.
    static int32_t verdict(IQzFilter* filter, IQzMsg* msg) {
        int32_t sendIt = -1;
        return SUCCEEDED(filter->ShouldSend(msg, &sendIt)) ? sendIt : -2;
    }
};

// The four properties a filter reads, by their order in a template read.
enum class Prop { Group, Originator, Identifier, MessageType };

// A message whose base properties are scripted: it counts the reads of each one a filter uses
// and can fail one of them.
class ScriptedMsg : public com::Object<ScriptedMsg, IQzMsg> {
  public:
    std::array<int32_t, 4> values{0, -1, -1, MTYPE_USERDEFINED};
    std::array<int, 4> reads{};
    int failing = -1;  // a Prop, or -1

    HRESULT get_Identifier(int32_t* v) override { return read(Prop::Identifier, v); }
    HRESULT put_Identifier(int32_t) override { return E_NOTIMPL; }
    HRESULT get_Group(int32_t* v) override { return read(Prop::Group, v); }
    HRESULT put_Group(int32_t) override { return E_NOTIMPL; }
    HRESULT get_Originator(int32_t* v) override { return read(Prop::Originator, v); }
    HRESULT put_Originator(int32_t) override { return E_NOTIMPL; }
    HRESULT get_Synchronous(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_Synchronous(int32_t) override { return E_NOTIMPL; }
    HRESULT get_MessageType(MsgTypeEnum* v) override {
        int32_t value = 0;
        HRESULT hr = read(Prop::MessageType, &value);
        *v = MsgTypeEnum(value);
        return hr;
    }
    HRESULT put_MessageType(MsgTypeEnum) override { return E_NOTIMPL; }
    HRESULT get_Parameters(IQzMsgParams**) override { return E_NOTIMPL; }
    HRESULT put_Parameters(IQzMsgParams*) override { return E_NOTIMPL; }
    HRESULT get_ProgrammerText(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_ProgrammerText(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Response(MsgReturnTypeEnum*) override { return E_NOTIMPL; }
    HRESULT put_Response(MsgReturnTypeEnum) override { return E_NOTIMPL; }

    int totalReads() const { return reads[0] + reads[1] + reads[2] + reads[3]; }
    void set(Prop p, int32_t value) { values[size_t(p)] = value; }

  protected:
    ~ScriptedMsg() = default;

  private:
    HRESULT read(Prop p, int32_t* v) {
        ++reads[size_t(p)];
        if (failing == int(p)) return com::setError(E_ACCESSDENIED, "Scripted read failure.");
        *v = values[size_t(p)];
        return S_OK;
    }
};

}  // namespace kernel::test
