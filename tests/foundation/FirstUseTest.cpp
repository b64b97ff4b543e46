#include "ChipGroups.h"
#include "DeviceDescription.h"
#include "SignatureMaps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Calls every lazily built table from many threads released at the same moment and checks what each
// thread saw. Runs in a fresh process, so these calls really are the first ones.
bool firstUseFromManyThreads()
{
    constexpr int threadCount = 16;
    std::atomic<int> ready { 0 };
    std::atomic<bool> go { false };
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (!go.load())
                std::this_thread::yield();
            bool ok = true;
            // Start in different places so that each table is first touched by several threads at once.
            for (int round = 0; round < 4; ++round) {
                switch ((i + round) % 4) {
                case 0:
                    ok &= Talvo::getGroupMap().size() == 8 && Talvo::getSubGroupMap().size() == 34;
                    break;
                case 1:
                    ok &= Talvo::Signature_All_Known().size() == 72;
                    break;
                case 2:
                    ok &= Talvo::describeKnownVidPid({ Talvo::MirraneVendorId, 0x2021 }).shortName == "Tamsel";
                    ok &= Talvo::getKnownDevicesDescription().size() == 23;
                    break;
                default:
                    ok &= Talvo::describeTypeByNXP(13).shortName == "Quib";
                    ok &= Talvo::getSubGroupName(Talvo::ChipSubGroupType::JMicronChip) == "JMicron Chip";
                    break;
                }
            }
            if (!ok)
                failures.fetch_add(1);
        });
    }
    while (ready.load() < threadCount)
        std::this_thread::yield();
    go.store(true);
    for (std::thread& t : threads)
        t.join();
    return failures.load() == 0;
}

} // namespace

TEST(FirstUseDeathTest, TablesBuiltOnceWhenFirstCalledFromManyThreads)
{
    // "threadsafe" re-executes this binary for the statement, so no other test has built a table yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(firstUseFromManyThreads() ? 0 : 1), testing::ExitedWithCode(0), "");
}
