/*
 * Creates the program-wide objects held in the s_ holders, exposes them to QML and deletes them
 * again. A static initializer queues start-up routines with qAddPreRoutine, so each construction
 * of an application object does three things: it installs the post-routine, builds the objects in
 * dependency order, and registers them and the module's other types under SDK.Core 1.0. Most QML
 * singletons are served by heldSingleton straight from their holder, so the holders must be filled
 * before a page first asks. App is instead built lazily by its provider, and the language model's
 * provider also records the asking engine. postRoutine deletes most objects when the application
 * object is destroyed, and releaseSingletons deletes whatever remains.
 */
#include "GlobalSingletons.h"

#include "Application.h"
#include "ASMediaUSBtoSATAbridgeDriverLoader.h"
#include "BundledUpdateJsonParser.h"
#include "CommandLineParser.h"
#include "DravikDetector.h"
#include "ExternalResourceLoader.h"
#include "IDriverLoader.h"
#include "LanguageListModel.h"
#include "LanguageSortingProxyModel.h"
#include "LogCollector.h"
#include "Logging.h"
#include "NativeDeviceRecord.h"
#include "ScriptLauncher.h"
#include "SystemDriverManager.h"
#include "TelemetryClickHandler.h"
#include "TelemetryClientInfo.h"
#include "TelemetryHelpers.h"
#include "TelemetryManager.h"
#include "TelemetryUserActionHandler.h"
#include "TelemetryViewHandler.h"
#include "TranslationLoader.h"
#include "UpdateManagerController.h"
#include "UpdateManagerEnums.h"
#include "UpdateTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QSettings>
#include <QStandardPaths>

