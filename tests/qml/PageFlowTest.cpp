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

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QResource>
#include <QSignalSpy>
#include <QTest>

namespace host = platform::host;

namespace {

const QString kPackagePage = QStringLiteral("qrc:///inject/view.qml");
const QString kPolicies = QStringLiteral("qrc:///qml/DataPoliciesView.qml");
const QString kDravik = QStringLiteral("qrc:///qml/DravikDetectorView.qml");
const QString kInvalidJson = QStringLiteral("qrc:///qml/InvalidJSONView.qml");
const QString kInvalidQml = QStringLiteral("qrc:///qml/InvalidQMLView.qml");
const QString kInvalidDriver = QStringLiteral("qrc:///qml/InvalidDriverView.qml");
const QString kDriverPages = QStringLiteral("qrc:///qml/ASMediaDriverLoader/ASMediaDriverLoadingView.qml");
const std::string kDravikBundle = "com.mirrane.dravik";

class Flow : public InstallerRig {
protected:
    void SetUp() override
    {
        InstallerRig::SetUp();
        host::resetApplications();
        host::setProductVersion(std::string("10.15"));
        const QString bundle = freshDir(QStringLiteral("bundle"));
        QDir(bundle).mkpath(QStringLiteral("MacOS"));
        QDir(bundle).mkpath(QStringLiteral("Resources"));
        m_rcc = bundle + QStringLiteral("/Resources/data.rcc");
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUENLOW_PACKAGES_DIR "/sample/data.rcc"), m_rcc));
    }

    void TearDown() override
    {
        m_engine.reset();
        m_objects.reset();
        QResource::unregisterResource(m_rcc);
        host::resetApplications();
        host::setAuthorizationAnswer(host::AuthorizationAnswer::Grant);
        InstallerRig::TearDown();
    }

    // The singletons of a run, made when the window is about to load.
    void makeObjects()
    {
        m_objects = std::make_unique<CoreObjects>();
        m_objects->resources = std::make_unique<Talvo::ExternalResourceLoader>(QFileInfo(m_rcc).path() + "/../MacOS");
        m_objects->package = std::make_unique<Talvo::BundledUpdateJsonParser>(m_objects->resources->updateJsonUrl());
        m_objects->dravik = std::make_unique<Talvo::DravikDetector>();
        m_objects->languages
            = std::make_unique<Talvo::LanguageListModel>(QStringList { QStringLiteral(":/Translations") });
        m_objects->drivers = std::make_unique<Talvo::SystemDriverManager>(m_bundle, false);
        registerCoreModule(m_objects.get());
    }

    void driverReady()
    {
        writeKext("/Library/Extensions/Brisanth.kext", kCurrentId, "64");
        host::markExtensionLoaded({ kCurrentId, "64", "/Library/Extensions/Brisanth.kext" });
    }

    QQuickWindow* start(const QString& page = QStringLiteral("qrc:/qml/main.qml"))
    {
        if (!m_objects)
            makeObjects();
        m_engine = std::make_unique<QQmlApplicationEngine>();
        useBuiltInModules(*m_engine);
        m_quits = std::make_unique<QSignalSpy>(m_engine.get(), &QQmlEngine::quit);
        m_engine->load(QUrl(page));
        EXPECT_EQ(m_engine->rootObjects().size(), 1);
        return window();
    }

    QQuickWindow* window() const { return qobject_cast<QQuickWindow*>(m_engine->rootObjects().value(0)); }
    QObject* loader() const { return window()->property("viewLoader").value<QObject*>(); }
    QString page() const { return loader()->property("source").toUrl().toString(); }
    QObject* view() const { return loader()->property("item").value<QObject*>(); }
    QObject* named(const QString& name) const { return findNamed(window(), name); }
    int currentDriverPage() const { return view()->property("currentIndex").toInt(); }

    // Asks the window to close, as its close button does; answers whether the window accepted.
    bool closeWindow() const
    {
        QMetaObject::invokeMethod(window(), "close");
        return !window()->isVisible();
    }

    void checkPolicies()
    {
        for (const char* name : { "TermsAndConditions", "EULA", "PrivacyStatement" })
            named(QString::fromLatin1(name))->setProperty("checked", true);
    }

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
    std::unique_ptr<CoreObjects> m_objects;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<QSignalSpy> m_quits;
};

} // namespace

