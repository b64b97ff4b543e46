// The windowed program run as real processes: a second start hands over to the first and ends cleanly, and
// a start page that cannot be created ends the program instead of leaving it running without a window.

#include "QtLocalPeer.h"
#include "QtTestSupport.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLibraryInfo>
#include <QProcess>
#include <QTcpSocket>

#include <chrono>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The program's environment: a home and a temporary folder of the test's own (the instance lock file goes
// there), and usage uploads sent to a closed port on this machine instead of the service.
QProcessEnvironment programEnvironment(const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    for (const char* proxy : { "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
        environment.insert(QString::fromLatin1(proxy), QStringLiteral("http://127.0.0.1:9"));
    environment.remove(QStringLiteral("no_proxy"));
    environment.remove(QStringLiteral("NO_PROXY"));
    return environment;
}

QString freshHome(const QString& name)
{
    const QString home = freshDir(name);
    QDir(home).mkpath(QStringLiteral("tmp"));
    return home;
}

QString programLog(const QString& home)
{
    QString text;
    QDirIterator logs(home + QStringLiteral("/Library/Application Support/Dravik/Log"), { "Harlowen*.log" });
    while (logs.hasNext())
        text += QString::fromUtf8(readAll(logs.next()));
    return text;
}

bool portTaken()
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, QtLocalPeer::defaultPort);
    const bool connected = probe.waitForConnected(200);
    probe.abort();
    return connected;
}

// The inode of the socket listening on the program's instance port, from the kernel's table; empty when none.
QByteArray listenerInode()
{
    const QString port = QStringLiteral(":%1").arg(QtLocalPeer::defaultPort, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& line : readAll(QStringLiteral("/proc/net/tcp")).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 9 && fields[1].endsWith(port.toLatin1()) && fields[3] == "0A")
            return fields[9];
    }
    return QByteArray();
}

// Whether the process holds the socket that listens on the program's instance port.
bool listensOnThePort(qint64 pid)
{
    const QByteArray inode = listenerInode();
    if (inode.isEmpty())
        return false;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds + QLatin1Char('/') + fd)
                .endsWith(QStringLiteral("socket:[%1]").arg(QString::fromLatin1(inode))))
            return true;
    }
    return false;
}

// Waits until the given process listens on the program's instance port.
bool listening(const QProcess& process, std::chrono::seconds limit)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < std::chrono::milliseconds(limit).count()) {
        if (process.state() != QProcess::Running)
            return false;
        if (listensOnThePort(process.processId()))
            return true;
        QTest::qWait(100);
    }
    return false;
}

// A program that is still running when a test ends is ended with it.
struct ProgramProcess : QProcess {
    ~ProgramProcess() override
    {
        if (state() != NotRunning) {
            kill();
            waitForFinished(5000);
        }
    }
};

} // namespace

class ProgramProcessTest : public QObject {
    Q_OBJECT

private slots:
    void secondStartActivatesTheFirstAndEnds();
    void startPageThatCannotBeCreated();
};

// The second process ends at once with status 0 after its activation message, with the update controller's
// device watch (and its enumeration of DFU devices) still starting; the first shows the message and ends
// normally when told to close.
void ProgramProcessTest::secondStartActivatesTheFirstAndEnds()
{
    // The port is the program's own on the whole machine: a program started elsewhere may hold it.
    QTRY_VERIFY_WITH_TIMEOUT(!portTaken(), 60000);
    const QString home = freshHome(QStringLiteral("home"));
    ProgramProcess first;
    first.setProcessEnvironment(programEnvironment(home));
    first.setWorkingDirectory(home);
    first.start(QStringLiteral(QUENLOW_PROGRAM), QStringList());
    QVERIFY(first.waitForStarted());
    QVERIFY2(listening(first, std::chrono::seconds(60)), "the first instance never listened on the port");

    for (int i = 0; i < 3; ++i) {
        ProgramProcess second;
        second.setProcessEnvironment(programEnvironment(home));
        second.setWorkingDirectory(home);
        second.start(QStringLiteral(QUENLOW_PROGRAM), QStringList());
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.exitCode() == 0, second.readAllStandardError().right(4000).constData());
    }
    QByteArray firstOutput;
    QTRY_VERIFY_WITH_TIMEOUT(
        (firstOutput += first.readAllStandardError()).count("\"ActivateInstanceCmd\"") == 3, 60000);
    QCOMPARE(first.state(), QProcess::Running);

    QProcess close;
    close.setProcessEnvironment(programEnvironment(home));
    close.start(QStringLiteral(SINGLE_INSTANCE_HELPER), { "Quenlow", "default", "send", "CloseInstanceCmd" });
    QVERIFY(close.waitForFinished(30000));
    QCOMPARE(close.readAllStandardOutput().trimmed(), QByteArray("running=1 sent=1"));
    QVERIFY(first.waitForFinished(60000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QVERIFY2(first.exitCode() == 0, (firstOutput + first.readAllStandardError()).right(4000).constData());
    QVERIFY(programLog(home).contains(QStringLiteral("Terminating ...")));
}

// Qt's QML modules are out of reach (the program's qt.conf points their folder at an empty one): the engine's
// errors reach the log and the program ends with status 1.
void ProgramProcessTest::startPageThatCannotBeCreated()
{
    const QString home = freshHome(QStringLiteral("home"));
    const QString folder = freshDir(QStringLiteral("program"));
    const QString program = folder + QStringLiteral("/Quenlow");
    QVERIFY(QFile::copy(QStringLiteral(QUENLOW_PROGRAM), program));
    QDir(folder).mkpath(QStringLiteral("no-qml"));
    {
        QFile conf(folder + QStringLiteral("/qt.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly | QIODevice::Text));
        conf.write(QStringLiteral("[Paths]\nPrefix=%1\nPlugins=%2\nQml2Imports=%3/no-qml\n")
                       .arg(QLibraryInfo::location(QLibraryInfo::PrefixPath),
                           QLibraryInfo::location(QLibraryInfo::PluginsPath), folder)
                       .toUtf8());
    }

    // A program that finds the port taken would take itself for a second instance and end with status 0.
    QTRY_VERIFY_WITH_TIMEOUT(!portTaken(), 60000);
    ProgramProcess process;
    process.setProcessEnvironment(programEnvironment(home));
    process.setWorkingDirectory(home);
    process.start(program, QStringList());
    QVERIFY2(process.waitForFinished(60000), "the program kept running without a window");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QString log = programLog(home);
    QVERIFY2(log.contains(QStringLiteral("[error] ")) && log.contains(QStringLiteral("is not installed")),
        qPrintable(log.right(4000)));
    QVERIFY(log.contains(QStringLiteral("Terminating ...")));
}

QTEST_GUILESS_MAIN(ProgramProcessTest)

#include "ProgramProcessTest.moc"