namespace Talvo {

// Defined in the order of the module's table: at process exit the detector goes first and App last.
std::unique_ptr<Application> s_application;
std::unique_ptr<ExternalResourceLoader> s_externalResourceLoader;
std::unique_ptr<BundledUpdateJsonParser> s_updateJsonParser;
std::unique_ptr<SystemDriverManager> s_systemDriverManager;
std::unique_ptr<LanguageListModel> s_languageListModel;
std::unique_ptr<UpdateManagerController> s_updateManagerController;
std::unique_ptr<CommandLineParser> s_commandLineParser;
std::unique_ptr<Telemetry::TelemetryManager> s_telemetryManager;
std::unique_ptr<Telemetry::TelemetryClickHandler> s_telemetryClickHandler;
std::unique_ptr<Telemetry::TelemetryViewHandler> s_telemetryViewHandler;
std::unique_ptr<Telemetry::TelemetryUserActionHandler> s_telemetryUserActionHandler;
std::unique_ptr<DravikDetector> s_dravikDetector;

// Set by the entry routines before each application object is constructed, because
// createSingletons reads it during that construction.
bool firstRun = false;

// A reset on an empty holder does nothing, so calling this after postRoutine has emptied most
// holders, or calling it twice, only deletes what is left.
void releaseSingletons()
{
    s_dravikDetector.reset();
    s_telemetryUserActionHandler.reset();
    s_telemetryViewHandler.reset();
    s_telemetryClickHandler.reset();
    s_telemetryManager.reset();
    s_commandLineParser.reset();
    s_updateManagerController.reset();
    s_languageListModel.reset();
    s_systemDriverManager.reset();
    s_updateJsonParser.reset();
    s_externalResourceLoader.reset();
    s_application.reset();
}

namespace {

const char* const moduleUri = "SDK.Core";

// Stores the new object before the old one (from an earlier run) is deleted; no QML engine may delete it.
template <class T> T* keep(std::unique_ptr<T>& holder, T* object)
{
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    holder.reset(object);
    return object;
}

template <class T> QObject* qmlSingletonProvider(QQmlEngine*, QJSEngine*);

// App is built only while its holder is empty, so every engine within one run gets the same
// object, constructed with the engines of whichever page asked first; once postRoutine empties the
// holder, the next run's first request builds a new one.
template <> QObject* qmlSingletonProvider<Application>(QQmlEngine* engine, QJSEngine* scriptEngine)
{
    if (!s_application) {
        s_application.reset(new Application(engine, scriptEngine));
        QQmlEngine::setObjectOwnership(s_application.get(), QQmlEngine::CppOwnership);
    }
    return s_application.get();
}

// Requires createSingletons to have filled the holder; each engine that requests the model
// replaces the engine that setCurrentIndex retranslates.
template <> QObject* qmlSingletonProvider<LanguageListModel>(QQmlEngine* engine, QJSEngine*)
{
    s_languageListModel->setupEngine(engine);
    return s_languageListModel.get();
}

// The holder's address is a template argument, so one function per holder is generated with the
// plain signature qmlRegisterSingletonType expects; it returns whatever the holder holds when an
// engine first asks, null if it is empty.
template <class T, std::unique_ptr<T>* holder> QObject* heldSingleton(QQmlEngine*, QJSEngine*)
{
    return holder->get();
}

// Reports the system locale as upper-cased country and language plus the OS name and version;
// manufacturer and model are filled in only when the update data parser has a device record.
void sendClientInfo()
{
    const QString locale = TranslationLoader::osLocale();
    auto info = std::make_shared<Telemetry::TelemetryClientInfo>();
    info->country = TranslationLoader::osCountry(locale).toUpper();
    info->language = TranslationLoader::osLanguage(locale).toUpper();
    info->osName = Telemetry::TelemetryHelpers::detectOS();
    info->osVersion = Telemetry::TelemetryHelpers::detectOSVersion();
    if (const auto record = s_updateJsonParser->getRecord()) {
        info->manufacturer = s_updateJsonParser->brandName();
        info->model = record->unixType;
    }
    s_telemetryManager->sendEvent(info);
}

void postRoutine()
{
    Logging::info() << "Terminating ...";
    s_updateManagerController.reset();
    s_updateJsonParser.reset();
    s_externalResourceLoader.reset();
    s_telemetryManager.reset();
    s_telemetryClickHandler.reset();
    s_telemetryViewHandler.reset();
    s_application.reset();
    s_languageListModel.reset();
    s_systemDriverManager.reset();
}

void installPostRoutine()
{
    // Called from a pre-routine, so the post-routine is added again while each application object
    // is constructed.
    qAddPostRoutine(postRoutine);
}

// The parser needs the resource loader's update URL, the language model its translations URL, and
// the telemetry handlers and controller the objects made before them, which fixes the order of
// creation.
void createSingletons()
{
    const QStringList arguments = QCoreApplication::arguments();
    const QString applicationDir = QCoreApplication::applicationDirPath();

    keep(s_externalResourceLoader, new ExternalResourceLoader(applicationDir));
    keep(s_updateJsonParser, new BundledUpdateJsonParser(s_externalResourceLoader->updateJsonUrl()));
    // The program sits in the bundle's Contents/MacOS folder; the bundle's URL path ends with a slash.
    const QString bundlePath = QDir::cleanPath(applicationDir + QStringLiteral("/../..")) + QLatin1Char('/');
    // For example an application folder /Apps/X.app/Contents/MacOS gives /Apps/X.app/. The second
    // argument is true unless the launched-from-Ostrel flag is present.
    keep(s_systemDriverManager,
        new SystemDriverManager(bundlePath, !CommandLineParser::hasLaunchedFromOstrelFlag(arguments)));
    // The external folder comes first, so its loader's locales make up the list; the bundled
    // resource folder is switched along with it.
    keep(s_languageListModel,
        new LanguageListModel({ s_externalResourceLoader->translationsUrl(), QStringLiteral(":/Translations") }));
    // A locale given on the command line is used when the list contains it; otherwise init falls
    // back to the default locale.
    s_languageListModel->init(CommandLineParser::parseUserDefinedLocale(arguments));
    keep(s_telemetryManager, new Telemetry::TelemetryManager());

    // The package ID is derived from the program file and the resource file the loader found.
    if (firstRun) {
        s_telemetryManager->setClientID(Telemetry::TelemetryHelpers::generateClientID());
        s_telemetryManager->setPackageID(Telemetry::TelemetryHelpers::generatePellorPackageID(
            QCoreApplication::applicationFilePath(), s_externalResourceLoader->rccFile().absoluteFilePath()));
        sendClientInfo();
    }

    keep(s_telemetryClickHandler, new Telemetry::TelemetryClickHandler(s_telemetryManager.get()));
    keep(s_telemetryViewHandler, new Telemetry::TelemetryViewHandler(s_telemetryManager.get()));
    keep(s_telemetryUserActionHandler, new Telemetry::TelemetryUserActionHandler(s_telemetryManager.get()));
    keep(s_commandLineParser, new CommandLineParser());

    // init runs before keep stores the controller, so during init the holder is still empty after
    // postRoutine; later runs pass no telemetry manager.
    auto* controller = new UpdateManagerController(s_updateJsonParser.get(),
        firstRun ? s_telemetryManager.get() : nullptr, CommandLineParser::hasLaunchedFromOstrelFlag(arguments));
    controller->init();
    keep(s_updateManagerController, controller);

    keep(s_dravikDetector, new DravikDetector());
}

void registerSingletonTypes()
{
    // App and LanguageListModel use their own providers; LanguageSortingProxyModel and
    // LogCollector below are plain types that pages instantiate.
    qmlRegisterSingletonType<Application>(moduleUri, 1, 0, "App", qmlSingletonProvider<Application>);
    qmlRegisterSingletonType<ExternalResourceLoader>(
        moduleUri, 1, 0, "ExternalResourceLoader", heldSingleton<ExternalResourceLoader, &s_externalResourceLoader>);
    qmlRegisterSingletonType<UpdateManagerController>(
        moduleUri, 1, 0, "UpdateManagerController", heldSingleton<UpdateManagerController, &s_updateManagerController>);
    qmlRegisterSingletonType<LanguageListModel>(
        moduleUri, 1, 0, "LanguageListModel", qmlSingletonProvider<LanguageListModel>);
    qmlRegisterSingletonType<CommandLineParser>(
        moduleUri, 1, 0, "CommandLineParser", heldSingleton<CommandLineParser, &s_commandLineParser>);
    qmlRegisterSingletonType<BundledUpdateJsonParser>(
        moduleUri, 1, 0, "BundledUpdateJsonParser", heldSingleton<BundledUpdateJsonParser, &s_updateJsonParser>);
    qmlRegisterSingletonType<SystemDriverManager>(
        moduleUri, 1, 0, "SystemDriverManager", heldSingleton<SystemDriverManager, &s_systemDriverManager>);
    qmlRegisterSingletonType<Telemetry::TelemetryManager>(
        moduleUri, 1, 0, "TelemetryManager", heldSingleton<Telemetry::TelemetryManager, &s_telemetryManager>);
    qmlRegisterSingletonType<Telemetry::TelemetryClickHandler>(moduleUri, 1, 0, "TelemetryClickHandler",
        heldSingleton<Telemetry::TelemetryClickHandler, &s_telemetryClickHandler>);
    qmlRegisterSingletonType<Telemetry::TelemetryViewHandler>(moduleUri, 1, 0, "TelemetryViewHandler",
        heldSingleton<Telemetry::TelemetryViewHandler, &s_telemetryViewHandler>);
    qmlRegisterSingletonType<Telemetry::TelemetryUserActionHandler>(moduleUri, 1, 0, "TelemetryUserActionHandler",
        heldSingleton<Telemetry::TelemetryUserActionHandler, &s_telemetryUserActionHandler>);
    qmlRegisterType<LanguageSortingProxyModel>(moduleUri, 1, 0, "LanguageSortingProxyModel");
    qmlRegisterSingletonType<DravikDetector>(
        moduleUri, 1, 0, "DravikDetector", heldSingleton<DravikDetector, &s_dravikDetector>);
    qmlRegisterType<LogCollector>(moduleUri, 1, 0, "LogCollector");
}

void registerDriverAndTaskTypes()
{
    // Registered under the exact names used in signal signatures so these values can travel in
    // QVariant and through queued connections.
    qRegisterMetaType<QObjectList>("QObjectList");
    qRegisterMetaType<IDriverLoader::Type>("IDriverLoader::Type");
    qRegisterMetaType<IDriverLoader*>("IDriverLoader*");
    qRegisterMetaType<QList<IDriverLoader::Type>>("QList<IDriverLoader::Type>");
    // Pages can use the type's enums and properties, but any attempt to instantiate it fails with
    // the given message.
    qmlRegisterUncreatableType<IDriverLoader>(
        moduleUri, 1, 0, "IDriverLoader", QStringLiteral("IDriverLoader can't be created by qml"));
    // The pages know the task by its short name, pointer and list property included; the module-scoped
    // form would name them after the C++ class.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    qmlRegisterInterface<UpdateTask>("UpdateTask");
#pragma GCC diagnostic pop
    qmlRegisterUncreatableType<UpdateTask>(
        moduleUri, 1, 0, "UpdateTask", QStringLiteral("UpdateTask can't be created by qml"));
    qmlRegisterType<ScriptLauncher>(moduleUri, 1, 0, "ScriptLauncher");
    qmlRegisterUncreatableType<ASMediaUSBtoSATAbridgeDriverLoader>(moduleUri, 1, 0,
        "ASMediaUSBtoSATAbridgeDriverLoader",
        QStringLiteral("ASMediaUSBtoSATAbridgeDriverLoader can't be created by qml"));
}

void registerMetaTypesAndEnums()
{
    qRegisterMetaType<UpdateManagerEnums::StageType>("UpdateManagerEnums::StageType");
    qRegisterMetaType<std::vector<NativeDeviceRecord>>("std::vector<NativeDeviceRecord>");
    qRegisterMetaType<UpdateErrorCodes::ErrorCodes>("UpdateErrorCodes::ErrorCodes");
    qmlRegisterUncreatableType<UpdateManagerEnums>(
        moduleUri, 1, 0, "UpdateManagerEnums", QStringLiteral("UpdateManagerEnums can't be created by qml"));
    qmlRegisterUncreatableType<UpdateErrorCodes>(
        moduleUri, 1, 0, "UpdateErrorCodes", QStringLiteral("UpdateErrorCodes can't be created by qml"));
}

void setIdentity()
{
    // The names are set first because AppDataLocation is built from them.
    QCoreApplication::setApplicationName(Application::name());
    QCoreApplication::setApplicationVersion(Application::version());
    QCoreApplication::setOrganizationDomain(QStringLiteral("com.talvo"));
    QCoreApplication::setOrganizationName(QStringLiteral("talvo"));
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Both scopes point at the same folder, so every INI settings object of the process reads and
    // writes there.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dataDir);
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dataDir);
    // The settings live here: the folder is the user's alone, so no other local user can plant links in it.
    if (!QDir(dataDir).exists() && !QDir().mkpath(dataDir))
        return;
    // Only group and other bits are cleared and owner bits are kept, so rwxr-xr-x becomes
    // rwx------, and a folder already without them is left untouched.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions current = QFile::permissions(dataDir);
    if (current & others)
        QFile::setPermissions(dataDir, current & ~others);
}

// Every application object runs its start-up routines newest first: post-routine, singletons, module types,
// driver and task types, meta types, identity.
const bool startupRoutinesRegistered = [] {
    // Runs during static initialization, before any application object exists; the flag itself is
    // never read.
    qAddPreRoutine(setIdentity);
    qAddPreRoutine(registerMetaTypesAndEnums);
    qAddPreRoutine(registerDriverAndTaskTypes);
    qAddPreRoutine(registerSingletonTypes);
    qAddPreRoutine(createSingletons);
    qAddPreRoutine(installPostRoutine);
    return true;
}();

} // namespace

} // namespace Talvo