TEST_F(Flow, FirstRunShowsThePoliciesOnceThenThePackagePage)
{
    driverReady();
    start();
    ASSERT_EQ(page(), kPolicies);
    EXPECT_FALSE(window()->property("pageIndicator").value<QObject*>()->property("visible").toBool());
    EXPECT_TRUE(m_objects->views.views.contains(QStringLiteral("DataPoliciesPage")));
    QObject* next = named(QStringLiteral("ContinueLicenseDetails"));
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(next->property("enabled").toBool());
    named(QStringLiteral("TermsAndConditions"))->setProperty("checked", true);
    named(QStringLiteral("EULA"))->setProperty("checked", true);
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
    m_objects->commandLine.launchedByOstrel = true;
    start();
    EXPECT_EQ(page(), kPackagePage);
}

TEST_F(Flow, RunningDravikHoldsTheFlowUntilItQuits)
{
    Talvo::ScopedClockFactor fast(20.0);
    driverReady();
    host::startApplication(kDravikBundle);
    start();
    ASSERT_EQ(page(), kDravik);
    EXPECT_NE(named(QStringLiteral("footerLoader"))->property("item").value<QObject*>(), nullptr);
    host::quitApplication(kDravikBundle);
    QTRY_COMPARE_WITH_TIMEOUT(page(), kPolicies, 3000);
}

TEST_F(Flow, PackageReaderTurningInvalidReplacesThePage)
{
    driverReady();
    makeObjects();
    m_objects->commandLine.launchedByOstrel = true;
    start();
    ASSERT_EQ(page(), kPackagePage);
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
    loader()->setProperty("source", broken);
    ASSERT_EQ(page(), kInvalidQml);
    const QString text = view()->property("text").toString();
    EXPECT_TRUE(text.contains(broken.toString())) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Expected token"))) << qPrintable(text);
}

TEST_F(Flow, ClosingTheWindowEndsTheProgramOnlyWhereThePageSaysSo)
{
    driverReady();
    start();
    ASSERT_EQ(page(), kPolicies);
    EXPECT_TRUE(closeWindow());
    EXPECT_EQ(m_quits->size(), 1);

    // The package page quits while no update runs.
    start();
    checkPolicies();
    QMetaObject::invokeMethod(named(QStringLiteral("ContinueLicenseDetails")), "clicked");
    ASSERT_EQ(page(), kPackagePage);
    EXPECT_TRUE(closeWindow());
    EXPECT_EQ(m_quits->size(), 1);

    start();
    checkPolicies();
    QMetaObject::invokeMethod(named(QStringLiteral("ContinueLicenseDetails")), "clicked");
    ASSERT_EQ(page(), kPackagePage);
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
    m_objects->languages->setCurrentIndex(
        (m_objects->languages->currentIndex() + 1) % m_objects->languages->rowCount());
    QTRY_VERIFY(view() != before && view() != nullptr);
    EXPECT_EQ(page(), kPolicies);
    EXPECT_FALSE(named(QStringLiteral("TermsAndConditions"))->property("checked").toBool());
    EXPECT_FALSE(named(QStringLiteral("ContinueLicenseDetails"))->property("enabled").toBool());
}

TEST_F(Flow, RestartWindowShowsTheManualRestartPage)
{
    start(QStringLiteral("qrc:/qml/mainRestart.qml"));
    EXPECT_EQ(page(), QStringLiteral("qrc:///qml/ManualRestartDravikView.qml"));
    QObject* done = named(QStringLiteral("DoneButton"));
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->property("text").toString(), QStringLiteral("Done"));
    QMetaObject::invokeMethod(done, "clicked");
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(m_quits->size(), 1);
}

