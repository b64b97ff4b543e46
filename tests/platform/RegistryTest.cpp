/*
 * Exercises the in-process registry against a small tree that is built fresh for each test. It
 * covers property search directions, matching dictionaries, paths and links, termination and
 * reference counts, notifications delivered through a RunLoop, busy state and user-client
 * connections, plus the RunLoop's own slicing and stop rules. The RegistryTree fixture defines two
 * test classes and builds the tree from the root in SetUp. In TearDown it terminates what is still
 * attached, releases its five handles and compares against a LeakBaseline taken when the fixture
 * was constructed. Any test that creates extra entries or takes references must release them, or
 * that check fails.
 */
#include "registry/Registry.h"
#include "LeakBaseline.h"
#include "registry/Connection.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace reg = platform::registry;
using platform::NumberType;
using platform::RunLoop;
using platform::Value;
using platform::ValueKind;
using platform::ValueRef;
using namespace std::chrono_literals;

namespace {

// Fresh values with one reference, for the builders below that take them over.
Value* str(const std::string& s)
{
    return Value::stringFromUtf8(s);
}
Value* num(std::int64_t n)
{
    // The value is stored as a 32-bit signed number whatever the argument's width. The matching
    // test relies on numbers comparing by value, so a 64-bit key still finds it.
    return Value::number(NumberType::SInt32, n);
}
Value* flag(bool b)
{
    return Value::boolean(b);
}

std::string text(reg::ObjectHandle h, const std::string& key, unsigned options)
{
    ValueRef v(reg::searchProperty(h, key, options));
    return v ? v->utf8() : std::string("<none>");
}

std::string nameOf(reg::ObjectHandle h)
{
    std::string n;
    // The status of getName is not checked.
    reg::getName(h, n);
    return n;
}

// Keeps the order of the handles and takes or drops no references.
std::vector<std::string> names(const std::vector<reg::ObjectHandle>& hs)
{
    std::vector<std::string> out;
    for (auto h : hs)
        out.push_back(nameOf(h));
    return out;
}

// Each handle must hold a reference the caller owns. Releasing one a second time returns
// badArgument and fails the expectation, as the termination test shows.
void releaseAll(const std::vector<reg::ObjectHandle>& hs)
{
    for (auto h : hs)
        EXPECT_EQ(reg::release(h), platform::status::success);
}

// Root
//  +- dev (TDevice; idVendor, Kind "a")
//  |   +- mid (TMid; Shared "1")
//  |   |   +- disk7 (IOMedia; Whole, BSD Unit 7)
//  |   |       +- disk7s1 (IOMedia; not Whole, BSD Unit 7)
//  |   +- other (TMid; Shared "2", Kind "b")
class RegistryTree : public ::testing::Test {
protected:
    // Defines TDevice with Kind as its only match key and TMid with none, so a Kind key filters
    // TDevice entries but not TMid ones. Entries are added so that every parent is attached before
    // its children.
    void SetUp() override
    {
        reg::defineClass("TDevice", reg::kServiceClass, { "Kind" });
        reg::defineClass("TMid", reg::kServiceClass);
        const reg::ObjectHandle top = reg::root();
        dev = add("TDevice", "dev", top, { { "Kind", str("a") }, { "idVendor", num(0x1234) } });
        mid = add("TMid", "mid", dev, { { "Shared", str("1") } });
        // disk7 and disk7s1 share BSD Unit 7 and differ only in Whole, which is what lets the
        // matching test pick out the slice alone.
        disk = add(reg::kMediaClass, "disk7", mid,
            { { "BSD Name", str("disk7") }, { "BSD Unit", num(7) }, { "Whole", flag(true) } });
        slice = add(reg::kMediaClass, "disk7s1", disk,
            { { "BSD Name", str("disk7s1") }, { "BSD Unit", num(7) }, { "Whole", flag(false) } });
        other = add("TMid", "other", dev, { { "Shared", str("2") }, { "Kind", str("b") } });
        // The reference from root() is dropped once the tree hangs below it.
        reg::release(top);
    }

    void TearDown() override
    {
        // dev may already be off the tree if a test terminated it or an ancestor, so terminate is
        // called only while it is attached. All five fixture handles are released either way.
        if (reg::isInTree(dev))
            reg::terminate(dev);
        for (auto h : { dev, mid, disk, slice, other })
            reg::release(h);
        // Runs after every release, so references held by the fixture itself are not counted as
        // leaks.
        m_baseline.expectUnchanged();
    }

