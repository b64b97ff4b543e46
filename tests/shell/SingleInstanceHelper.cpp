// A program that starts as one instance of an application, for the tests that need two real processes.
//   single_instance_helper <appId> <port|default> serve        stays the running instance until told to close
//   single_instance_helper <appId> <port|default> serve-activating  the same, every message showing the window
//   single_instance_helper <appId> <port|default> send <text>  sends one message to the running instance
//   single_instance_helper <appId> <port|default> open <file>  hands itself a request to open a file
// It reports on standard output, one line per event.
#include "QtSingleApplication.h"

#include <QFileOpenEvent>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void report(const QString& line)
{
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const QString appId = QString::fromLocal8Bit(argv[1]);
    const quint16 port = std::strcmp(argv[2], "default") == 0 ? QtLocalPeer::defaultPort : quint16(std::atoi(argv[2]));
    const QString mode = QString::fromLocal8Bit(argv[3]);
    const QString message = argc > 4 ? QString::fromUtf8(argv[4]) : QString();

    QtSingleApplication app(appId, argc, argv, port);

    if (mode == QLatin1String("send")) {
        const bool running = app.isRunning();
        const bool sent = app.sendMessage(message, 5000);
        report(QStringLiteral("running=%1 sent=%2").arg(int(running)).arg(int(sent)));
        return 0;
    }

    if (mode == QLatin1String("open")) {
        QObject::connect(&app, &QtSingleApplication::fileOpenRequest,
            [](const QString& file) { report(QStringLiteral("file-open:") + file); });
        QFileOpenEvent request(message);
        const bool consumed = QCoreApplication::sendEvent(&app, &request);
        report(QStringLiteral("consumed=%1").arg(int(consumed)));
        return 0;
    }

    QWindow window;
    app.setActivationWindow(&window, mode == QLatin1String("serve-activating"));
    QObject::connect(&window, &QWindow::visibleChanged,
        [](bool visible) { report(QStringLiteral("visible=%1").arg(int(visible))); });
    QObject::connect(&app, &QtSingleApplication::messageReceived,
        [](const QString& text, QObject*) { report(QStringLiteral("message:") + text); });
    report(QStringLiteral("ready running=%1").arg(int(app.isRunning())));
    const int status = app.exec();
    report(QStringLiteral("quit"));
    return status;
}
