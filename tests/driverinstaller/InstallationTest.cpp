// The installation pipeline run for real over the file-system root: the target by OS version, the root
// steps it takes (byte for byte), the LaunchDaemon property list, the outcome table, and the mends
// (paths never part of a root command line, the property list staged where nobody can plant it and its
// texts escaped, the driver copied into a folder root makes itself whatever stood at its name, flag and
// code in agreement).

#include "Rig.h"

#include <ASMediaUSBtoSATAbridgeDriverLoader.h>
#include <ASMediaUSBtoSATAbridgeDriverLoaderData.h>

#include <host/HostTools.h>
#include <host/SystemValues.h>

#include <QFile>
#include <QSignalSpy>
#include <QXmlStreamReader>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

namespace host = platform::host;
namespace fs = std::filesystem;
using namespace Talvo;
using Data = ASMediaUSBtoSATAbridgeDriverLoader::Data;

namespace {

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The LaunchDaemon property list for an extension installed at `path`, written out from its description.
std::string goldenPlist(const std::string& path)
{
    return "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "        <dict>\n"
           "                <key>KeepAlive</key>\n"
           "                <true/>\n"
           "                <key>Label</key>\n"
           "                <string>com.mirrane.IOSED01</string>\n"
           "                <key>ProgramArguments</key>\n"
           "                <array>\n"
           "                        <string>/sbin/kextload</string>\n"
           "                        <string>"
        + path
        + "</string>\n"
          "                </array>\n"
          "                <key>RunAtLoad</key>\n"
          "                <true/>\n"
          "                <key>StandardErrorPath</key>\n"
          "                <string>/dev/null</string>\n"
          "                <key>StandardOutPath</key>\n"
          "                <string>/dev/null</string>\n"
          "                <key>UserName</key>\n"
          "                <string>root</string>\n"
          "        </dict>\n"
          "</plist>";
}

// Every file below a folder (links not followed) by its path relative to it, with its text and mode.
std::map<std::string, std::pair<std::string, fs::perms>> filesBelow(const std::string& folder)
{
    std::map<std::string, std::pair<std::string, fs::perms>> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string relative = fs::relative(it->path(), folder).string();
        if (it->is_symlink())
            files[relative] = { "-> " + fs::read_symlink(it->path()).string(), fs::perms::none };
        else if (it->is_regular_file())
            files[relative] = { fileText(it->path().string()), it->symlink_status().permissions() };
    }
    return files;
}

using Steps = std::vector<std::vector<std::string>>;

// The copy step: whatever stands at the target goes, and the copy lands in a folder root has just made.
const std::string kCopyLine = "/bin/rm -rf \"$2\" && /bin/mkdir -m 700 \"$2\" && /bin/cp -a \"$1/.\" \"$2/\" ; echo $?";

} // namespace

class Installation : public InstallerRig {
protected:
    // Runs one installation to its end; the flag it reported.
    bool install(ASMediaUSBtoSATAbridgeDriverLoader& loader)
    {
        QSignalSpy done(&loader, &ASMediaUSBtoSATAbridgeDriverLoader::initCompleted);
        loader.init();
        // Only a guard against an installation that never ends: under the sanitizers on a busy machine its
        // forty process starts take well over half a minute.
        EXPECT_TRUE(done.wait(300000));
        return !done.isEmpty() && done.at(0).at(0).toBool();
    }
    bool install()
    {
        ASMediaUSBtoSATAbridgeDriverLoader loader(m_bundle);
        const bool ok = install(loader);
        m_code = loader.initErrorCode();
        m_text = loader.initError();
        return ok;
    }
    void expectInstalledCopyOf(const std::string& bundled, const std::string& target)
    {
        for (const char* file : { "/Contents/Info.plist", "/Contents/MacOS/Brisanth" })
            EXPECT_EQ(fileText(real(target) + file), fileText(real(bundled) + file)) << file;
    }

    int m_code = 0;
    QString m_text;
};

