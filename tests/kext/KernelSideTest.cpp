/*
 * Exercises the kernel-side object model the driver runs on: reference counts and class records, a
 * class factory tied to loaded modules, ordered dictionaries, service open and busy state, and
 * memory descriptors that copy a task's memory and write it back. It also covers fault counters,
 * user-client dispatch by selector and the captured kernel log. Each test creates its own objects,
 * checks return codes or counters, and releases everything it made, so live-object, instance and
 * descriptor counts return to the values taken at its start. Doubler and kTestModule give the
 * factory and dispatcher tests a class that exists only while the module is loaded.
 */
#include <Clock.h>
#include <kernel/KernelLog.h>
#include <kernel/MemoryDescriptor.h>
#include <kernel/Module.h>
#include <kernel/ScsiDiskDriver.h>
#include <kernel/Task.h>
#include <kernel/UserClient.h>
#include <kernel/Values.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A user client with one structure method (selector 0) that doubles a number.
class Doubler : public kernel::UserClient {
    KERNEL_DECLARE_CLASS(Doubler)
public:
    // Hands the dispatcher the method for selector 0 and sets target to this client; any other
    // selector gives nullptr, which externalMethod reports as kReturnUnsupported (selector 1 in
    // the dispatcher test).
    const kernel::ExternalMethod* getTargetAndMethodForIndex(kernel::Service** target, unsigned index) override
    {
        // One static record: StructInStructOut with input and output sizes of 4, so calls with
        // other sizes are refused with kReturnBadArgument. With input 21 the lambda writes 42 and
        // reports 4 output bytes.
        static const kernel::ExternalMethod method
            = { [](kernel::Service*, void* in, void* out, std::uint32_t, std::uint32_t* outSize) {
                   *static_cast<std::uint32_t*>(out) = 2 * *static_cast<std::uint32_t*>(in);
                   *outSize = 4;
                   return kernel::kReturnSuccess;
               },
                  kernel::ExternalMethod::StructInStructOut, 4, 4 };
        if (index != 0)
            return nullptr;
        *target = this;
        return &method;
    }
};
// Registers Doubler's class record under UserClient, which is why metaCast on an instance answers
// true for UserClient and Service.
KERNEL_DEFINE_CLASS(Doubler, kernel::UserClient)

const kernel::ModuleRecord kTestModule { "test.kernel.side", "1", { &Doubler::gMetaClass } };

TEST(KernelObjects, ReferenceCountsAndClassRecords)
{
    // Live objects are checked relative to this starting count, not to zero.
    const int live = kernel::Object::liveObjects();
    kernel::String* s = kernel::String::withCString("text");
    // A new String starts with the single reference its creator holds.
    EXPECT_EQ(s->getRetainCount(), 1);
    EXPECT_EQ(kernel::String::gMetaClass.instanceCount(), 1);
    // One retain and one release leave the count at 1, so the string is still live.
    s->retain();
    s->release();
    EXPECT_EQ(kernel::Object::liveObjects(), live + 1);
    EXPECT_TRUE(s->metaCast("String"));
    EXPECT_TRUE(s->metaCast("Object"));
    EXPECT_FALSE(s->metaCast("Number"));
    // dynamicCast to an unrelated class gives nullptr rather than a bad pointer.
    EXPECT_EQ(kernel::dynamicCast<kernel::Number>(s), nullptr);
    // Dropping the last reference frees the string: the live count and String's instance count
    // both fall back.
    s->release();
    EXPECT_EQ(kernel::Object::liveObjects(), live);
    EXPECT_EQ(kernel::String::gMetaClass.instanceCount(), 0);
}

TEST(KernelObjects, FactoryKnowsClassesOfLoadedModulesOnly)
{
    // Before the module is loaded the factory does not know the name.
    EXPECT_EQ(kernel::MetaClass::allocClassWithName("Doubler"), nullptr);
    kernel::loadModule(kTestModule);
    EXPECT_TRUE(kernel::isModuleLoaded("test.kernel.side"));
    kernel::Object* o = kernel::MetaClass::allocClassWithName("Doubler");
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->metaCast("UserClient"));
    EXPECT_TRUE(o->metaCast("Service"));
    o->release();
    kernel::unloadModule(kTestModule);
    EXPECT_EQ(kernel::MetaClass::allocClassWithName("Doubler"), nullptr);
    // A null name also gives nullptr.
    EXPECT_EQ(kernel::MetaClass::allocClassWithName(nullptr), nullptr);
}

