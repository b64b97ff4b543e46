// The start and restart windows over the real package loader, package reader, detector, language model
// and driver manager: the page flow, the built-in pages and the driver pages, on a simulated machine.

#include "Clock.h"
#include "CoreModule.h"
#include "host/Applications.h"
#include "host/Authorization.h"
#include "host/HostTools.h"
#include "host/SystemValues.h"
#include "QmlSupport.h"
#include "Rig.h"
#include "UrlCatcher.h"

#include <cmath>
#include <gtest/gtest.h>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QResource>
#include <QSignalSpy>
#include <QTest>

namespace host = platform::host;

namespace {

// Page URLs in the form the loader's source takes, compared as strings by page().
const QString kPackagePage = QStringLiteral("qrc:///inject/view.qml");
const QString kPolicies = QStringLiteral("qrc:///qml/DataPoliciesView.qml");
const QString kDravik = QStringLiteral("qrc:///qml/DravikDetectorView.qml");
const QString kInvalidJson = QStringLiteral("qrc:///qml/InvalidJSONView.qml");
const QString kInvalidQml = QStringLiteral("qrc:///qml/InvalidQMLView.qml");
const QString kInvalidDriver = QStringLiteral("qrc:///qml/InvalidDriverView.qml");
const QString kDriverPages = QStringLiteral("qrc:///qml/ASMediaDriverLoader/ASMediaDriverLoadingView.qml");
// How long a page waits for the driver installation's end: a hang guard, since a sanitized installation on a
// loaded machine takes well over half a minute.
constexpr int kInstallationEndsMs = 300000;
// Bundle identifier of the application that the tests start and quit on the simulated host.
const std::string kDravikBundle = "com.mirrane.dravik";

// Each test gets a fake program bundle holding the sample package, and drives the real windows.
// The objects and the engine are made only by start(), or earlier by makeObjects(), so a test can
// change them before the window loads.
class Flow : public InstallerRig {
protected:
    void SetUp() override
    {
        InstallerRig::SetUp();
        // The simulated host starts with no applications running and version 10.15; the older and
        // newer cases override the version.
        host::resetApplications();
        host::setProductVersion(std::string("10.15"));
        // The bundle has MacOS and Resources folders like a program bundle. The package resource
        // goes into Resources, and the loader is given MacOS.
        const QString bundle = freshDir(QStringLiteral("bundle"));
        QDir(bundle).mkpath(QStringLiteral("MacOS"));
        QDir(bundle).mkpath(QStringLiteral("Resources"));
        m_rcc = bundle + QStringLiteral("/Resources/data.rcc");
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUENLOW_PACKAGES_DIR "/sample/data.rcc"), m_rcc));
    }

    void TearDown() override
    {
        // The engine goes first: its singletons point into m_objects, which must still exist while
        // the engine is destroyed.
        m_engine.reset();
        m_objects.reset();
        // The copied resource is unregistered, so nothing from this test's bundle stays mapped for
        // the next test.
        QResource::unregisterResource(m_rcc);
        host::resetApplications();
        // Host state is shared across the process, so the refused authorization that one test sets
        // is put back to Grant.
        host::setAuthorizationAnswer(host::AuthorizationAnswer::Grant);
        InstallerRig::TearDown();
    }

    // The singletons of a run, made when the window is about to load.
    void makeObjects()
    {
        // Replaces every singleton. Any engine that used the old objects must be dropped first, as
        // the platform test does.
        m_objects = std::make_unique<CoreObjects>();
        // The loader is given the MacOS folder; the legal-notices path is later derived from it as
        // MacOS/../Resources.
        m_objects->resources = std::make_unique<Talvo::ExternalResourceLoader>(QFileInfo(m_rcc).path() + "/../MacOS");
        // The package reader reads the update JSON whose URL the loader gives.
        m_objects->package = std::make_unique<Talvo::BundledUpdateJsonParser>(m_objects->resources->updateJsonUrl());
        m_objects->dravik = std::make_unique<Talvo::DravikDetector>();
        m_objects->languages
            = std::make_unique<Talvo::LanguageListModel>(QStringList { QStringLiteral(":/Translations") });
        m_objects->drivers = std::make_unique<Talvo::SystemDriverManager>(m_bundle, false);
        // Re-pointing SDK.Core takes effect for engines made after this call.
        registerCoreModule(m_objects.get());
    }

    void driverReady()
    {
        // Installs the current driver and marks it loaded, so the flow skips the driver pages. The
        // DriverPages tests leave this out.
        writeKext("/Library/Extensions/Brisanth.kext", kCurrentId, "64");
        host::markExtensionLoaded({ kCurrentId, "64", "/Library/Extensions/Brisanth.kext" });
    }

    QQuickWindow* start(const QString& page = QStringLiteral("qrc:/qml/main.qml"))
    {
        // The objects are kept across start() calls, so a second window in the same test sees the
        // same recorders and flags.
        if (!m_objects)
            makeObjects();
        // A new engine each time; the previous engine and its window go with it.
        m_engine = std::make_unique<QQmlApplicationEngine>();
        useBuiltInModules(*m_engine);
        if (!m_platform.isEmpty())
            usePlatform(*m_engine, m_platform);
        // The spy belongs to each engine, so the quit count starts at zero for every window.
        m_quits = std::make_unique<QSignalSpy>(m_engine.get(), &QQmlEngine::quit);
        m_engine->load(QUrl(page));
        EXPECT_EQ(m_engine->rootObjects().size(), 1);
        return window();
    }

    QQuickWindow* window() const { return qobject_cast<QQuickWindow*>(m_engine->rootObjects().value(0)); }
    QQuickItem* item(const QString& name) const { return qobject_cast<QQuickItem*>(named(name)); }
    // The window exposes its page Loader as viewLoader: page() is the Loader's source and view()
    // the page item it loaded.
    QObject* loader() const { return window()->property("viewLoader").value<QObject*>(); }
    QString page() const { return loader()->property("source").toUrl().toString(); }
    QObject* view() const { return loader()->property("item").value<QObject*>(); }
    QObject* named(const QString& name) const { return findNamed(window(), name); }
    int currentDriverPage() const { return view()->property("currentIndex").toInt(); }

    // Asks the window to close, as its close button does; answers whether the window accepted.
    bool closeWindow() const
    {
        // Invoked as the close button does it. A page can refuse the close by keeping the window
        // open, which the visibility check then reveals.
        QMetaObject::invokeMethod(window(), "close");
        return !window()->isVisible();
    }

    void checkPolicies()
    {
        // Checking all three boxes by property enables the continue button.
        for (const char* name : { "TermsAndConditions", "EULA", "PrivacyStatement" })
            named(QString::fromLatin1(name))->setProperty("checked", true);
    }

    // Past the policies to the page after them.
    void acceptPolicies()
    {
        checkPolicies();
        // Emits clicked directly, which runs its handlers without a mouse press.
        QMetaObject::invokeMethod(named(QStringLiteral("ContinueLicenseDetails")), "clicked");
    }

    // An attached drive served by the old driver class: 1 << 20 bytes (1 MiB) with one HFS slice
    // mounted at /Volumes/Data. Its presence makes the driver pages ask for it to be removed.
    std::shared_ptr<sim::PlainDrive> plugOldDriverDrive()
    {
        sim::DriveSpec spec;
        spec.driverClass = kOldClass;
        spec.serial = "S2";
        spec.size = 1 << 20;
        spec.slices = { sim::SliceSpec { "/Volumes/Data", "hfs", 4096, 256 } };
        return m_machine->plugDrive(spec);
    }

    QString m_rcc;
    QString m_platform; // the platform's name the pages see; the machine's own when empty
    std::unique_ptr<CoreObjects> m_objects;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<QSignalSpy> m_quits;
};

} // namespace

