// Connection points, their enumerators, firing events, and the global interface table.
#include "com/connection_point.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "com/activation.h"
#include "com/git.h"
#include "com/object.h"
#include "object_fakes.h"

// Adds no methods to IDispatch; the IID declared below is what tells its connection point from
// that of the other event interface.
struct _IFakeEvents : IDispatch {
  protected:
    // Protected and not virtual, so nobody can delete an object through this interface; its life
    // ends through Release.
    ~_IFakeEvents() = default;
};
KAVO_DECLARE_IID(_IFakeEvents, "0B7D1E60-0030-4F00-8000-00000000F001");
// A second event interface, so the tests can tell that connections and events of one point do not
// show up at the other.
struct _IOtherEvents : IDispatch {
  protected:
    ~_IOtherEvents() = default;
};
KAVO_DECLARE_IID(_IOtherEvents, "0B7D1E60-0031-4F00-8000-00000000F001");

namespace {

using com::Ptr;

// The order of the interfaces in ConnectionPoints is also the order in which EnumConnectionPoints
// gives their points, which a test below relies on.
class Source
    : public com::Object<Source, IFakeBase, com::ConnectionPoints<_IFakeEvents, _IOtherEvents>> {
  public:
    int32_t base() override { return 0; }

  protected:
    ~Source() = default;
};

using Sink = com::testing::RecordingSink<_IFakeEvents>;

}  // namespace

namespace {

// Each test gets a fresh fixture and so a new source, which is why expected cookies can be written
// as plain numbers starting at 1.
class ConnectionPointTest : public ::testing::Test {
  protected:
    // Looks the point up the way a client would, through the container interface. It uses EXPECT
    // because the ASSERT macros return without a value and cannot be used in a function that
    // returns one.
    Ptr<IConnectionPoint> pointFor(REFIID iid) {
        Ptr<IConnectionPoint> point;
        EXPECT_EQ(source.as<IConnectionPointContainer>()->FindConnectionPoint(iid, point.put()),
                  S_OK);
        return point;
    }
    Ptr<Source> source = com::make<Source>();
};

TEST_F(ConnectionPointTest, CookiesAreSmallIdsAndUnadviseChecksThem) {
    Ptr<IConnectionPoint> point = pointFor(iidOf<_IFakeEvents>());
    Ptr<Sink> a = com::make<Sink>(), b = com::make<Sink>();
    uint32_t first = 0, second = 0;
    ASSERT_EQ(point->Advise(a.as<IUnknown>(), &first), S_OK);
    ASSERT_EQ(point->Advise(b.as<IUnknown>(), &second), S_OK);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(a->referenceCount(), 2u);  // the connection holds the sink

    EXPECT_EQ(point->Unadvise(first), S_OK);
    EXPECT_EQ(a->referenceCount(), 1u);
    EXPECT_EQ(point->Unadvise(first), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(77), CONNECT_E_NOCONNECTION);

    // An object without the source interface cannot connect.
    Ptr<IFakeBase> stranger(new com::testing::CountingObject());
    // Starts at 9 so that the 0 expected after the refused Advise shows that the call cleared it.
    uint32_t cookie = 9;
    EXPECT_EQ(point->Advise(stranger, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(point->Advise(a.as<IUnknown>(), nullptr), E_POINTER);
}

TEST_F(ConnectionPointTest, CookiesListTheConnectionsAndNameTheirSinks) {
    // Works on the class itself, since cookies(), sinkOf() and sinks() are not part of
    // IConnectionPoint.
    com::ConnectionPoint& point = source->connectionPoint<_IFakeEvents>();
    Ptr<Sink> a = com::make<Sink>(), b = com::make<Sink>();
    uint32_t first = 0, second = 0;
    ASSERT_EQ(point.Advise(a.as<IUnknown>(), &first), S_OK);
    ASSERT_EQ(point.Advise(b.as<IUnknown>(), &second), S_OK);
    EXPECT_EQ(point.cookies(), (std::vector<uint32_t>{first, second}));
    // sinks() and cookies() run in the same order, so the second cookie belongs to index 1.
    EXPECT_EQ(point.sinkOf(second).get(), point.sinks()[1].get());
    ASSERT_EQ(point.Unadvise(first), S_OK);
    EXPECT_EQ(point.cookies(), std::vector<uint32_t>{second});
    EXPECT_FALSE(point.sinkOf(first));
    EXPECT_TRUE(point.sinkOf(second));
}

TEST_F(ConnectionPointTest, PointsShareTheContainersLifeAndKnowIt) {
    Ptr<IConnectionPoint> point = pointFor(iidOf<_IOtherEvents>());
    // One reference is the fixture's and the other is held through the point, so a client that
    // keeps only the point keeps the whole source alive.
    EXPECT_EQ(source->referenceCount(), 2u);
    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, iidOf<_IOtherEvents>());
    Ptr<IConnectionPointContainer> container;
    ASSERT_EQ(point->GetConnectionPointContainer(container.put()), S_OK);
    EXPECT_TRUE(com::sameObject(container, source.as<IUnknown>()));
    EXPECT_FALSE(point.as<IFakeBase>());  // its own QueryInterface, not the object's

    Ptr<IConnectionPoint> none;
    EXPECT_EQ(container->FindConnectionPoint(iidOf<IDispatch>(), none.put()),
              CONNECT_E_NOCONNECTION);
    Ptr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
    // There is room for three but only two points exist, so Next returns S_FALSE with fetched at
    // 2. The array holds raw pointers that each carry a reference, which is why both are released
    // by hand below.
    IConnectionPoint* got[3] = {};
    uint32_t fetched = 0;
    EXPECT_EQ(points->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    got[0]->GetConnectionInterface(&iid);
    EXPECT_EQ(iid, iidOf<_IFakeEvents>());
    got[0]->Release();
    got[1]->Release();
}

TEST_F(ConnectionPointTest, EnumConnectionsListsInConnectionOrder) {
    Ptr<IConnectionPoint> point = pointFor(iidOf<_IFakeEvents>());
    Ptr<Sink> a = com::make<Sink>(), b = com::make<Sink>(), c = com::make<Sink>();
    uint32_t ca, cb, cc;
    point->Advise(a.as<IUnknown>(), &ca);
    point->Advise(b.as<IUnknown>(), &cb);
    // Removing the first connection before adding c leaves cookies 2 and 3, so the listing must
    // skip the gap and still put b before c.
    point->Unadvise(ca);
    point->Advise(c.as<IUnknown>(), &cc);
    EXPECT_EQ(cc, 3u);  // cookies are not reused

    Ptr<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(connections.put()), S_OK);
    CONNECTDATA data[3];
    uint32_t fetched = 0;
    EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(data[0].dwCookie, cb);
    EXPECT_EQ(data[1].dwCookie, cc);
    EXPECT_TRUE(com::sameObject(data[0].pUnk, b.as<IUnknown>()));
    // Each CONNECTDATA filled by Next carries a reference to its sink that the caller has to give
    // back.
    data[0].pUnk->Release();
    data[1].pUnk->Release();
}

TEST_F(ConnectionPointTest, FireReachesEverySinkInOrder) {
    Ptr<IConnectionPoint> point = pointFor(iidOf<_IFakeEvents>());
    Ptr<Sink> a = com::make<Sink>(), b = com::make<Sink>();
    uint32_t ca, cb, again;
    point->Advise(a.as<IUnknown>(), &ca);
    point->Advise(b.as<IUnknown>(), &cb);
    point->Advise(a.as<IUnknown>(), &again);  // the same sink twice gets each event twice

    // fire returns the number of connections reached, not of distinct sinks: a, b and a again make
    // 3.
    EXPECT_EQ(source->fire<_IFakeEvents>(1, int32_t(5), "five"), 3u);
    EXPECT_EQ(a->values, (std::vector<int32_t>{5, 5}));
    EXPECT_EQ(b->values, (std::vector<int32_t>{5}));
    EXPECT_EQ(b->names, (std::vector<std::string>{"five"}));
    EXPECT_EQ(source->fire<_IOtherEvents>(1, int32_t(6)), 0u);  // nobody listens there

    // Only the connection under ca goes; the one under again stays, so the next event adds a
    // single 6 to a.
    point->Unadvise(ca);
    source->fire<_IFakeEvents>(1, int32_t(6), "six");
    EXPECT_EQ(a->values, (std::vector<int32_t>{5, 5, 6}));
}

TEST(GlobalInterfaceTable, KeepsInterfacesUnderCookies) {
    Ptr<IGlobalInterfaceTable> table;
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                               iidOf<IGlobalInterfaceTable>(), table.putVoid()),
              S_OK);
    // Creating the class does not make a new table: the pointer is the one that
    // globalInterfaceTable() returns.
    EXPECT_EQ(table.get(), com::globalInterfaceTable());