    // Creates, fills, attaches and, unless doRegister is false, registers one entry, and returns
    // the creation reference that the caller must release. The reference built by str, num or flag
    // is dropped right after setProperty, so the caller of add gives it up here.
    reg::ObjectHandle add(const std::string& cls, const std::string& name, reg::ObjectHandle parent,
        std::initializer_list<std::pair<const char*, Value*>> props, bool doRegister = true)
    {
        const reg::ObjectHandle h = reg::createEntry(cls, name);
        EXPECT_NE(h, 0u);
        for (auto& p : props) {
            reg::setProperty(h, p.first, p.second);
            p.second->release();
        }
        EXPECT_EQ(reg::attach(h, parent), platform::status::success);
        // Without registration the entry sits in the tree but stays out of matching until
        // registerService is called.
        if (doRegister)
            reg::registerService(h);
        return h;
    }

    // Callers hand in a dictionary they never release afterwards. The found handles are released
    // here once their names are read, so nothing from the query outlives the call.
    std::vector<std::string> matchNames(platform::Value* matching)
    {
        std::vector<reg::ObjectHandle> found;
        EXPECT_EQ(reg::getMatchingServices(matching, found), platform::status::success);
        auto out = names(found);
        releaseAll(found);
        return out;
    }

    // Each handle holds the reference from createEntry until TearDown releases it.
    reg::ObjectHandle dev = 0, mid = 0, disk = 0, slice = 0, other = 0;

private:
    // Constructed with the fixture, before SetUp, so the whole tree built there counts as new and
    // must be gone by the check.
    LeakBaseline m_baseline;
};

} // namespace

// A downward search visits a node's children in order, taking each child's whole subtree before
// the next sibling. An upward search (SearchParents) checks the entry itself, then each ancestor
// in turn. For example, from dev, Shared is found first on mid ("1"), not on other ("2"). From
// slice, disk7 and then mid are checked, so mid's "1" wins. From mid without SearchParents, Kind
// is none, because other is a sibling, not below mid.
TEST_F(RegistryTree, SearchGoesDownDepthFirstOrUpNearestFirst)
{
    struct Case {
        reg::ObjectHandle* from;
        const char* key;
        unsigned options;
        const char* expected;
    };
    const Case cases[] = {
        { &dev, "Shared", reg::SearchRecursive, "1" }, // first child wins
        { &dev, "Shared", reg::SearchSelf, "<none>" }, // own properties only
        { &dev, "BSD Name", reg::SearchRecursive, "disk7" }, // a parent before its child
        { &slice, "Shared", reg::SearchRecursive | reg::SearchParents, "1" }, // nearest ancestor
        { &other, "BSD Name", reg::SearchRecursive | reg::SearchParents, "<none>" },
        { &other, "Kind", reg::SearchRecursive | reg::SearchParents, "b" }, // the entry itself first
        { &mid, "Kind", reg::SearchRecursive | reg::SearchParents, "a" },
        { &mid, "Kind", reg::SearchRecursive, "<none>" }, // siblings are not searched
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(*c.from, c.key, c.options), c.expected) << c.key << " from " << nameOf(*c.from);

    // idVendor sits on dev, three levels above slice, and comes back as a Number rather than as
    // text.
    ValueRef n(reg::searchProperty(slice, "idVendor", reg::SearchRecursive | reg::SearchParents));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->kind(), ValueKind::Number);
}