TEST_F(Flow, FirstRunShowsThePoliciesOnceThenThePackagePage)
{
    driverReady();
    start();
    // On a first run the policies come first, with the page indicator hidden, and the page reports
    // as DataPoliciesPage.
    ASSERT_EQ(page(), kPolicies);
    EXPECT_FALSE(window()->property("pageIndicator").value<QObject*>()->property("visible").toBool());
    EXPECT_TRUE(m_objects->views.views.contains(QStringLiteral("DataPoliciesPage")));
    QObject* next = named(QStringLiteral("ContinueLicenseDetails"));
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(next->property("enabled").toBool());
    named(QStringLiteral("TermsAndConditions"))->setProperty("checked", true);
    named(QStringLiteral("EULA"))->setProperty("checked", true);
    // Two of the three boxes are not enough; continue turns on only when the third is checked.
    EXPECT_FALSE(next->property("enabled").toBool());
    named(QStringLiteral("PrivacyStatement"))->setProperty("checked", true);
    ASSERT_TRUE(next->property("enabled").toBool());
    QMetaObject::invokeMethod(next, "clicked");
    EXPECT_EQ(page(), kPackagePage);
    // Asked again, the flow does not come back to the policies.
    QMetaObject::invokeMethod(window(), "showNextView");
    EXPECT_EQ(page(), kPackagePage);
}

