/*
 * Exercises the host application layer under a temporary file-system root. Launching a bundle path
 * needs that path's folder to exist under the root. Once a bundle identifier is set for the path,
 * each launch counts as one running instance of it, and start and quit change that count directly.
 * Every launch request and every opened folder is recorded, whether it succeeded or failed, until
 * a reset clears the records. The fixture points the root at a fresh folder and resets application
 * state before and after each test.
 */
#include "host/Applications.h"
#include "host/FileSystemRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace host = platform::host;

namespace {

class ApplicationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("QUENLOW_TEST_TMP");
        root = std::string(tmp ? tmp : "/tmp") + "/applications-root";
        // Clearing the folder first keeps bundles left by an earlier run from making the first
        // launch succeed.
        std::filesystem::remove_all(root);
        ASSERT_TRUE(host::setFileSystemRoot(root));
        host::resetApplications();
    }
    void TearDown() override
    {
        host::resetApplications();
        // An empty root turns path mapping off again, so later tests see unmapped paths.
        host::setFileSystemRoot("");
    }

    std::string root;
};

} // namespace

TEST_F(ApplicationsTest, LaunchNeedsTheBundleFolderAndStartsWhatTheBundleHolds)
{
    const std::string app = "/Applications/Tool.app";
    // This launch fails but is still recorded: the three launch requests expected below come from
    // this call and the two at 197 and 202.
    EXPECT_FALSE(host::launchApplication(app));
    ASSERT_TRUE(std::filesystem::create_directories(root + app));
    // A bundle nobody described launches, but no known application comes up.
    EXPECT_TRUE(host::launchApplication(app));
    EXPECT_EQ(host::runningApplicationCount("com.example.tool"), 0);

    host::setBundleIdentifier(app, "com.example.tool");
    EXPECT_TRUE(host::launchApplication(app));
    host::startApplication("com.example.tool");
    // The count is two, not three: the launch at 197 came before any identifier was set, so only
    // the launch at 202 and this start count.
    EXPECT_EQ(host::runningApplicationCount("com.example.tool"), 2);
    EXPECT_EQ(host::runningApplicationCount("com.example.other"), 0);
    host::quitApplication("com.example.tool");
    EXPECT_EQ(host::runningApplicationCount("com.example.tool"), 0);
    EXPECT_EQ(host::launchRequests(), (std::vector<std::string> { app, app, app }));

    EXPECT_TRUE(host::openFolder("/Applications"));
    EXPECT_FALSE(host::openFolder("/Nowhere"));
    EXPECT_FALSE(host::openFolder(app + "/missing"));
    // Folders that failed to open are recorded too, in call order.
    EXPECT_EQ(host::openedFolders(), (std::vector<std::string> { "/Applications", "/Nowhere", app + "/missing" }));

    host::resetApplications();
    EXPECT_TRUE(host::launchRequests().empty());
    EXPECT_TRUE(host::openedFolders().empty());
    // The bundle folder still exists, so the launch succeeds, but the reset also dropped the
    // identifier, so nothing counts as running.
    EXPECT_TRUE(host::launchApplication(app));
    EXPECT_EQ(host::runningApplicationCount("com.example.tool"), 0);
}

TEST_F(ApplicationsTest, ApplicationSupportFolderIsTheUsersUnlessSet)
{
    const char* home = std::getenv("HOME");
    // With HOME unset the expected path starts at "/Library"; setting an empty folder at 229
    // brings this default back.
    const std::string standard = std::string(home ? home : "") + "/Library/Application Support";
    EXPECT_EQ(host::applicationSupportFolder(), standard);
    host::setApplicationSupportFolder(root + "/Support");
    EXPECT_EQ(host::applicationSupportFolder(), root + "/Support");
    host::setApplicationSupportFolder("");
    EXPECT_EQ(host::applicationSupportFolder(), standard);
}

TEST_F(ApplicationsTest, ThreadsStartAndLaunchTogether)
{
    const std::string app = "/Applications/Tool.app";
    ASSERT_TRUE(std::filesystem::create_directories(root + app));
    host::setBundleIdentifier(app, "com.example.tool");
    std::vector<std::thread> threads;
    // Two even-numbered threads start 2 × 250 = 500 instances and two odd-numbered ones launch 500
    // more, giving 1000 running; only the 500 launches appear as launch requests. The count reads
    // inside the loop run alongside the writes.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) {
                if (t % 2 == 0)
                    host::startApplication("com.example.tool");
                else
                    host::launchApplication(app);
                host::runningApplicationCount("com.example.tool");
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(host::runningApplicationCount("com.example.tool"), 1000);
    EXPECT_EQ(host::launchRequests().size(), 500u);
}