// Only the match keys a class declared in defineClass filter it. TDevice declared Kind, so Kind
// "b" excludes dev and Kind "a" keeps it. In these cases the media class filters on Whole and on
// BSD Unit.
TEST_F(RegistryTree, MatchingFiltersOnlyByKeysTheClassHonours)
{
    // Builds a class dictionary with extra keys. Each set is followed by a release, so the
    // reference from str or flag is given back once the dictionary has the value.
    auto matching = [](const std::string& cls, std::initializer_list<std::pair<const char*, Value*>> keys) {
        Value* d = reg::matchingForClass(cls);
        for (auto& k : keys) {
            d->set(k.first, k.second);
            k.second->release();
        }
        return d;
    };
    using Names = std::vector<std::string>;
    // TMid declares no match keys: "Kind" filters nothing there.
    EXPECT_EQ(matchNames(matching("TMid", { { "Kind", str("b") } })), (Names { "mid", "other" }));
    EXPECT_EQ(matchNames(matching("TDevice", { { "Kind", str("b") } })), Names {});
    EXPECT_EQ(matchNames(matching("TDevice", { { "Kind", str("a") } })), Names { "dev" });
    EXPECT_EQ(matchNames(matching(reg::kMediaClass, { { "Whole", flag(false) } })), Names { "disk7s1" });
    // A number matches by value whatever width it was stored in.
    EXPECT_EQ(matchNames(matching(reg::kMediaClass, { { "BSD Unit", Value::number(NumberType::SInt64, 7) } })),
        (Names { "disk7", "disk7s1" }));
    // Every registered entry conforms to IOService; registry order is depth first.
    EXPECT_EQ(matchNames(matching(reg::kServiceClass, {})), (Names { "dev", "mid", "disk7", "disk7s1", "other" }));
    // A dictionary from matchingForBSDName finds the media by its BSD Name, and an unknown name
    // matches nothing rather than failing.
    EXPECT_EQ(matchNames(reg::matchingForBSDName("disk7s1")), Names { "disk7s1" });
    EXPECT_EQ(matchNames(reg::matchingForBSDName("disk8")), Names {});
    EXPECT_EQ(matchNames(matching("NoSuchClass", {})), Names {});

    std::vector<reg::ObjectHandle> found;
    // A null dictionary is refused as badArgument, and an empty BSD name yields no dictionary at
    // all.
    EXPECT_EQ(reg::getMatchingServices(nullptr, found), platform::status::badArgument);
    EXPECT_EQ(reg::matchingForBSDName(""), nullptr);
    // Injects one failure: the next getMatchingServices returns error and leaves found empty. The
    // injected count is spent by that call, so the TDevice query right after it succeeds.
    reg::failNextMatchingCalls(1);
    EXPECT_EQ(reg::getMatchingServices(reg::matchingForClass("TMid"), found), platform::status::error);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(matchNames(reg::matchingForClass("TDevice")), Names { "dev" });

    // getMatchingService returns a single referenced handle, the first in registry order, which
    // here is disk7 itself.
    const reg::ObjectHandle first = reg::getMatchingService(reg::matchingForBSDName("disk7"));
    EXPECT_EQ(first, disk);
    reg::release(first);
}

TEST_F(RegistryTree, UnregisteredEntriesDoNotMatchUntilRegistered)
{
    // quiet is attached under dev without registering, so it is left out of matching. After
    // registerService it appears last, as dev's newest child.
    const reg::ObjectHandle quiet = add("TMid", "quiet", dev, {}, false);
    EXPECT_EQ(matchNames(reg::matchingForClass("TMid")), (std::vector<std::string> { "mid", "other" }));
    reg::registerService(quiet);
    EXPECT_EQ(matchNames(reg::matchingForClass("TMid")), (std::vector<std::string> { "mid", "other", "quiet" }));
    reg::release(quiet);
}

TEST_F(RegistryTree, NamesPathsClassesAndLinks)
{
    std::string path;
    // A path is the plane prefix followed by each entry's name below the root. entryFromPath
    // resolves it back to the same handle with a new reference.
    ASSERT_EQ(reg::getPath(slice, path), platform::status::success);
    EXPECT_EQ(path, "IOService:/dev/mid/disk7/disk7s1");
    const reg::ObjectHandle again = reg::entryFromPath(path);
    EXPECT_EQ(again, slice);
    reg::release(again);
    // The bare plane root resolves to the root entry itself.
    const reg::ObjectHandle top = reg::entryFromPath("IOService:/");
    std::string cls;
    reg::getClassName(top, cls);
    EXPECT_EQ(cls, reg::kRootClass);
    reg::release(top);
    // An unknown component yields the zero handle, which needs no release.
    EXPECT_EQ(reg::entryFromPath("IOService:/dev/nothing"), 0u);

    // disk's media class conforms to the service class but not to the unrelated TMid.
    EXPECT_TRUE(reg::conformsTo(disk, reg::kServiceClass));
    EXPECT_FALSE(reg::conformsTo(disk, "TMid"));

    std::vector<reg::ObjectHandle> kids;
    // Children come back in attach order, each with a reference to release.
    ASSERT_EQ(reg::getChildren(dev, kids), platform::status::success);
    EXPECT_EQ(names(kids), (std::vector<std::string> { "mid", "other" }));
    releaseAll(kids);
    reg::ObjectHandle parent = 0;
    ASSERT_EQ(reg::getParent(disk, parent), platform::status::success);
    EXPECT_EQ(parent, mid);
    reg::release(parent);

    // A name longer than kMaxNameLength is cut to that many characters when the entry is created.
    const reg::ObjectHandle longName = add("TMid", std::string(200, 'n'), dev, {});
    EXPECT_EQ(nameOf(longName), std::string(reg::kMaxNameLength, 'n'));
    reg::release(longName);
}