TEST_F(Flow, StartedByTheCompanionSkipsThePolicies)
{
    driverReady();
    makeObjects();
    // The flag is set after makeObjects and before start, so the pages see it when they load.
    m_objects->commandLine.launchedByOstrel = true;
    start();
    EXPECT_EQ(page(), kPackagePage);
}

TEST_F(Flow, RunningDravikHoldsTheFlowUntilItQuits)
{
    // The clock factor of 20 speeds up the flow's timing, so the change of page after the quit
    // fits within the 3000 ms poll.
    Talvo::ScopedClockFactor fast(20.0);
    driverReady();
    host::startApplication(kDravikBundle);
    start();
    // While the application runs, the flow holds on the detector page and loads a footer.
    ASSERT_EQ(page(), kDravik);
    EXPECT_NE(named(QStringLiteral("footerLoader"))->property("item").value<QObject*>(), nullptr);
    host::quitApplication(kDravikBundle);
    EXPECT_TRUE(eventually([&] { return page() == kPolicies; }, 3000)) << qPrintable(page());
}

TEST_F(Flow, PackageReaderTurningInvalidReplacesThePage)
{
    driverReady();
    makeObjects();
    m_objects->commandLine.launchedByOstrel = true;
    start();
    ASSERT_EQ(page(), kPackagePage);
    // Content that does not parse replaces the package page at once. The error page's text begins
    // with the parse error, and the window's page text becomes "Invalid JSON file".
    m_objects->package->setContent("{ not json");
    ASSERT_EQ(page(), kInvalidJson);
    const QString text = view()->property("text").toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot parse :/inject/update.json file: "))) << qPrintable(text);
    EXPECT_EQ(window()->property("pageText").toString(), QStringLiteral("Invalid JSON file"));
    EXPECT_NE(named(QStringLiteral("InvalidJSONFileClose")), nullptr);
}

TEST_F(Flow, PackagePageWithASyntaxErrorShowsTheComponentsError)
{
    driverReady();
    makeObjects();
    m_objects->commandLine.launchedByOstrel = true;
    start();
    const QUrl broken = writeQml(QStringLiteral("broken"), "import QtQuick 2.9\nItem { width: }\n");
    // Setting a broken source directly makes the loader fail. The error page quotes the file's URL
    // and the QML parser's "Expected token" message.
    loader()->setProperty("source", broken);
    ASSERT_EQ(page(), kInvalidQml);
    const QString text = view()->property("text").toString();
    EXPECT_TRUE(text.contains(broken.toString())) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Expected token"))) << qPrintable(text);
}

TEST_F(Flow, ClosingTheWindowEndsTheProgramOnlyWhereThePageSaysSo)
{
    driverReady();
    // Three windows, each with its own quit spy: the policies page, the package page with no
    // update running, and the invalid JSON page. Each accepts the close and quits exactly once.
    start();
    ASSERT_EQ(page(), kPolicies);
    EXPECT_TRUE(closeWindow());
    EXPECT_EQ(m_quits->size(), 1);

    // The package page quits while no update runs.
    start();
    acceptPolicies();
    ASSERT_EQ(page(), kPackagePage);
    EXPECT_TRUE(closeWindow());
    EXPECT_EQ(m_quits->size(), 1);

    start();
    acceptPolicies();
    ASSERT_EQ(page(), kPackagePage);
    // "[]" also counts as invalid for the reader and leads to the same error page.
    m_objects->package->setContent("[]");
    ASSERT_EQ(page(), kInvalidJson);
    EXPECT_TRUE(closeWindow());
    EXPECT_EQ(m_quits->size(), 1);
}