TEST_F(Installation, OnOlderSystemsIntoTmpWithALaunchDaemon)
{
    host::setProductVersion(std::string("10.15"));
    ASSERT_TRUE(install());
    EXPECT_EQ(m_code, 0);
    expectInstalledCopyOf("/Applications/Quenlow.app/Contents/Drivers/Brisanth.kext", "/tmp/Brisanth.kext");
    EXPECT_EQ(fileText(real("/Library/LaunchDaemons/com.mirrane.IOSED01.plist")), goldenPlist("/tmp/Brisanth.kext"));
    EXPECT_EQ(host::launchJobs(), std::vector<std::string> { kCurrentId });
    ASSERT_EQ(host::loadedExtensions().size(), 1u);
    EXPECT_EQ(host::loadedExtensions()[0].path, "/tmp/Brisanth.kext");

    const std::string sh = "driverinstaller";
    const Steps steps = rootSteps();
    ASSERT_EQ(steps.size(), 7u);
    const Steps expected {
        { "/bin/bash", "-cp", "/sbin/kextload -b com.mirrane.IOSED01 ; echo $?" }, // the load check's attempt
        { "/bin/bash", "-cp", kCopyLine, sh, "/Applications/Quenlow.app/Contents/Drivers/Brisanth.kext",
            "/tmp/Brisanth.kext" },
        { "/bin/bash", "-cp", "/bin/chmod -R 755 \"$1\" ; echo $?", sh, "/tmp/Brisanth.kext" },
        { "/bin/bash", "-cp", "/usr/sbin/chown -R root:wheel \"$1\" ; echo $?", sh, "/tmp/Brisanth.kext" },
        { "/bin/bash", "-cp", "/sbin/kextload \"$1\" -v 6 ; echo $?", sh, "/tmp/Brisanth.kext" },
    };
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(steps[i], expected[i]) << i;
    // The property list is installed from a folder made for it, which is gone afterwards.
    ASSERT_EQ(steps[5].size(), 6u);
    EXPECT_EQ(steps[5][2], "/bin/cp  \"$1\" \"$2\" ; echo $?");
    EXPECT_TRUE(std::regex_match(
        steps[5][4], std::regex("/tmp/com\\.mirrane\\.IOSED01\\.[A-Za-z0-9]{6}/com\\.mirrane\\.IOSED01\\.plist")))
        << steps[5][4];
    EXPECT_EQ(steps[5][5], "/Library/LaunchDaemons/com.mirrane.IOSED01.plist");
    EXPECT_FALSE(fs::exists(real(fs::path(steps[5][4]).parent_path().string())));
    EXPECT_EQ(steps[6],
        (std::vector<std::string> { "/bin/bash", "-cp", "/bin/launchctl load -w \"$1\" ; echo $?", sh,
            "/Library/LaunchDaemons/com.mirrane.IOSED01.plist" }));
    EXPECT_EQ(toolRuns("chown"), 1u);
    EXPECT_EQ(toolRuns("kextcache"), 0u);
    EXPECT_TRUE(capturedMessages().contains(QStringLiteral("Start driver loading into /tmp as Brisanth.kext")));
    EXPECT_TRUE(capturedMessages().contains(
        QStringLiteral("Previously installed path not found, use default. OS version 10.15")));
    EXPECT_TRUE(capturedMessages().contains(QStringLiteral("Driver successfully loaded!")));
}

TEST_F(Installation, OnNewerSystemsIntoLibraryExtensionsWithACacheRebuild)
{
    ASSERT_TRUE(install());
    EXPECT_EQ(m_code, 0);
    expectInstalledCopyOf(
        "/Applications/Quenlow.app/Contents/Drivers/Brisanth.kext", "/Library/Extensions/Brisanth.kext");
    EXPECT_FALSE(fs::exists(real("/Library/LaunchDaemons/com.mirrane.IOSED01.plist")));
    EXPECT_TRUE(host::launchJobs().empty());
    ASSERT_TRUE(waitForCacheRebuild());
    // The rebuild runs its tool directly: no shell, no status line.
    EXPECT_EQ(rootSteps().back(), (std::vector<std::string> { "/usr/sbin/kextcache", "-system-caches" }));
}