// Terminating disk takes it and its slice off the tree and out of matching and path lookup. Both
// stay readable while the fixture references them, so liveEntries does not drop at terminate.
// Releasing slice then frees it, the count drops by one, and the handle is no longer valid.
TEST_F(RegistryTree, TerminatedEntryLivesWhileReferencedAndIsFreedAfter)
{
    const std::size_t entries = reg::liveEntries();
    ASSERT_EQ(reg::terminate(disk), platform::status::success);
    // Still referenced by the fixture: readable, but off the tree and out of matching.
    EXPECT_FALSE(reg::isInTree(disk));
    EXPECT_FALSE(reg::isInTree(slice));
    EXPECT_EQ(text(disk, "BSD Name", reg::SearchSelf), "disk7");
    // Kind lives on dev, but the terminated entry has no parents left to search, so the upward
    // search finds nothing.
    EXPECT_EQ(text(disk, "Kind", reg::SearchRecursive | reg::SearchParents), "<none>");
    std::string path;
    EXPECT_EQ(reg::getPath(disk, path), platform::status::notAttached);
    EXPECT_EQ(matchNames(reg::matchingForBSDName("disk7")), std::vector<std::string> {});
    EXPECT_EQ(reg::liveEntries(), entries);

    ASSERT_EQ(reg::release(slice), platform::status::success);
    EXPECT_EQ(reg::liveEntries(), entries - 1);
    EXPECT_EQ(reg::release(slice), platform::status::badArgument); // gone: a second release fails
    EXPECT_EQ(reg::release(0), platform::status::badArgument);
    slice = reg::createEntry("TMid", "stand-in"); // keeps TearDown's release balanced
}

// addNotification fills existing with the entries that already match, each referenced, and queues
// later changes as work on the given RunLoop, so handlers run only inside runFor. Each handler
// receives references it must release. The FirstMatch notification reports disk7 and disk7s1 at
// once, while the Terminate one starts with nothing.
TEST_F(RegistryTree, NotificationsArriveOnTheRunLoopWithReferencesForTheHandler)
{
    RunLoop loop;
    std::vector<std::string> arrived, left;
    std::vector<reg::ObjectHandle> existing;
    reg::NotificationId firstId = 0, termId = 0;
    ASSERT_EQ(reg::addNotification(
                  loop, reg::NotificationType::FirstMatch, reg::matchingForClass(reg::kMediaClass),
                  [&](const std::vector<reg::ObjectHandle>& hs) {
                      for (auto h : hs)
                          arrived.push_back(nameOf(h));
                      releaseAll(hs);
                  },
                  existing, firstId),
        platform::status::success);
    EXPECT_EQ(names(existing), (std::vector<std::string> { "disk7", "disk7s1" }));
    releaseAll(existing);
    ASSERT_EQ(reg::addNotification(
                  loop, reg::NotificationType::Terminate, reg::matchingForClass(reg::kServiceClass),
                  [&](const std::vector<reg::ObjectHandle>& hs) {
                      for (auto h : hs)
                          left.push_back(nameOf(h));
                      releaseAll(hs);
                  },
                  existing, termId),
        platform::status::success);
    EXPECT_TRUE(existing.empty());

    // Adding media under disk queues an arrival, but nothing is delivered until the loop is
    // turned.
    const reg::ObjectHandle s2 = add(reg::kMediaClass, "disk7s2", disk, { { "Whole", flag(false) } });
    EXPECT_TRUE(arrived.empty()) << "delivered before the loop ran";
    loop.runFor(1ms);
    EXPECT_EQ(arrived, std::vector<std::string> { "disk7s2" });

    // Terminating mid reports its whole subtree, deepest first: both slices in attach order, then
    // disk7, then mid.
    reg::terminate(mid);
    loop.runFor(1ms);
    EXPECT_EQ(left, (std::vector<std::string> { "disk7s1", "disk7s2", "disk7", "mid" })); // deepest first

    // A notification removed before its delivery ran gives the references back.
    reg::terminate(other);
    // other's termination is queued, but the notification is removed before the loop runs, so the
    // handler never sees it.
    reg::removeNotification(termId);
    loop.runFor(1ms);
    EXPECT_EQ(left.size(), 4u);
    reg::removeNotification(firstId);
    EXPECT_EQ(reg::activeNotifications(), 0u);
    // s2 went off the tree with mid, but this test still holds its creation reference.
    reg::release(s2);
}