TEST_F(Flow, ChangingTheLanguageRebuildsThePoliciesUnchecked)
{
    driverReady();
    start();
    checkPolicies();
    ASSERT_TRUE(named(QStringLiteral("ContinueLicenseDetails"))->property("enabled").toBool());
    QObject* before = view();
    // Moves to the next language, wrapping from the last row back to row 0.
    m_objects->languages->setCurrentIndex(
        (m_objects->languages->currentIndex() + 1) % m_objects->languages->rowCount());
    // The language change reloads the page, so a new view object appears. The boxes start
    // unchecked again and continue is disabled.
    ASSERT_TRUE(eventually([&] { return view() != before && view() != nullptr; }));
    EXPECT_EQ(page(), kPolicies);
    EXPECT_FALSE(named(QStringLiteral("TermsAndConditions"))->property("checked").toBool());
    EXPECT_FALSE(named(QStringLiteral("ContinueLicenseDetails"))->property("enabled").toBool());
}

TEST_F(Flow, RestartWindowShowsTheManualRestartPage)
{
    // The restart window opens straight on the manual restart page; Done hides the window and
    // quits once.
    start(QStringLiteral("qrc:/qml/mainRestart.qml"));
    EXPECT_EQ(page(), QStringLiteral("qrc:///qml/ManualRestartDravikView.qml"));
    QObject* done = named(QStringLiteral("DoneButton"));
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->property("text").toString(), QStringLiteral("Done"));
    QMetaObject::invokeMethod(done, "clicked");
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(m_quits->size(), 1);
}

// The first item at or below `root` (popups included) whose `property` is `value`.
QQuickItem* findWith(QObject* root, const char* property, const QVariant& value)
{
    // A null root yields null, so a missing footer item simply finds no match.
    if (!root)
        return nullptr;
    auto* item = qobject_cast<QQuickItem*>(root);
    // The values are compared as QVariants, so an int 3 matches a barCount of 3.
    if (item && item->property(property) == value)
        return item;
    if (item) {
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = findWith(child, property, value))
                return found;
        }
    }
    // A window's items hang under its contentItem, not under its QObject children.
    if (auto* window = qobject_cast<QQuickWindow*>(root))
        return findWith(window->contentItem(), property, value);
    // QObject children cover popups and other objects that childItems does not list.
    for (QObject* child : root->children()) {
        if (QQuickItem* found = findWith(child, property, value))
            return found;
    }
    return nullptr;
}

// The scene x of an item's left edge, centre or right edge.
qreal sceneX(const QQuickItem* item, qreal share)
{
    // Shares of 0, 0.5 and 1 give the left edge, the centre and the right edge. For example, an
    // item at scene x 50 that is 100 wide gives 100 for 0.5.
    return item->mapToScene(QPointF(item->width() * share, 0)).x();
}