TEST_F(Installation, ADriverFoundInTmpIsReinstalledThereOnNewerSystems)
{
    writeKext("/tmp/Brisanth.kext", kCurrentId, "63");
    ASSERT_TRUE(install());
    expectInstalledCopyOf("/Applications/Quenlow.app/Contents/Drivers/Brisanth.kext", "/tmp/Brisanth.kext");
    EXPECT_EQ(fileText(real("/Library/LaunchDaemons/com.mirrane.IOSED01.plist")), goldenPlist("/tmp/Brisanth.kext"));
    bool removed = false;
    for (const auto& step : rootSteps())
        removed = removed
            || (step.size() == 5 && step[2] == "/bin/rm -rf \"$1\"; echo $?" && step[4] == "/tmp/Brisanth.kext");
    EXPECT_TRUE(removed);
}

TEST_F(Installation, ArmBuildIsInstalledUnderTheCommonName)
{
    host::setSysctlNumber("hw.cputype", 12);
    ASSERT_TRUE(install());
    expectInstalledCopyOf(
        "/Applications/Quenlow.app/Contents/Drivers/BrisanthARM.kext", "/Library/Extensions/Brisanth.kext");
    EXPECT_EQ(fileText(real("/Library/Extensions/Brisanth.kext/Contents/MacOS/Brisanth")), "arm64 build");
    waitForCacheRebuild();
}

TEST_F(Installation, OutcomesOfALoadedOrMissingDriver)
{
    const struct {
        const char* name;
        const char* installedAt; // null: not installed
        const char* version;
        bool removalFails; // a served drive keeps the driver's instance after the eject
        bool flag;
        int code;
        QString text;
    } cases[] = {
        { "64 loaded, removal fails", "/Library/Extensions/Brisanth.kext", "64", true, true, 0,
            QStringLiteral("Driver (v 64) is already loaded at /Library/Extensions/Brisanth.kext. Skip reloading") },
        { "63 loaded, removal fails", "/Library/Extensions/Brisanth.kext", "63", true, false, -1,
            QStringLiteral(
                "Can't unload previously installed com.mirrane.IOSED01 driver. Can't continue driver installation!") },
        { "loaded from nowhere", nullptr, "64", true, true, 0,
            QStringLiteral("Driver (v 64) is already loaded at memory. Skip reloading") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.installedAt != nullptr)
            writeKext(c.installedAt, kCurrentId, c.version);
        host::markExtensionLoaded({ kCurrentId, c.version, c.installedAt != nullptr ? c.installedAt : "" });
        if (c.removalFails)
            plugDrive(true);
        EXPECT_EQ(install(), c.flag);
        EXPECT_EQ(m_code, c.code);
        EXPECT_EQ(m_text, c.text);
        EXPECT_EQ(toolRuns("kextunload"), 0u);
        if (c.flag) {
            EXPECT_TRUE(waitForCacheRebuild()); // the target lies under "/Library/Extensions": rebuilt anyway
        }
    }
}