// The delivery queued for other holds a reference for a handler that never runs. Removing the
// notification and then destroying the loop with its work still pending must give that reference
// back.
TEST_F(RegistryTree, DeliveriesDroppedWithTheirLoopGiveReferencesBack)
{
    std::vector<reg::ObjectHandle> existing;
    reg::NotificationId id = 0;
    {
        RunLoop loop;
        reg::addNotification(
            loop, reg::NotificationType::Terminate, reg::matchingForClass("TMid"),
            [](const std::vector<reg::ObjectHandle>&) { FAIL() << "never runs"; }, existing, id);
        reg::terminate(other);
        // other's termination queues exactly one piece of work.
        EXPECT_EQ(loop.pending(), 1u);
        reg::removeNotification(id);
    }
    // TearDown checks that the reference taken for the handler came back.
}

// post may be called from another thread, and the work runs on the thread that calls runFor. A
// stop made while idle ends the next run at once. A stop from another thread, or from posted work,
// ends a running slice before its deadline.
TEST(RunLoop, RunsPostedWorkAndKeepsAStopMadeBetweenSlices)
{
    RunLoop loop;
    int ran = 0;
    std::thread poster([&] { loop.post([&] { ++ran; }); });
    poster.join();
    // With the queue drained and no stop, the slice runs to its 5 ms deadline.
    EXPECT_EQ(loop.runFor(5ms), RunLoop::RunResult::TimedOut);
    EXPECT_EQ(ran, 1);

    loop.stop(); // not running: the next run ends at once
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(loop.runFor(10s), RunLoop::RunResult::Stopped);
    // The 5 s bound, far below the 10 s slice, tolerates a slow machine while still catching a run
    // that ignored the stop.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "waited before it saw the stop";

    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        loop.stop();
    });
    EXPECT_EQ(loop.runFor(10s), RunLoop::RunResult::Stopped);
    stopper.join();

    // Work may stop the loop it runs on.
    loop.post([&] { loop.stop(); });
    EXPECT_EQ(loop.runFor(10s), RunLoop::RunResult::Stopped);
}

TEST(RunLoop, ASliceEndsAtItsDeadlineWithWorkStillQueued)
{
    // Judged by the pieces of work that ran, not by time: each piece sleeps its own clock time, so the
    // counts follow from the slices however long a busy machine holds the loop back.
    RunLoop loop;
    int ran = 0;
    for (int i = 0; i < 4; ++i) {
        loop.post([&] {
            ++ran;
            Talvo::Clock::sleepFor(50ms);
        });
    }
    // The first piece starts inside the slice and sleeps 50 ms, well past the 10 ms deadline. The
    // slice ends after that piece instead of starting the next.
    EXPECT_EQ(loop.runFor(10ms), RunLoop::RunResult::TimedOut);
    EXPECT_EQ(ran, 1) << "the piece in progress finishes, the others wait";
    EXPECT_EQ(loop.pending(), 3u);
    // A run of no time still starts the first piece waiting, so a loop can be turned piece by piece.
    EXPECT_EQ(loop.runFor(0ms), RunLoop::RunResult::TimedOut);
    EXPECT_EQ(ran, 2);

    // Steady churn on a loop of its own: work that keeps posting more (500 pieces, so a fault cannot hang)
    // never holds a slice open. Each piece sleeps 2 ms, so the 20 ms slice has passed after the tenth at the
    // latest.
    RunLoop churning;
    int churned = 0;
    // Each piece posts the next, so the queue never empties and runFor must check its deadline
    // between pieces. The std::function is captured by reference so that it can post itself again.
    std::function<void()> churn = [&] {
        Talvo::Clock::sleepFor(2ms);
        if (++churned < 500)
            churning.post(churn);
    };
    churning.post(churn);
    EXPECT_EQ(churning.runFor(20ms), RunLoop::RunResult::TimedOut);
    EXPECT_GE(churned, 1);
    // With 2 ms pieces, a 20 ms slice has passed its deadline after ten at most; more means queued
    // work ran after the deadline.
    EXPECT_LE(churned, 10) << "ran past the slice into queued work";
    // The piece posted by the last one that ran stays queued.
    EXPECT_EQ(churning.pending(), 1u);
}