TEST_F(Flow, WindowsAndRestartPageOnEachPlatform)
{
    // The flags a macOS window must have: a native title bar with minimise and close buttons.
    const Qt::WindowFlags macButtons
        = Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    // One row per platform: the flags of the start and restart windows, whether the pages draw
    // their own title buttons, the restart hint, whether the restart page shows a close button,
    // Done's text, and the folders Done opens.
    const struct {
        const char* os;
        Qt::WindowFlags startFlags;
        Qt::WindowFlags restartFlags;
        bool ownTitleButtons;
        const char* hint;
        bool closeButton;
        const char* done;
        std::vector<std::string> openedFolders;
    } cases[] = {
        { "osx", Qt::Window | macButtons, Qt::Dialog | macButtons, false,
            "Go to the Applications folder to open Dravik.", true, "ApplicationFolder", { "/Applications" } },
        { "linux", Qt::FramelessWindowHint | Qt::Dialog, Qt::FramelessWindowHint | Qt::Dialog, true,
            "Go to the Start > Dravik to launch Dravik.", false, "Done", {} },
    };
    driverReady();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.os);
        // The engine is dropped before makeObjects replaces the singletons it uses, and the
        // applications are reset, so each platform starts clean.
        m_engine.reset();
        host::resetApplications();
        m_platform = QString::fromLatin1(c.os);
        makeObjects();
        start();
        EXPECT_EQ(window()->flags(), c.startFlags);
        EXPECT_EQ(item(QStringLiteral("MinimizeWindow"))->isVisible(), c.ownTitleButtons);
        EXPECT_EQ(item(QStringLiteral("CloseWindow"))->isVisible(), c.ownTitleButtons);

        start(QStringLiteral("qrc:/qml/mainRestart.qml"));
        EXPECT_EQ(window()->flags(), c.restartFlags);
        EXPECT_EQ(item(QStringLiteral("MinimizeWindow"))->isVisible(), c.ownTitleButtons);
        // findWith searches the restart page, popups included, for an item whose text is exactly
        // this hint.
        EXPECT_NE(findWith(view(), "text", QString::fromUtf8(c.hint)), nullptr);
        EXPECT_EQ(item(QStringLiteral("CloseButton"))->isVisible(), c.closeButton);
        QQuickItem* done = item(QStringLiteral("DoneButton"));
        EXPECT_EQ(done->property("text").toString(), QString::fromLatin1(c.done));
        QMetaObject::invokeMethod(done, "clicked");
        EXPECT_FALSE(window()->isVisible());
        // On osx, Done opens the Applications folder; on linux it opens none.
        EXPECT_EQ(host::openedFolders(), c.openedFolders);
    }
}

