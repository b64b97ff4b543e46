// The windowed program run as real processes: a second start hands over to the first and ends cleanly, and
// a start page that cannot be created ends the program instead of leaving it running without a window.

#include "QtLocalPeer.h"
#include "QtTestSupport.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>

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

// Whether the process holds the socket of that inode.
bool holdsSocket(qint64 pid, const QByteArray& inode)
{
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds + QLatin1Char('/') + fd)
                .endsWith(QStringLiteral("socket:[%1]").arg(QString::fromLatin1(inode))))
            return true;
    }
    return false;
}

// The process that listens on the program's instance port: its id, 0 when nothing listens there, -1 when a
// process this test cannot see does.
qint64 portHolder()
{
    const QByteArray inode = listenerInode();
    if (inode.isEmpty())
        return 0;
    bool isNumber = false;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const qint64 pid = entry.toLongLong(&isNumber);
        if (isNumber && holdsSocket(pid, inode))
            return pid;
    }
    return -1;
}

QString describeProcess(qint64 pid)
{
    if (pid < 0)
        return QStringLiteral("a process this test cannot see");
    QByteArray command = readAll(QStringLiteral("/proc/%1/cmdline").arg(pid));
    command.replace('\0', ' ');
    return QStringLiteral("process %1 (%2)").arg(pid).arg(QString::fromLocal8Bit(command.trimmed()));
}

// A program that is still running when a test ends is ended with it. Its error output is kept until it is
// ended, so that a program started again begins with nothing said.
struct ProgramProcess : QProcess {
    ~ProgramProcess() override { end(); }
    void end()
    {
        if (state() != NotRunning) {
            kill();
            waitForFinished(5000);
        }
        readAllStandardError();
        m_errors.clear();
    }
    const QByteArray& errors()
    {
        m_errors += readAllStandardError();
        return m_errors;
    }

private:
    QByteArray m_errors;
};

// The instance port is the program's own on the whole machine: another test program or a demonstration
// may hold it. Such a holder is not a fault of the program under test, so that is told apart from one.
enum class FirstStart { Listening, PortHeldElsewhere, NeverListened };

// Starts the program as the first instance, listening on the port. While another process holds the port the
// program cannot listen (it says so as it starts): it is ended, and started again once the port is free,
// for as long as `contended`. `holder` names the last process seen holding the port.
FirstStart startFirstInstance(ProgramProcess& first, const QString& home, std::chrono::seconds contended,
    QString& holder)
{
    QElapsedTimer waited;
    waited.start();
    const auto portFree = [&] {
        for (;;) {
            const qint64 pid = portHolder();
            if (pid == 0)
                return true;
            holder = describeProcess(pid);
            if (waited.elapsed() >= std::chrono::milliseconds(contended).count())
                return false;
            QTest::qWait(100);
        }
    };
    for (;;) {
        if (!portFree())
            return FirstStart::PortHeldElsewhere;
        first.setProcessEnvironment(programEnvironment(home));
        first.setWorkingDirectory(home);
        first.start(QStringLiteral(QUENLOW_PROGRAM), QStringList());
        if (!first.waitForStarted())
            return FirstStart::NeverListened;
        // Until it listens, says that it cannot, or ends; a program that does none of these within a minute
        // of its start has a fault of its own.
        QElapsedTimer started;
        started.start();
        for (;;) {
            const qint64 pid = portHolder();
            if (pid == first.processId())
                return FirstStart::Listening;
            if (first.errors().contains("listen on local socket failed")) {
                if (pid != 0)
                    holder = describeProcess(pid);
                break;
            }
            if (first.state() != QProcess::Running || started.elapsed() >= 60000)
                return FirstStart::NeverListened;
            QTest::qWait(100);
        }
        first.end();
    }
}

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
    const QString home = freshHome(QStringLiteral("home"));
    ProgramProcess first;
    QString holder;
    switch (startFirstInstance(first, home, std::chrono::seconds(120), holder)) {
    case FirstStart::Listening:
        break;
    case FirstStart::PortHeldElsewhere:
        QSKIP(qPrintable(QStringLiteral("another process on this machine held the program's instance port %1 for "
                                        "two minutes, so no first instance could listen: %2")
                             .arg(QtLocalPeer::defaultPort)
                             .arg(holder)));
    case FirstStart::NeverListened:
        QFAIL(qPrintable(QStringLiteral("the first instance never listened on the port (it %1):\n%2")
                             .arg(first.state() == QProcess::Running ? QStringLiteral("still runs")
                                                                     : QStringLiteral("ended"))
                             .arg(QString::fromLocal8Bit(first.errors().right(4000)))));
    }

    for (int i = 0; i < 3; ++i) {
        ProgramProcess second;
        second.setProcessEnvironment(programEnvironment(home));
        second.setWorkingDirectory(home);
        second.start(QStringLiteral(QUENLOW_PROGRAM), QStringList());
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.exitCode() == 0, second.readAllStandardError().right(4000).constData());
    }
    QTRY_VERIFY_WITH_TIMEOUT(first.errors().count("\"ActivateInstanceCmd\"") == 3, 60000);
    QCOMPARE(first.state(), QProcess::Running);

    QProcess close;
    close.setProcessEnvironment(programEnvironment(home));
    close.start(QStringLiteral(SINGLE_INSTANCE_HELPER), { "Quenlow", "default", "send", "CloseInstanceCmd" });
    QVERIFY(close.waitForFinished(30000));
    QCOMPARE(close.readAllStandardOutput().trimmed(), QByteArray("running=1 sent=1"));
    QVERIFY(first.waitForFinished(60000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QVERIFY2(first.exitCode() == 0, first.errors().right(4000).constData());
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

    // The instance port may be held elsewhere on the machine: the program holds its own instance lock (in its
    // temporary folder) and goes on as the first instance either way.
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