// Raising busy on slice makes every ancestor report busy, while other's branch stays idle.
// waitQuiet blocks until the count returns to zero or times out, and lowering the count below zero
// is refused with error.
TEST_F(RegistryTree, BusyBelowMakesTheEntryBusyUntilQuiet)
{
    // Twice real time: the 10 s wait that must not run out lasts 5 s of real time on a busy machine too.
    Talvo::ScopedClockFactor fast(2.0);
    EXPECT_FALSE(reg::isBusy(dev));
    reg::adjustBusy(slice, 1);
    EXPECT_TRUE(reg::isBusy(dev));
    EXPECT_FALSE(reg::isBusy(other));
    // Nothing lowers the count yet, so the 200 ms wait runs out.
    EXPECT_EQ(reg::waitQuiet(dev, 200ms), platform::status::timeout);
    std::thread settle([&] {
        Talvo::Clock::sleepFor(100ms);
        reg::adjustBusy(slice, -1);
    });
    EXPECT_EQ(reg::waitQuiet(dev, 10s), platform::status::success);
    settle.join();
    EXPECT_EQ(reg::adjustBusy(slice, -1), platform::status::error);
}

namespace {

// Keeps only a reference to the caller's int, so that int must outlive the client.
struct CountingClient : reg::UserClient {
    explicit CountingClient(int& closes)
        : closes(closes)
    {
    }
    void clientClose() override { ++closes; }
    int& closes;
};

} // namespace

// openConnection reports unsupported until a factory is set for the entry, and it passes on the
// factory's status. A close failed by injection leaves the connection open and counted. The next
// close succeeds, calls clientClose once and invalidates the handle. On a terminated entry, opens
// report notAttached.
TEST_F(RegistryTree, ConnectionsReachTheFactorysClientUntilClosed)
{
    reg::ConnectionHandle c = 0;
    EXPECT_EQ(reg::openConnection(mid, 0, c), platform::status::unsupported);
    int closes = 0;
    std::uint32_t askedType = 99;
    // Only type 0 gets a client. Any other type is refused with badArgument, and askedType records
    // what openConnection passed.
    reg::setUserClientFactory(mid, [&](std::uint32_t type, std::shared_ptr<reg::UserClient>& client) {
        askedType = type;
        if (type != 0)
            return platform::status::badArgument;
        client = std::make_shared<CountingClient>(closes);
        return platform::status::success;
    });
    EXPECT_EQ(reg::openConnection(mid, 1, c), platform::status::badArgument);
    EXPECT_EQ(askedType, 1u);
    ASSERT_EQ(reg::openConnection(mid, 0, c), platform::status::success);
    EXPECT_NE(c, 0u);
    EXPECT_EQ(reg::openConnections(), 1u);
    EXPECT_NE(reg::connectionClient(c), nullptr);

    reg::failNextConnectionCloses(1);
    EXPECT_EQ(reg::closeConnection(c), platform::status::error);
    EXPECT_EQ(reg::openConnections(), 1u);
    EXPECT_EQ(reg::closeConnection(c), platform::status::success);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(reg::closeConnection(c), platform::status::badArgument);
    EXPECT_EQ(reg::openConnections(), 0u);

    // An injected open failure returns the status it was given.
    reg::failNextConnectionOpens(1, platform::status::exclusiveAccess);
    EXPECT_EQ(reg::openConnection(mid, 0, c), platform::status::exclusiveAccess);
    reg::terminate(mid);
    EXPECT_EQ(reg::openConnection(mid, 0, c), platform::status::notAttached);
    // Clears the factory, whose lambda captures this test's locals by reference.
    reg::setUserClientFactory(mid, nullptr);
}