TEST_F(Flow, LicencePopupAndVersion)
{
    driverReady();
    makeObjects();
    // The program ships the English licence text only, which every language falls back to.
    ASSERT_TRUE(m_objects->languages->setCurrentIndex(0));
    QQuickWindow* shown = start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
    EXPECT_EQ(named(QStringLiteral("versionLabel"))->property("text").toString(), QStringLiteral("v: 1.4.0.53"));
    // The main window must be 940 by 680.
    EXPECT_EQ(shown->width(), 940);
    EXPECT_EQ(shown->height(), 680);
    QObject* popup = named(QStringLiteral("LicenseDetails"));
    ASSERT_NE(popup, nullptr);
    clickItem(qobject_cast<QQuickItem*>(named(QStringLiteral("ShowLicenseDetails"))));
    ASSERT_TRUE(eventually([&] { return popup->property("opened").toBool(); }));
    EXPECT_EQ(m_objects->clicks.widgets(), QStringList { QStringLiteral("ShowLicenseDetailsActionLinkButton") });
    // The text of the Qt licence, as the system ships it.
    QFile lgpl(QStringLiteral("/usr/share/common-licenses/LGPL-3"));
    ASSERT_TRUE(lgpl.open(QIODevice::ReadOnly));
    const QString licence = named(QStringLiteral("LicenseTextArea"))->property("text").toString();
    EXPECT_TRUE(licence.startsWith(QStringLiteral("                   GNU LESSER GENERAL PUBLIC LICENSE\n"
                                                  "                       Version 3, 29 June 2007")))
        << qPrintable(licence.left(200));
    // The whole text must equal the system file exactly, not just begin like it.
    EXPECT_EQ(licence, QString::fromUtf8(lgpl.readAll()));

    // The legal notices open from the resources folder of the program's bundle (here the package's
    // loader's), where the build puts them beside the program.
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    clickItem(item(QStringLiteral("LicenseDetailsSoftwareLegalNotices")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.urls.size(), 1);
    // The URL keeps the path unnormalised, bundle/Resources/../MacOS/../Resources/..., because the
    // loader was given the MacOS folder.
    EXPECT_EQ(catcher.urls.front().toString(),
        QStringLiteral("file://") + QFileInfo(m_rcc).path()
            + QStringLiteral("/../MacOS/../Resources/3rdpartylicenses/Software_Legal_Notices.pdf"));

    clickItem(qobject_cast<QQuickItem*>(findNamed(popup, QStringLiteral("LicenseDetailsClose"))));
    EXPECT_TRUE(eventually([&] { return !popup->property("visible").toBool(); }));
}

// Starts past the policies so the flow goes straight to the driver pages. None of these tests
// calls driverReady, so no driver is loaded.
class DriverPages : public Flow {
protected:
    void startWithoutPolicies()
    {
        makeObjects();
        m_objects->commandLine.launchedByOstrel = true;
        start();
    }
};

TEST_F(DriverPages, InstallationWithoutDrivesThenReconnect)
{
    startWithoutPolicies();
    ASSERT_EQ(page(), kDriverPages);
    // With no drive attached, the installation starts at once, on page 3.
    EXPECT_EQ(currentDriverPage(), 3);
    // The installation ends well: with no drive attached, the user is asked to reconnect.
    ASSERT_TRUE(eventually([&] { return currentDriverPage() == 5; }, kInstallationEndsMs)) << currentDriverPage();
    EXPECT_TRUE(view()->property("initCompleted").toBool());
    EXPECT_TRUE(m_objects->views.views.contains(QStringLiteral("ASMediaDriverReconnectCablePage")));
    // After a drive is plugged in, the flow moves on to the package page within 10 s.
    plugDrive(true);
    EXPECT_TRUE(eventually([&] { return page() == kPackagePage; }, 10000)) << qPrintable(page());
}

TEST_F(DriverPages, AttachedDriveIsAskedOffBeforeTheInstallation)
{
    auto drive = plugOldDriverDrive();
    startWithoutPolicies();
    ASSERT_EQ(page(), kDriverPages);
    // An attached drive on the old driver holds the flow on page 1, before any probe is made.
    // Unplugging the drive moves the flow to page 3 and instantiates the probe.
    EXPECT_EQ(currentDriverPage(), 1);
    EXPECT_FALSE(view()->property("initProbeInstantiated").toBool());
    m_machine->unplug(drive);
    ASSERT_TRUE(eventually([&] { return currentDriverPage() == 3; }, 10000)) << currentDriverPage();
    EXPECT_TRUE(view()->property("initProbeInstantiated").toBool());
}

TEST_F(DriverPages, SpinnersCentredAndCancelButtonsOnTheRight)
{
    auto drive = plugOldDriverDrive();
    startWithoutPolicies();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    ASSERT_EQ(currentDriverPage(), 1);
    QQuickItem* footer = item(QStringLiteral("footerLoader"));
    for (int number : { 1, 3, 4, 5 }) {
        SCOPED_TRACE(number);
        QMetaObject::invokeMethod(view(), "setPageNumber", Q_ARG(QVariant, number));
        QQuickItem* spinner = nullptr;
        ASSERT_TRUE(eventually([&] {
            // On each page, the footer's spinner is the item with barCount 3, once it has a width
            // and a window.
            spinner = findWith(footer->property("item").value<QObject*>(), "barCount", 3);
            return spinner && spinner->width() > 0 && spinner->window() != nullptr;
        }));
        // Where its dots are drawn: the spinner item itself may span the footer.
        const auto dotsCentre
            = [&] { return spinner->mapToScene(spinner->property("childrenRect").toRectF().center()).x(); };
        // The centre of the dots' childrenRect must lie within 1 pixel of the footer's centre.
        EXPECT_TRUE(eventually([&] { return std::abs(dotsCentre() - sceneX(footer, 0.5)) < 1; }))
            << dotsCentre() << " in a footer centred on " << sceneX(footer, 0.5);
    }

    // Closing during the installation asks first; the popup's buttons sit at its right.
    EXPECT_FALSE(closeWindow());
    QObject* popup = named(QStringLiteral("CancelUpdatePopup"));
    ASSERT_TRUE(eventually([&] { return popup->property("opened").toBool(); }));
    auto* content = popup->property("contentItem").value<QQuickItem*>();
    QQuickItem* exit = item(QStringLiteral("CancelUpdatePopupExit"));
    QQuickItem* updateNow = item(QStringLiteral("CancelUpdatePopupUpdateNow"));
    EXPECT_TRUE(eventually([&] { return std::abs(sceneX(updateNow, 1) - sceneX(content, 1)) < 1; }))
        << "Update Now ends at " << sceneX(updateNow, 1) << ", the popup's content at " << sceneX(content, 1);
    // Exit must end 5 pixels left of Update Now, within half a pixel, and start right of the
    // content's centre, so both buttons sit on the right.
    EXPECT_NEAR(sceneX(exit, 1) + 5, sceneX(updateNow, 0), 0.5);
    EXPECT_GT(sceneX(exit, 0), sceneX(content, 0.5));
    QMetaObject::invokeMethod(updateNow, "clicked");
    EXPECT_TRUE(eventually([&] { return !popup->property("visible").toBool(); }));
    // Update Now dismisses the popup and keeps the program running.
    EXPECT_EQ(m_quits->size(), 0);
}

// Runs in a process of its own: the administrator authorization is asked for once per process.
class RefusedRights : public DriverPages { };

TEST_F(RefusedRights, FailurePageThatQuits)
{
    // The authorization is refused, so the installation ends on the invalid driver page.
    host::setAuthorizationAnswer(host::AuthorizationAnswer::Refuse);
    startWithoutPolicies();
    ASSERT_EQ(page(), kDriverPages);
    // Closing while the installation runs asks first.
    EXPECT_FALSE(closeWindow());
    EXPECT_EQ(m_quits->size(), 0);
    EXPECT_TRUE(named(QStringLiteral("CancelUpdatePopup"))->property("opened").toBool());
    ASSERT_TRUE(eventually([&] { return page() == kInvalidDriver; }, kInstallationEndsMs)) << qPrintable(page());
    EXPECT_EQ(window()->property("pageText").toString(), QStringLiteral("Install Failed"));
    const QString text = view()->property("text").toString();
    EXPECT_TRUE(text.contains(QStringLiteral(">Talvo Customer Support.</a>"))) << qPrintable(text);
    // An error already shown is not replaced by a new installation.
    QVariant ready;
    // validateDriver answers false while an error is shown, and the page stays as it is.
    QMetaObject::invokeMethod(window(), "validateDriver", Q_RETURN_ARG(QVariant, ready));
    EXPECT_FALSE(ready.toBool());
    EXPECT_EQ(page(), kInvalidDriver);
    // On the failure page the close is accepted and the program quits once.
    EXPECT_TRUE(closeWindow());
    EXPECT_EQ(m_quits->size(), 1);
}

TEST_F(DriverPages, SystemPolicyRefusalOnAnOlderMacAsksForPermissionAndRetries)
{
    // On 10.14, with system policy refusing to load the current driver, the flow ends on page 4
    // with its retry timer running every 5000 ms.
    host::setProductVersion(std::string("10.14"));
    host::setLoadRefused(kCurrentId, true);
    m_platform = QStringLiteral("osx");
    startWithoutPolicies();
    ASSERT_EQ(page(), kDriverPages);
    ASSERT_TRUE(eventually([&] { return page() == kDriverPages && currentDriverPage() == 4; }, kInstallationEndsMs))
        << qPrintable(page());
    QObject* retry = findNamed(view(), QStringLiteral("permissionRequiredTimer"));
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->property("running").toBool());
    EXPECT_EQ(retry->property("interval").toInt(), 5000);
}

TEST_F(DriverPages, NewerMacEndsEvenASuccessfulInstallationOnThePermissionPage)
{
    // On 10.16 the flow reaches page 4 even after a successful installation, and the retry timer
    // stays idle.
    host::setProductVersion(std::string("10.16"));
    m_platform = QStringLiteral("osx");
    startWithoutPolicies();
    ASSERT_TRUE(eventually([&] { return page() == kDriverPages && currentDriverPage() == 4; }, kInstallationEndsMs))
        << qPrintable(page());
    QObject* retry = findNamed(view(), QStringLiteral("permissionRequiredTimer"));
    ASSERT_NE(retry, nullptr);
    EXPECT_FALSE(retry->property("running").toBool());
}