TEST(KernelObjects, DictionaryKeepsOrderAndReferences)
{
    kernel::Dictionary* d = kernel::Dictionary::withCapacity(2);
    // 0x1FFFF at width 16 keeps only the low 16 bits, so the value read back is 0xFFFF.
    kernel::Number* n = kernel::Number::withNumber(0x1FFFF, 16);
    EXPECT_EQ(n->unsigned64BitValue(), 0xFFFFu) << "a number keeps its width";
    d->setObject("b", n);
    d->setObject("a", n);
    // Each entry holds its own reference: the creator's one plus two entries gives 3.
    EXPECT_EQ(n->getRetainCount(), 3);
    // Replacing "b" with the same object keeps the count balanced and keeps "b" at its first
    // position, because entries stay in insertion order.
    d->setObject("b", d->getObject("a"));
    ASSERT_EQ(d->getCount(), 2u);
    EXPECT_EQ(d->entries()[0].first, "b");
    // Removing an entry releases its reference: 3 becomes 2.
    d->removeObject("b");
    EXPECT_EQ(n->getRetainCount(), 2);
    // Releasing the dictionary releases its remaining entry, leaving only the creator's reference.
    d->release();
    EXPECT_EQ(n->getRetainCount(), 1);
    n->release();
}

TEST(KernelServices, OneOpenHolderAtATime)
{
    auto* provider = kernel::StandInService::withClassNames({});
    auto* a = kernel::StandInService::withClassNames({});
    auto* b = kernel::StandInService::withClassNames({});
    // The current holder may open again; any other client is refused until the holder closes.
    EXPECT_TRUE(provider->open(a));
    EXPECT_TRUE(provider->open(a));
    EXPECT_FALSE(provider->open(b));
    provider->close(b); // not the holder: no effect
    EXPECT_TRUE(provider->isOpen(a));
    provider->close(a);
    // isOpen with no argument asks whether anyone holds the service.
    EXPECT_FALSE(provider->isOpen());
    EXPECT_TRUE(provider->open(b));
    provider->close(b);
    // All three were created in this test and are released here.
    for (auto* s : { provider, a, b })
        s->release();
}

TEST(KernelServices, WaitQuietFollowsTheBusyCount)
{
    // Five times real time: the one-second waits that run out take 200 ms, and the 30 s wait that must not
    // lasts 6 s of real time, whatever a busy machine holds back the thread that ends the busy state.
    Talvo::ScopedClockFactor fast(5);
    auto* s = kernel::StandInService::withClassNames({});
    // With a busy count of 0 the wait succeeds at once.
    EXPECT_EQ(s->waitQuiet(std::chrono::seconds(1)), kernel::kReturnSuccess);
    s->adjustBusy(1);
    // Busy count 1: the one-second wait runs out with kReturnTimeout.
    EXPECT_EQ(s->waitQuiet(std::chrono::seconds(1)), kernel::kReturnTimeout);
    // A second thread lowers the count to 0 after 200 ms, which ends the 30 s wait; it is joined
    // before the service is released so it never touches a freed object.
    std::thread later([s] {
        Talvo::Clock::sleepFor(std::chrono::milliseconds(200));
        s->adjustBusy(-1);
    });
    EXPECT_EQ(s->waitQuiet(std::chrono::seconds(30)), kernel::kReturnSuccess);
    later.join();
    // One increase and one decrease bring the busy state back to 0.
    EXPECT_EQ(s->getBusyState(), 0);
    s->release();
}

TEST(KernelServices, PropertyObserverSeesChanges)
{
    // The class-name list makes metaCast match exactly the names given: IOUSBHostInterface
    // matches, the similar IOUSBInterface does not.
    auto* s = kernel::StandInService::withClassNames({ "IOUSBHostInterface" });
    EXPECT_TRUE(s->metaCast("IOUSBHostInterface"));
    EXPECT_FALSE(s->metaCast("IOUSBInterface"));
    std::vector<std::pair<std::string, bool>> seen;
    // The observer gets the key and the new value, or null on removal; removing a key that was
    // never set does not call it, so seen ends with two entries.
    s->setPropertyObserver(
        [&](const std::string& key, kernel::Object* value) { seen.emplace_back(key, value != nullptr); });
    s->setProperty("idVendor", 0x174C, 16);
    s->removeProperty("idVendor");
    s->removeProperty("absent");
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>> { { "idVendor", true }, { "idVendor", false } }));
    // The observer is cleared before the vector it captures by reference goes out of scope.
    s->setPropertyObserver(nullptr);
    s->release();
}

