/*
 * Runs the program. programMain first handles one-shot modes chosen by arguments: listing
 * supported devices, writing an identifier document or forcing a restore, each returning before
 * any windowed run. Otherwise runAppWithPage shows the main page. A second run with the restart
 * page, carrying the chosen language over, may follow. Each run constructs its own application
 * object, whose start-up routines rebuild the global singletons, and deletes it at the end.
 */
#include "ProgramEntry.h"

#include "Application.h"
#include "CommandLineParser.h"
#include "DravikDetector.h"
#include "EventAcceptor.h"
#include "GlobalSingletons.h"
#include "LanguageListModel.h"
#include "Logging.h"
#include "QtSingleApplication.h"
#include "TelemetryManager.h"
#include "UpdateManagerController.h"

#include "host/ProcessTable.h"

#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQmlError>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTextStream>
#include <QtQuick/private/qquickwindow_p.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace Talvo {

namespace {

const char* const logFileName = "Harlowen.log";

QString logFilePath()
{
    // Without HOME the log goes to a relative file in the working folder.
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return QString::fromLatin1(logFileName);
    return QStringLiteral("%1/Library/Application Support/Dravik/Log/%2").arg(home, QLatin1String(logFileName));
}

QStringList argumentList(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The program's own file, not the first argument: started through PATH by its bare name, that names no file.
// Without a document the target is left as it was.
int writeIdentifierDocument(const QString& target)
{
    // Returns 1 when no document is produced, -1 when the target cannot be opened and 0 once it is
    // written.
    const QString document
        = Application::getCalculatedUUIDJson(QString::fromStdString(platform::host::runningProgramPath()));
    Logging::info() << document.toStdString();
    if (document.isEmpty())
        return 1;
    QFile file(QFileInfo(target).absoluteFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return -1;
    QTextStream(&file) << document;
    return 0;
}

// The restore's outcome is the exit status, so that the tools that start this mode learn whether the
// bridge was brought back.
int runForcedRestore(int argc, char** argv)
{
    // Cleared before the application object exists, since its start-up routines read it.
    firstRun = false;
    bool restored = false;
    {
        QtSingleApplication application(Application::name(), argc, argv);
        restored = Application::procesForcedUpdateASM(QCoreApplication::applicationDirPath());
    }
    // The application object is already gone, so this deletes only what its post-routine left.
    releaseSingletons();
    return restored ? 0 : 1;
}

// Hands a close request to the page's closing handlers instead of the window's own handling; the
// platform learns through the accepted flag whether a handler let the window close.
void routeClose(QQuickWindow* window, QEvent* event)
{
    if (!event)
        return;
    // Starts from the platform event's accepted state, so handlers that leave it untouched keep
    // that outcome.
    QQuickCloseEvent close;
    close.setAccepted(event->isAccepted());
    emit window->closing(&close);
    event->setAccepted(close.isAccepted());
}

} // namespace

void raiseOpenFileLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    // Sets the soft limit to 10240 capped by the hard limit: an unlimited hard limit gives 10240,
    // a hard limit of 4096 gives 4096. A failing setrlimit is ignored.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 10240);
    setrlimit(RLIMIT_NOFILE, &limit);
}

int runAppWithPage(int& argc, char** argv, const QString& pageUrl, int& languageIndex, bool isFirstRun)
{
    // Set before the application object is constructed, because createSingletons reads it during
    // that construction.
    firstRun = isFirstRun;
    auto application = std::make_unique<QtSingleApplication>(Application::name(), argc, argv);

    QElapsedTimer started;
    if (isFirstRun) {
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/qmlcache"))
            .removeRecursively();
        // A second instance hands activation to the running one and exits with status 0.
        if (application->isRunning()) {
            application->sendMessage(QStringLiteral("ActivateInstanceCmd"), 5000);
            releaseSingletons();
            std::exit(0);
        }
        started.start();
    }

    // The index chosen in the previous run overrides the one init picked; -1 keeps init's choice.
    if (languageIndex >= 0)
        s_languageListModel->setCurrentIndex(languageIndex);

    auto engine = std::make_unique<QQmlApplicationEngine>();
    QList<QQmlError> engineErrors;
    QObject::connect(engine.get(), &QQmlEngine::warnings,
        [&engineErrors](const QList<QQmlError>& errors) { engineErrors += errors; });
    engine->clearComponentCache();
    engine->addImportPath(QStringLiteral("qrc:/qml"));
    engine->load(QUrl(pageUrl));

    QObject* root = engine->rootObjects().isEmpty() ? nullptr : engine->rootObjects().first();
    // Without a root object nothing is shown and nothing could end the event loop.
    if (!root) {
        for (const QQmlError& error : engineErrors)
            Logging::error() << error.toString().toStdString();
    }
    auto* window = qobject_cast<QQuickWindow*>(root);
    application->setActivationWindow(window, false);

    auto acceptor = std::make_unique<EventAcceptor>(QEvent::Close);
    if (window) {
        application->installEventFilter(acceptor.get());
        QObject::connect(
            acceptor.get(), &EventAcceptor::eventFound, window, [window](QEvent* event) { routeClose(window, event); });
    }

    const int result = root ? application->exec() : 1;

    application->removeEventFilter(acceptor.get());
    // Closing, hiding and then processing events lets pending close and hide handling finish
    // before the engine is deleted.
    QApplication::closeAllWindows();
    if (root) {
        if (window)
            window->setVisibility(QWindow::Hidden);
        QCoreApplication::processEvents();
    }
    QCoreApplication::quit();

    // Counted in whole seconds, for example 125400 ms becomes 125.
    if (isFirstRun && s_telemetryManager)
        s_telemetryManager->setSpentTime(static_cast<uint64_t>(started.elapsed() / 1000));
    // Read before the application object is deleted, because its post-routine deletes the language
    // model.
    languageIndex = s_languageListModel->currentIndex();

    // The acceptor and engine go before the application object, whose destruction runs the
    // post-routine.
    acceptor.reset();
    engine.reset();
    application.reset();
    return result;
}

int programMain(int argc, char** argv)
{
    if (!argv || argc <= 0) {
        qCritical("arguments: wrong size or empty!");
        return 1;
    }
    Logging::enableLogging(Logging::DebugLevel, logFilePath().toStdString());
    const QStringList arguments = argumentList(argc, argv);

    if (CommandLineParser::hasSupportedDeviceListFlag(arguments)) {
        Logging::error() << UpdateManagerController::getSupportedDeviceList().join(QLatin1Char('\n')).toStdString();
        return 0;
    }
    const QString identifierFile = CommandLineParser::parseComputeUUID(arguments);
    if (!identifierFile.isEmpty())
        return writeIdentifierDocument(identifierFile);
    if (CommandLineParser::hasForceFlag(arguments))
        return runForcedRestore(argc, argv);

    // These settings must precede the construction of any application object.
    QCoreApplication::setSetuidAllowed(true);
    raiseOpenFileLimit();
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);

    bool restartDravik = DravikDetector::getIsRunnigNow();
    if (!restartDravik)
        restartDravik = CommandLineParser::hasLaunchedFromOstrelFlag(arguments);

    int languageIndex = -1;
    int result = runAppWithPage(argc, argv, QStringLiteral("qrc:/qml/main.qml"), languageIndex, true);
    // The restart page runs only when Dravik was running or the launched-from-Ostrel flag was set
    // at start, Dravik is not running now, and restartDravik reports failure.
    if (restartDravik && !DravikDetector::getIsRunnigNow() && !DravikDetector::restartDravik())
        result = runAppWithPage(argc, argv, QStringLiteral("qrc:/qml/mainRestart.qml"), languageIndex, false);

    Telemetry::TelemetryManager::flushEvents();
    releaseSingletons();
    return result;
}

} // namespace Talvo