TEST_F(Installation, RefusalsAndFailedSteps)
{
    const struct {
        const char* name;
        std::function<void(InstallerRig&)> arrange;
        int code;
        QString textStart;
    } cases[] = {
        { "no bundled copy",
            [](InstallerRig& rig) {
                fs::remove_all(rig.m_root + "/Applications/Quenlow.app/Contents/Drivers/Brisanth.kext");
            },
            -1, QStringLiteral("Driver loading failed: driverInfo not found!") },
        { "no bundled ARM copy",
            [](InstallerRig& rig) {
                host::setSysctlNumber("hw.cputype", 12);
                fs::remove_all(rig.m_root + "/Applications/Quenlow.app/Contents/Drivers/BrisanthARM.kext");
            },
            -1, QStringLiteral("Driver loading failed: driverInfo not found!") },
        { "the system's policy refuses the load", [](InstallerRig&) { host::setLoadRefused(kCurrentId, true); }, 27,
            QStringLiteral(
                "Driver loading pipeline: /bin/bash -cp /sbin/kextload \"$1\" -v 6 ; echo $? driverinstaller "
                "/Library/Extensions/Brisanth.kext; return code is: 27; Dump data: ") },
        // The load command succeeds but loads something else: the extension is not listed afterwards.
        { "not listed after a successful load",
            [](InstallerRig& rig) {
                rig.writeKext("/Applications/Quenlow.app/Contents/Drivers/Brisanth.kext", "com.example.other", "64");
            },
            -1,
            QStringLiteral(
                "Driver loading pipeline: /bin/bash -cp /sbin/kextload \"$1\" -v 6 ; echo $? driverinstaller "
                "/Library/Extensions/Brisanth.kext successfully finished") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange(*this);
        EXPECT_FALSE(install());
        EXPECT_EQ(m_code, c.code);
        EXPECT_TRUE(m_text.startsWith(c.textStart)) << qPrintable(m_text);
        EXPECT_TRUE(capturedMessages().contains(QStringLiteral("Can't load suitable driver for MacOS platform!")));
        EXPECT_EQ(toolRuns("kextcache"), 0u);
    }
}

TEST_F(Installation, PropertyListThatCannotBeStagedFailsWithACode)
{
    // No "/tmp" folder to stage in.
    fs::remove_all(real("/tmp"));
    std::ofstream(real("/tmp")) << "not a folder";
    Data run(m_bundle);
    EXPECT_FALSE(run.load_writePlist(DriverVersion::Current, QFileInfo(QStringLiteral("/tmp/Brisanth.kext"))));
    EXPECT_EQ(run.loadErrorCode, -1);
    EXPECT_EQ(run.loadError, QStringLiteral("Driver loading failed: LaunchDaemon list can't be written!"));
    EXPECT_TRUE(rootSteps().empty());
}

TEST_F(Installation, APlantedPropertyListInTmpIsNeitherUsedNorTouched)
{
    host::setProductVersion(std::string("10.15"));
    std::ofstream(real("/victim.plist")) << "someone else's job";
    fs::create_symlink(real("/victim.plist"), real("/tmp/com.mirrane.IOSED01.plist"));
    ASSERT_TRUE(install());
    EXPECT_EQ(fileText(real("/victim.plist")), "someone else's job");
    EXPECT_TRUE(fs::is_symlink(real("/tmp/com.mirrane.IOSED01.plist")));
    EXPECT_EQ(fileText(real("/Library/LaunchDaemons/com.mirrane.IOSED01.plist")), goldenPlist("/tmp/Brisanth.kext"));
}

// On older systems the driver is staged at a fixed name in the shared "/tmp", which another user may take
// first. Root must never write through what stands there: it makes the folder itself.
class PlantedStagingName : public Installation {
protected:
    const std::string m_target = "/tmp/Brisanth.kext";
    const std::string m_bundled = "/Applications/Quenlow.app/Contents/Drivers/Brisanth.kext";

    // Another user's things: a folder with a private file, and a private file of their own.
    void plantOtherUsersFiles()
    {
        host::setProductVersion(std::string("10.15"));
        fs::create_directories(real("/Users/eve/stash"));
        std::ofstream(real("/Users/eve/stash/notes")) << "eve's notes";
        std::ofstream(real("/Users/eve/secret")) << "eve's secret";
        for (const char* file : { "/Users/eve/stash/notes", "/Users/eve/secret" })
            fs::permissions(real(file), fs::perms::owner_read | fs::perms::owner_write);
        m_otherUsersFiles = filesBelow(real("/Users/eve"));
    }
    void expectOtherUsersFilesUntouched() { EXPECT_EQ(filesBelow(real("/Users/eve")), m_otherUsersFiles); }
    // The target is a folder of root's holding the bundled copy and nothing else, and it is what was
    // loaded and what the LaunchDaemon names.
    void expectRootsOwnCopy()
    {
        EXPECT_FALSE(fs::is_symlink(real(m_target)));
        EXPECT_TRUE(fs::is_directory(real(m_target)));
        auto bundled = filesBelow(real(m_bundled));
        for (auto& [path, file] : bundled)
            file.second = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                | fs::perms::others_exec;
        EXPECT_EQ(filesBelow(real(m_target)), bundled);
        EXPECT_EQ(fileText(real("/Library/LaunchDaemons/com.mirrane.IOSED01.plist")), goldenPlist(m_target));
        ASSERT_EQ(host::loadedExtensions().size(), 1u);
        EXPECT_EQ(host::loadedExtensions()[0].path, m_target);
    }

    std::map<std::string, std::pair<std::string, fs::perms>> m_otherUsersFiles;
};

TEST_F(PlantedStagingName, WhateverStandsThereMakesWayForRootsOwnFolder)
{
    const struct {
        const char* name;
        std::function<void(InstallerRig&)> plant;
    } cases[] = {
        { "a link to another user's folder",
            [](InstallerRig& rig) {
                fs::create_directory_symlink(rig.real("/Users/eve/stash"), rig.real("/tmp/Brisanth.kext"));
            } },
        { "a link to another user's file",
            [](InstallerRig& rig) {
                fs::create_symlink(rig.real("/Users/eve/secret"), rig.real("/tmp/Brisanth.kext"));
            } },
        { "a plain file", [](InstallerRig& rig) { std::ofstream(rig.real("/tmp/Brisanth.kext")) << "planted"; } },
        { "a folder with foreign content",
            [](InstallerRig& rig) {
                fs::create_directories(rig.real("/tmp/Brisanth.kext/Contents/MacOS"));
                fs::create_directories(rig.real("/tmp/Brisanth.kext/Contents/Resources"));
                std::ofstream(rig.real("/tmp/Brisanth.kext/Contents/MacOS/Brisanth")) << "someone else's build";
                std::ofstream(rig.real("/tmp/Brisanth.kext/Contents/Resources/planted")) << "planted";
                fs::create_directory_symlink(
                    rig.real("/Users/eve/stash"), rig.real("/tmp/Brisanth.kext/Contents/Plugins"));
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        plantOtherUsersFiles();
        c.plant(*this);
        EXPECT_TRUE(install()) << qPrintable(m_text);
        EXPECT_EQ(m_code, 0);
        expectOtherUsersFilesUntouched();
        expectRootsOwnCopy();
    }
}

TEST_F(PlantedStagingName, PlantedAgainAndAgainItIsRefusedOrReplacedNeverFollowed)
{
    plantOtherUsersFiles();
    const std::string link = real(m_target);
    const std::string stash = real("/Users/eve/stash");
    ASSERT_EQ(::symlink(stash.c_str(), link.c_str()), 0);
    std::atomic<bool> stop { false };
    // Takes the name again whenever it is free, so it may win between root's removal and its new folder.
    std::thread planter([&] {
        while (!stop) {
            ::symlink(stash.c_str(), link.c_str());
            std::this_thread::yield();
        }
    });
    const bool installed = install();
    stop = true;
    planter.join();
    expectOtherUsersFilesUntouched();
    if (installed) {
        expectRootsOwnCopy();
    } else {
        // The name was taken again before root's folder was made: the copy step failed and said so.
        EXPECT_NE(m_code, 0);
        EXPECT_TRUE(m_text.contains(QString::fromStdString(kCopyLine))) << qPrintable(m_text);
        EXPECT_TRUE(host::loadedExtensions().empty());
    }
}

// The keys and strings of the installed LaunchDaemon list as an XML reader reads them.
struct ReadList {
    QStringList keys;
    QStringList strings;
    QString error; // empty when the list is well-formed
};

ReadList readInstalledList(const std::string& realPath)
{
    ReadList list;
    QFile file(QString::fromStdString(realPath));
    if (!file.open(QIODevice::ReadOnly)) {
        list.error = QStringLiteral("cannot open");
        return list;
    }
    QXmlStreamReader xml(&file);
    while (xml.readNext() != QXmlStreamReader::Invalid && !xml.atEnd()) {
        if (xml.isStartElement() && xml.name() == QLatin1String("key"))
            list.keys << xml.readElementText();
        else if (xml.isStartElement() && xml.name() == QLatin1String("string"))
            list.strings << xml.readElementText();
    }
    if (xml.hasError())
        list.error = xml.errorString();
    return list;
}

TEST_F(Installation, ThePropertyListNamesTheFoundPathExactly)
{
    // A current driver found at a name with markup characters or white space is installed there again,
    // and the list an XML reader reads names that very path: a carriage return as it stands would be
    // read as a line feed, naming a path nobody made in the shared "/tmp".
    const struct {
        const char* name;
        std::string found;
        std::string inList; // the path as the list's text holds it
    } cases[] = {
        { "markup", "/tmp/a&b<c>d\"e'f.kext", "/tmp/a&amp;b&lt;c&gt;d&quot;e'f.kext" },
        { "carriage return", "/tmp/cr\rhere.kext", "/tmp/cr&#13;here.kext" },
        { "carriage return, line feed", "/tmp/crlf\r\nhere.kext", "/tmp/crlf&#13;&#10;here.kext" },
        { "line feed", "/tmp/lf\nhere.kext", "/tmp/lf&#10;here.kext" },
        { "tab and spaces", "/tmp/tab\t  here.kext", "/tmp/tab&#9;  here.kext" },
        { "delete", "/tmp/del\x7Fhere.kext", "/tmp/del\x7Fhere.kext" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        writeKext(c.found, kCurrentId, "63");
        ASSERT_TRUE(install()) << qPrintable(m_text);
        EXPECT_EQ(m_code, 0);
        const std::string installed = real("/Library/LaunchDaemons/com.mirrane.IOSED01.plist");
        EXPECT_EQ(fileText(installed), goldenPlist(c.inList));
        const ReadList list = readInstalledList(installed);
        EXPECT_TRUE(list.error.isEmpty()) << qPrintable(list.error);
        EXPECT_EQ(list.keys,
            QStringList({ "KeepAlive", "Label", "ProgramArguments", "RunAtLoad", "StandardErrorPath", "StandardOutPath",
                "UserName" }))
            << qPrintable(list.keys.join(QLatin1Char('|')));
        EXPECT_EQ(list.strings,
            QStringList(
                { kCurrentId, "/sbin/kextload", QString::fromStdString(c.found), "/dev/null", "/dev/null", "root" }))
            << qPrintable(list.strings.join(QLatin1Char('|')));
        EXPECT_EQ(host::launchJobs(), std::vector<std::string> { kCurrentId });
    }
}

const QString kUnnamedPath
    = QStringLiteral("Driver loading failed: driver path can't be named in a LaunchDaemon list!");

TEST_F(Installation, APathNoPropertyListCanNameFailsTheInstallation)
{
    // XML 1.0 carries no other control character: the run fails with the installer's own code and
    // installs no list, instead of ending well over one that no reader accepts.
    const struct {
        const char* name;
        std::string found;
    } cases[] = {
        { "start of heading", "/tmp/soh\x01here.kext" },
        { "vertical tab", "/tmp/vt\x0Bhere.kext" },
        { "form feed", "/tmp/ff\x0Chere.kext" },
        { "escape", "/tmp/esc\x1B[0mhere.kext" },
        { "unit separator", "/tmp/us\x1Fhere.kext" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        writeKext(c.found, kCurrentId, "63");
        EXPECT_FALSE(install());
        EXPECT_EQ(m_code, -1);
        // The text names the refusal, not the load step that went well before it.
        EXPECT_EQ(m_text, kUnnamedPath);
        EXPECT_TRUE(capturedMessages().contains(QStringLiteral("Can't load suitable driver for MacOS platform!")));
        EXPECT_FALSE(fs::exists(real("/Library/LaunchDaemons/com.mirrane.IOSED01.plist")));
        EXPECT_TRUE(host::launchJobs().empty());
        // The driver itself was installed where it was found before the list was refused; no step is undone.
        ASSERT_EQ(host::loadedExtensions().size(), 1u);
        EXPECT_EQ(host::loadedExtensions()[0].path, c.found);
    }
}

TEST_F(Installation, EveryTextAPropertyListCanCarryAndNoOther)
{
    // Paths the file system's listing cannot hand over, given to the step directly.
    const struct {
        const char* name;
        QString path;
        bool carried;
    } cases[] = {
        { "letters beyond Latin-1 and a pair of surrogates", QStringLiteral("/tmp/\u00E9\u4E2D\U0001F600.kext"), true },
        { "next line and the last character before the surrogates", QStringLiteral("/tmp/\u0085\uD7FF.kext"), true },
        { "the first and last characters after the surrogates", QStringLiteral("/tmp/\uE000\uFFFD.kext"), true },
        { "a nul", QStringLiteral("/tmp/nul") + QChar(0) + QStringLiteral("here.kext"), false },
        { "U+FFFE", QStringLiteral("/tmp/\uFFFE.kext"), false },
        { "U+FFFF", QStringLiteral("/tmp/\uFFFF.kext"), false },
        { "a lone high surrogate", QStringLiteral("/tmp/") + QChar(0xD800) + QStringLiteral("x.kext"), false },
        { "a lone low surrogate", QStringLiteral("/tmp/") + QChar(0xDC00) + QStringLiteral("x.kext"), false },
        { "a high surrogate last", QStringLiteral("/tmp/x.kext") + QChar(0xDBFF), false },
        { "two high surrogates", QStringLiteral("/tmp/") + QChar(0xD800) + QChar(0xD800) + QChar(0xDC00), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Data run(m_bundle);
        EXPECT_EQ(run.load_writePlist(DriverVersion::Current, QFileInfo(c.path)), c.carried);
        const std::string installed = real("/Library/LaunchDaemons/com.mirrane.IOSED01.plist");
        if (c.carried) {
            const ReadList list = readInstalledList(installed);
            EXPECT_TRUE(list.error.isEmpty()) << qPrintable(list.error);
            ASSERT_EQ(list.strings.size(), 6);
            EXPECT_EQ(list.strings[2], c.path);
            EXPECT_EQ(host::launchJobs(), std::vector<std::string> { kCurrentId });
        } else {
            EXPECT_EQ(run.loadErrorCode, -1);
            EXPECT_EQ(run.loadError, kUnnamedPath);
            EXPECT_TRUE(rootSteps().empty());
            EXPECT_FALSE(fs::exists(installed));
        }
    }
}

TEST_F(Installation, ASuccessAfterAToleratedRemovalFailureEndsWithNoCode)
{
    // The older driver is loaded and cannot be unloaded; it has no minimum version, so that is tolerated.
    host::markExtensionLoaded({ kOldId, "", "" });
    host::setExtensionUnloadHandler([](const std::string& id) { return id != kOldId; });
    ASSERT_TRUE(install());
    EXPECT_EQ(m_code, 0);
    EXPECT_TRUE(m_text.endsWith(QStringLiteral("successfully finished")));
    // The removal's failed step did run and was recorded on its way.
    bool refused = false;
    for (const QString& m : capturedMessages())
        refused = refused
            || (m.contains(QStringLiteral("kextunload -b com.Talvo.ScsiType00"))
                && m.contains(QStringLiteral("return code is: 1;")));
    EXPECT_TRUE(refused);
    waitForCacheRebuild();
}

TEST_F(Installation, HostileBundlePathIsCopiedByteExactAndRunsNothing)
{
    const QString bundle = QStringLiteral("/Applications/we\"ird $(touch X) `touch Y` a\nb; touch Z/Quenlow.app");
    const std::string drivers = bundle.toStdString() + "/Contents/Drivers/Brisanth.kext";
    writeKext(drivers, kCurrentId, "64");
    m_bundle = bundle;
    ASSERT_TRUE(install());
    expectInstalledCopyOf(drivers, "/Library/Extensions/Brisanth.kext");
    const Steps steps = rootSteps();
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[1][4], drivers); // handed over as it is, never part of the line
    EXPECT_EQ(steps[1][2], kCopyLine);
    for (const char* planted : { "X", "Y", "Z" }) {
        EXPECT_FALSE(fs::exists(planted)) << planted;
        EXPECT_FALSE(fs::exists(real(std::string("/") + planted))) << planted;
    }
    waitForCacheRebuild();
}

TEST_F(Installation, InstallsLoadsAndThenCountsTheDrive)
{
    ASMediaUSBtoSATAbridgeDriverLoader loader(m_bundle);
    plugDrive(false);
    EXPECT_EQ(loader.connectedDeviceCount(), 0);
    EXPECT_FALSE(ASMediaUSBtoSATAbridgeDriverLoader::isAlreadyInitialized());
    ASSERT_TRUE(install(loader));
    EXPECT_EQ(loader.initErrorCode(), 0);
    EXPECT_EQ(loader.connectedDeviceCount(), 1);
    EXPECT_TRUE(ASMediaUSBtoSATAbridgeDriverLoader::isAlreadyInitialized());
    waitForCacheRebuild();
}