TEST(KernelMemory, AMappingIsACopyOfTheCallersMemory)
{
    // Snapshot taken so the end of the test can check that descriptors, prepares and mappings
    // balance.
    const auto before = kernel::MemoryDescriptor::counters();
    kernel::Task* task = kernel::Task::withName("user");
    std::vector<std::uint8_t> user(8, 0x11);
    // Describes the caller's 8 bytes in the user task with direction In, the direction the device
    // writes in.
    auto* md = kernel::MemoryDescriptor::withAddressRange(
        reinterpret_cast<std::uintptr_t>(user.data()), 8, kernel::MemoryDirection::In, task);
    ASSERT_NE(md, nullptr);
    // Mapping needs a prepared descriptor.
    EXPECT_EQ(md->map(), nullptr) << "nothing to map before prepare";
    // prepare takes a copy of the caller's bytes; the mapping points at that copy, not at
    // user.data().
    ASSERT_EQ(md->prepare(), kernel::kReturnSuccess);
    kernel::MemoryMap* map = md->map();
    ASSERT_NE(map, nullptr);
    auto* kernelView = static_cast<std::uint8_t*>(map->getAddress());
    EXPECT_NE(kernelView, user.data());
    EXPECT_EQ(kernelView[0], 0x11);
    user[1] = 0x22; // the caller changes its memory after it was wired
    std::uint8_t read[8];
    // readBytes reads the copy, so index 1 still shows 0x11, not the 0x22 the caller wrote.
    EXPECT_EQ(md->readBytes(0, read, 8), 8u);
    EXPECT_EQ(read[1], 0x11);
    // A write through the kernel view lands in the copy and reaches the caller only on complete.
    kernelView[2] = 0x33;
    user[3] = 0x44; // a write through the caller's address is lost when the buffer is completed
    // The mapping is released before complete, as the mappings counter check requires.
    map->release();
    // complete writes the whole copy over the caller's buffer: 0x33 from the kernel view arrives,
    // while the caller's own 0x22 and 0x44 are overwritten with 0x11.
    EXPECT_EQ(md->complete(), kernel::kReturnSuccess);
    EXPECT_EQ(user, (std::vector<std::uint8_t> { 0x11, 0x11, 0x33, 0x11, 0x11, 0x11, 0x11, 0x11 }));
    // A second complete with no prepare pending is refused.
    EXPECT_EQ(md->complete(), kernel::kReturnNotPermitted) << "complete without prepare";
    md->release();
    task->release();
    const auto after = kernel::MemoryDescriptor::counters();
    // Descriptor freed, no prepare pending, no mapping left.
    EXPECT_EQ(after.live, before.live);
    EXPECT_EQ(after.prepared, before.prepared);
    EXPECT_EQ(after.mappings, before.mappings);
}

TEST(KernelMemory, RangesThatCannotBeDescribed)
{
    kernel::Task* task = kernel::Task::withName("user");
    using D = kernel::MemoryDescriptor;
    // 0xFFFFFFFFFFFFFFF0 plus 0x20 wraps past the end of the address space, so no descriptor is
    // made.
    EXPECT_EQ(D::withAddressRange(0xFFFFFFFFFFFFFFF0ull, 0x20, kernel::MemoryDirection::In, task), nullptr);
    // Address 0 with a non-zero length is refused.
    EXPECT_EQ(D::withAddressRange(0, 1, kernel::MemoryDirection::In, task), nullptr);
    // A descriptor needs a task.
    EXPECT_EQ(D::withAddressRange(0x1000, 1, kernel::MemoryDirection::In, nullptr), nullptr);
    // Zero length at address 0 is accepted.
    D* empty = D::withAddressRange(0, 0, kernel::MemoryDirection::In, task);
    ASSERT_NE(empty, nullptr) << "an empty range is fine";
    empty->release();
    task->release();
}

