// The process ends by exit() while a controller that only an exit-time deleter holds is inside a report
// on its watch thread, as when a second instance of the program gives way: the deleter waits for that
// report, and the report still finds the shared engine and its lock (the sanitizer build reports any
// access to them once freed).

#include "BundledUpdateJsonParser.h"
#include "DeviceChangeDetector.h"
#include "QtTestSupport.h"
#include "ScriptedUpdateManager.h"
#include "UpdateManagerController.h"

#include "host/FileSystemRoot.h"

#include <QCoreApplication>
#include <QDir>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

int exitWhileReporting(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!platform::host::setFileSystemRoot(freshDir(QStringLiteral("exit-root")).toStdString()))
        return 2;
    // The platform's process-wide services come first, as the system's are there before any program; the
    // holder comes next and the shared engine with the controller, so at exit the engine's holder goes
    // first, then the controller, then those services.
    {
        Talvo::DeviceChangeDetector services;
        services.init();
    }
    static std::unique_ptr<Talvo::UpdateManagerController> exitHeld;
    exitHeld = std::make_unique<Talvo::UpdateManagerController>(nullptr, nullptr, false);
    exitHeld->init();
    scripted::holdReports = true;
    // Folders under "/Volumes" until the watch, once subscribed, begins a report.
    const int before = scripted::reports;
    for (int n = 0; scripted::reports == before; ++n) {
        if (n == 100)
            return 3;
        QDir().mkpath(QString::fromStdString(platform::host::systemPath("/Volumes/E" + std::to_string(n))));
        QTest::qWait(100);
    }
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        scripted::holdReports = false;
    }).detach();
    std::exit(0);
}