TEST_F(Flow, LicencePopupAndVersion)
{
    driverReady();
    QQuickWindow* shown = start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
    EXPECT_EQ(named(QStringLiteral("versionLabel"))->property("text").toString(), QStringLiteral("v: 1.4.0.53"));
    EXPECT_EQ(shown->width(), 940);
    EXPECT_EQ(shown->height(), 680);
    QObject* popup = named(QStringLiteral("LicenseDetails"));
    ASSERT_NE(popup, nullptr);
    clickItem(qobject_cast<QQuickItem*>(named(QStringLiteral("ShowLicenseDetails"))));
    QTRY_VERIFY(popup->property("opened").toBool());
    EXPECT_EQ(m_objects->clicks.widgets(), QStringList { QStringLiteral("ShowLicenseDetailsActionLinkButton") });
    clickItem(qobject_cast<QQuickItem*>(findNamed(popup, QStringLiteral("LicenseDetailsClose"))));
    QTRY_VERIFY(!popup->property("visible").toBool());
}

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
    EXPECT_EQ(currentDriverPage(), 3);
    // The installation ends well: with no drive attached, the user is asked to reconnect.
    QTRY_COMPARE_WITH_TIMEOUT(currentDriverPage(), 5, 30000);
    EXPECT_TRUE(view()->property("initCompleted").toBool());
    EXPECT_TRUE(m_objects->views.views.contains(QStringLiteral("ASMediaDriverReconnectCablePage")));
    plugDrive(true);
    QTRY_COMPARE_WITH_TIMEOUT(page(), kPackagePage, 10000);
}

TEST_F(DriverPages, AttachedDriveIsAskedOffBeforeTheInstallation)
{
    auto drive = plugOldDriverDrive();
    startWithoutPolicies();
    ASSERT_EQ(page(), kDriverPages);
    EXPECT_EQ(currentDriverPage(), 1);
    EXPECT_FALSE(view()->property("initProbeInstantiated").toBool());
    m_machine->unplug(drive);
    QTRY_COMPARE_WITH_TIMEOUT(currentDriverPage(), 3, 10000);
    EXPECT_TRUE(view()->property("initProbeInstantiated").toBool());
}

// Runs in a process of its own: the administrator authorization is asked for once per process.
class RefusedRights : public DriverPages { };

TEST_F(RefusedRights, FailurePageThatQuits)
{
    host::setAuthorizationAnswer(host::AuthorizationAnswer::Refuse);
    startWithoutPolicies();
    ASSERT_EQ(page(), kDriverPages);
    // Closing while the installation runs asks first.
    EXPECT_FALSE(closeWindow());
    EXPECT_EQ(m_quits->size(), 0);
    EXPECT_TRUE(named(QStringLiteral("CancelUpdatePopup"))->property("opened").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(page(), kInvalidDriver, 30000);
    EXPECT_EQ(window()->property("pageText").toString(), QStringLiteral("Install Failed"));
    const QString text = view()->property("text").toString();
    EXPECT_TRUE(text.contains(QStringLiteral(">Talvo Customer Support.</a>"))) << qPrintable(text);
    // An error already shown is not replaced by a new installation.
    QVariant ready;
    QMetaObject::invokeMethod(window(), "validateDriver", Q_RETURN_ARG(QVariant, ready));
    EXPECT_FALSE(ready.toBool());
    EXPECT_EQ(page(), kInvalidDriver);
    EXPECT_TRUE(closeWindow());
    EXPECT_EQ(m_quits->size(), 1);
}

TEST_F(DriverPages, SystemPolicyRefusalOnAnOlderMacAsksForPermissionAndRetries)
{
    host::setProductVersion(std::string("10.14"));
    host::setLoadRefused(kCurrentId, true);
    startWithoutPolicies();
    ASSERT_EQ(page(), kDriverPages);
    view()->setProperty("platformOs", QStringLiteral("osx"));
    QTRY_COMPARE_WITH_TIMEOUT(currentDriverPage(), 4, 30000);
    QObject* retry = findNamed(view(), QStringLiteral("permissionRequiredTimer"));
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->property("running").toBool());
    EXPECT_EQ(retry->property("interval").toInt(), 5000);
}

TEST_F(DriverPages, NewerMacEndsEvenASuccessfulInstallationOnThePermissionPage)
{
    host::setProductVersion(std::string("10.16"));
    startWithoutPolicies();
    view()->setProperty("platformOs", QStringLiteral("osx"));
    QTRY_COMPARE_WITH_TIMEOUT(currentDriverPage(), 4, 30000);
    QObject* retry = findNamed(view(), QStringLiteral("permissionRequiredTimer"));
    EXPECT_FALSE(retry->property("running").toBool());
}