    // Declared before the object that writes to it, so that it is destroyed after it.
    com::testing::CallCounts counts;
    Ptr<IFakeBase> object(new com::testing::CountingObject(&counts));
    uint32_t cookie = 0;
    ASSERT_EQ(table->RegisterInterfaceInGlobal(object, iidOf<IFakeBase>(), &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    uint32_t refused = 5;
    // The interface is checked at registration, so an object that lacks it is refused at once and
    // not at the first fetch.
    EXPECT_EQ(table->RegisterInterfaceInGlobal(object, iidOf<IFakeOther>(), &refused),
              E_NOINTERFACE);
    EXPECT_EQ(table->RegisterInterfaceInGlobal(nullptr, iidOf<IFakeBase>(), &refused),
              E_INVALIDARG);

    Ptr<IFakeBase> fetched;
    // The lambda returns nothing, so ASSERT may be used in it. The join below must come before
    // fetched is read, as the other thread writes it.
    std::thread other([&] {
        ASSERT_EQ(table->GetInterfaceFromGlobal(cookie, iidOf<IFakeBase>(), fetched.putVoid()),
                  S_OK);
    });
    other.join();
    // The other thread got the very same pointer, with no proxy in between.
    EXPECT_EQ(fetched.get(), object.get());
    // Both local references have to go before the check below; otherwise they, and not the table,
    // could be what keeps the object alive.
    fetched.reset();
    object.reset();
    EXPECT_FALSE(counts.destroyed);  // the table still holds it
    EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), S_OK);
    EXPECT_TRUE(counts.destroyed);
    // A revoked cookie is dead for good: revoking it again and fetching with it both fail.
    EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
    EXPECT_EQ(table->GetInterfaceFromGlobal(cookie, iidOf<IFakeBase>(), fetched.putVoid()),
              E_INVALIDARG);
}

}  // namespace