TEST(KernelMemory, AddressesTheTaskHasNotMappedFailInsteadOfFaulting)
{
    const auto before = kernel::MemoryDescriptor::counters();
    kernel::Task* task = kernel::Task::withName("user");
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::size_t page = static_cast<std::size_t>(pageSize);
    // Three pages: readable and writable, read-only, then no access at all (kept reserved, so that
    // nothing else is mapped there meanwhile).
    auto* pages = static_cast<std::uint8_t*>(
        ::mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    // Filled while all three pages are still writable; only the first two get the pattern.
    std::memset(pages, 0x5A, 2 * page);
    ASSERT_EQ(::mprotect(pages + page, page, PROT_READ), 0);
    ASSERT_EQ(::mprotect(pages + 2 * page, page, PROT_NONE), 0);
    // at(offset) turns an offset into the three pages into an integer address for
    // withAddressRange.
    const auto at = [&](std::size_t offset) { return reinterpret_cast<std::uintptr_t>(pages + offset); };

    using Dir = kernel::MemoryDirection;
    struct Case {
        const char* name;
        std::uint64_t address;
        std::uint64_t length;
        Dir direction;
        kernel::Return prepared;
    };
    // prepare accepts a range only when every byte is readable, and also writable when the device
    // writes (In or InOut). For example at(page - 8) with 16 bytes covers 8 writable and 8
    // read-only bytes, so In fails, while 8 bytes ending at the boundary pass.
    const Case cases[] = {
        { "not accessible", at(2 * page), 16, Dir::Out, kernel::kReturnBadArgument },
        { "running into that page", at(2 * page - 8), 16, Dir::InOut, kernel::kReturnBadArgument },
        { "read-only, read by the device", at(page), 16, Dir::Out, kernel::kReturnSuccess },
        // The device's data could never reach the caller: refused before any transfer.
        { "read-only, written by the device", at(page), 16, Dir::In, kernel::kReturnBadArgument },
        { "read-only, both ways", at(page), 16, Dir::InOut, kernel::kReturnBadArgument },
        { "writable, ending at the read-only page", at(page - 8), 8, Dir::InOut, kernel::kReturnSuccess },
        { "writable start, read-only end", at(page - 8), 16, Dir::In, kernel::kReturnBadArgument },
    };
    for (const Case& c : cases) {
        auto* md = kernel::MemoryDescriptor::withAddressRange(c.address, c.length, c.direction, task);
        ASSERT_NE(md, nullptr) << c.name;
        // Cleared for each case so the check below sees only what this case's prepare recorded.
        task->clearPreparedLengths();
        EXPECT_EQ(md->prepare(), c.prepared) << c.name;
        if (c.prepared == kernel::kReturnSuccess) {
            // A successful prepare records exactly one length, the case's own.
            EXPECT_EQ(task->preparedLengths(), std::vector<std::uint64_t> { c.length }) << c.name;
            EXPECT_EQ(md->complete(), kernel::kReturnSuccess) << c.name;
        } else {
            // A refused prepare leaves the descriptor unprepared, with nothing to map and nothing
            // recorded, so no complete follows.
            EXPECT_FALSE(md->isPrepared()) << c.name;
            EXPECT_EQ(md->map(), nullptr) << c.name;
            EXPECT_TRUE(task->preparedLengths().empty()) << c.name;
        }
        md->release();
    }
    // The read-only page keeps its pattern: completing the Out case wrote nothing back.
    EXPECT_EQ(pages[page], 0x5A);
    // A page made read-only after prepare still fails the write-back.
    auto* md = kernel::MemoryDescriptor::withAddressRange(at(0), 16, Dir::In, task);
    ASSERT_EQ(md->prepare(), kernel::kReturnSuccess);
    // The protection changes after prepare took its copy, so the write-back on complete meets a
    // read-only page.
    ASSERT_EQ(::mprotect(pages, page, PROT_READ), 0);
    EXPECT_EQ(md->complete(), kernel::kReturnBadArgument);
    md->release();
    ::munmap(pages, 3 * page);
    task->release();
    const auto after = kernel::MemoryDescriptor::counters();
    EXPECT_EQ(after.live, before.live);
    EXPECT_EQ(after.prepared, before.prepared);
}

TEST(KernelMemory, DescriptorFreedWhilePreparedIsCounted)
{
    std::uint8_t buffer[4] = {};
    // unbalanced counts descriptors released while still prepared; it is read before and after
    // because the count stays raised.
    const int before = kernel::MemoryDescriptor::counters().unbalanced;
    auto* md = kernel::MemoryDescriptor::withAddress(buffer, 4, kernel::MemoryDirection::Out);
    // prepare without complete on purpose: the release below adds one to unbalanced.
    md->prepare();
    md->release();
    EXPECT_EQ(kernel::MemoryDescriptor::counters().unbalanced, before + 1);
}

TEST(KernelFaults, SkipThenFail)
{
    // A Fault that was never armed does not fire.
    kernel::Fault f;
    EXPECT_FALSE(f.fire());
    // Traced below: after arm(2, 1) one call is skipped, the next two fire, and then the fault is
    // spent.
    f.arm(2, 1);
    EXPECT_FALSE(f.fire());
    EXPECT_TRUE(f.fire());
    EXPECT_TRUE(f.fire());
    EXPECT_FALSE(f.fire());
    // arm(-1) fires on each call until disarm.
    f.arm(-1);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(f.fire());
    f.disarm();
    EXPECT_FALSE(f.fire());
}

TEST(KernelScsi, DiskDriverNeedsAScsiNub)
{
    // start on a service with no class names fails, and the test still releases both objects.
    auto* driver = new kernel::ScsiDiskDriver;
    auto* nub = kernel::StandInService::withClassNames({});
    EXPECT_FALSE(driver->start(nub)) << "a disk driver needs a SCSI nub";
    nub->release();
    driver->release();
}

TEST(KernelUserClients, DispatcherCallsOnlyWithMatchingSizes)
{
    kernel::loadModule(kTestModule);
    auto* service = kernel::StandInService::withClassNames({});
    kernel::String* cls = kernel::String::withCString("Doubler");
    // IOUserClientClass names the class newUserClient creates; the local reference is dropped
    // right after setting it.
    service->setProperty("IOUserClientClass", cls);
    cls->release();
    kernel::Task* task = kernel::Task::withName("user");
    kernel::UserClient* client = nullptr;
    // Creates a Doubler with the service as provider and the task as owner; the test holds a
    // reference and releases it after clientClose.
    ASSERT_EQ(service->newUserClient(task, nullptr, 0, nullptr, &client), kernel::kReturnSuccess);
    EXPECT_EQ(client->getProvider(), service);
    EXPECT_EQ(client->owningTaskOfConnection(), task);
    std::uint32_t in = 21, out = 0, outSize = 4;
    // Sizes match the method's 4 and 4, so 21 comes back doubled as 42.
    EXPECT_EQ(client->externalMethod(0, &in, 4, &out, &outSize), kernel::kReturnSuccess);
    EXPECT_EQ(out, 42u);
    outSize = 8;
    // Output capacity 8 differs from the method's 4: refused.
    EXPECT_EQ(client->externalMethod(0, &in, 4, &out, &outSize), kernel::kReturnBadArgument);
    outSize = 4;
    // Input size 3 differs from 4: refused.
    EXPECT_EQ(client->externalMethod(0, &in, 3, &out, &outSize), kernel::kReturnBadArgument);
    EXPECT_EQ(client->externalMethod(1, &in, 4, &out, &outSize), kernel::kReturnUnsupported);
    // clientClose removes the client from the service's list; the reference still has to be
    // released.
    EXPECT_EQ(client->clientClose(), kernel::kReturnSuccess);
    EXPECT_TRUE(service->clients().empty());
    client->release();

    // A class that is not a user client, or none at all, gives no client.
    service->setProperty("IOUserClientClass", "String");
    EXPECT_EQ(service->newUserClient(task, nullptr, 0, nullptr, &client), kernel::kReturnUnsupported);
    service->removeProperty("IOUserClientClass");
    EXPECT_EQ(service->newUserClient(task, nullptr, 0, nullptr, &client), kernel::kReturnUnsupported);
    // A failed newUserClient writes nullptr into the out parameter, which still held the released
    // client before.
    EXPECT_EQ(client, nullptr);
    service->release();
    task->release();
    kernel::unloadModule(kTestModule);
    // After unloading, no Doubler instance is left.
    EXPECT_EQ(Doubler::gMetaClass.instanceCount(), 0);
}

TEST(KernelLogCapture, FormatsAndKeepsLines)
{
    // The log is shared, so it is cleared first to hold only this test's line.
    kernel::KernelLog::clear();
    // printf-style: %08x of 0x2B gives 0000002b, and the trailing newline is kept in the stored
    // line.
    kernelLog("SED_CORE :%s:: value %08x\n", "probe", 0x2Bu);
    EXPECT_EQ(kernel::KernelLog::messages(), (std::vector<std::string> { "SED_CORE :probe:: value 0000002b\n" }));
    // contains matches a part of a stored line.
    EXPECT_TRUE(kernel::KernelLog::contains("value 0000002b"));
    kernel::KernelLog::clear();
    EXPECT_TRUE(kernel::KernelLog::messages().empty());
}

} // namespace
