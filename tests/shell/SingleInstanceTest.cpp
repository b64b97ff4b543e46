/*
 * Tests the single-instance machinery: how an application identifier becomes a session key and
 * lock file, how the locked file behaves, and how the running instance reads messages sent to it.
 * Those messages are a four-byte big-endian length followed by that many UTF-8 bytes, answered
 * with "ack". In-process tests put a QtLocalPeer on a free port and talk to it through QTcpSocket
 * or raw POSIX sockets on threads of their own. Process tests start the helper program through
 * HelperProcess and match the lines it prints. Every test takes a fresh identifier and a fresh
 * port, so no two tests share a lock file or a listener.
 */
#include "Clock.h"
#include "QtLocalPeer.h"
#include "QtLockedFile.h"
#include "TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QUuid>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

QString uniqueAppId()
{
    // A new UUID on each call keeps each test's lock file and session apart from any other run,
    // including a crashed one.
    return QStringLiteral("Quenlow test ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Writes the count most significant byte first, so 4096 becomes 00 00 10 00.
QByteArray header(quint32 count)
{
    QByteArray bytes(4, '\0');
    bytes[0] = char(count >> 24);
    bytes[1] = char(count >> 16);
    bytes[2] = char(count >> 8);
    bytes[3] = char(count);
    return bytes;
}

// A peer that talks to the running instance byte by byte, from a thread of its own, the way a slow or
// hostile local process would.
class DribblingPeer {
public:
    // The thread starts inside the constructor; m_thread is declared after the atomics, so they
    // are already initialised when run() first reads them.
    DribblingPeer(quint16 port, QByteArray bytes, std::chrono::milliseconds gap)
        : m_thread([this, port, bytes, gap] { run(port, bytes, gap); })
    {
    }
    // Releasing first lets run() push the rest at once instead of dribbling. The join then waits
    // for the three-byte answer or for the connection to close.
    ~DribblingPeer()
    {
        release();
        m_thread.join();
    }
    // Becomes true only after the answer has been read or the connection has failed, so false
    // means the instance has not yet answered this peer.
    bool done() const { return m_done; }
    int sent() const { return m_sent; }
    // From now on the rest of the message goes at once.
    void release() { m_released = true; }

private:
    // Sends one byte per gap until released, then everything left in one send. If connect fails it
    // just marks itself done.
    void run(quint16 port, const QByteArray& bytes, std::chrono::milliseconds gap)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            while (m_sent < bytes.size()) {
                // With 212 bytes and 6 already sent, a release makes n equal 206.
                const int n = m_released ? bytes.size() - m_sent : 1;
                const ssize_t written = ::send(fd, bytes.constData() + m_sent, size_t(n), MSG_NOSIGNAL);
                // A refused or closed connection ends the loop early; m_sent keeps what got
                // through.
                if (written <= 0)
                    break;
                m_sent += int(written);
                if (!m_released)
                    Talvo::Clock::sleepFor(gap);
            }
            // Only the arrival of the reply, or the connection's end, matters here; its content is
            // not checked.
            char answer[3];
            ::recv(fd, answer, sizeof answer, MSG_WAITALL);
        }
        m_done = true;
        ::close(fd);
    }

    // Atomic because the test thread reads these while run() writes them.
    std::atomic<bool> m_done { false };
    std::atomic<bool> m_released { false };
    std::atomic<int> m_sent { 0 };
    // Must stay the last member: it is started in the initialiser list and uses the fields above.
    std::thread m_thread;
};

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void sessionIdAndLockFile_data();
    void sessionIdAndLockFile();
    void lockedFile();
    void portTakenBySomethingElse();

    // The receiving side, in this process, against raw connections.
    void receiverReadsTheWireFormat_data();
    void receiverReadsTheWireFormat();
    void oversizedMessagesAreRefused_data();
    void oversizedMessagesAreRefused();
    void silentPeersAreDropped();
    void bodyThatStopsIsDeliveredAsReceived();
    void connectionEndsAfterItsOneMessage();

    // Two real processes.
    void secondStartSeesTheFirstAndActivatesIt();
    void commandsOfTheRunningInstance_data();
    void commandsOfTheRunningInstance();
    void nothingRunningNothingSent();
    void fileOpenRequests();
    void staleLockFileIsTakenOver();
    void dribblingPeerDoesNotHoldUpTheRunningInstance();
};

// The expected keys end in the checksum written as lowercase hex without padding, so keys differ
// in length.
void SingleInstanceTest::sessionIdAndLockFile_data()
{
    QTest::addColumn<QString>("appId");
    QTest::addColumn<QString>("key");

    // CRC-16 of ISO 3309 (the X.25 frame check): its check value for "123456789" is 0x906E.
    QTest::newRow("check string") << "123456789"
                                  << "qtsingleapplication-qv-906e";
    // A short checksum stays short, with no zeros added in front.
    QTest::newRow("no leading zeros") << "Quenlow-100"
                                      << "qtsingleapplication-qv-eb";
    // The checksum is taken over the identifier's UTF-8 bytes, not its UTF-16 code units.
    QTest::newRow("UTF-8 bytes") << "Grüße"
                                 << "qtsingleapplication-qv-aaea";
}

void SingleInstanceTest::sessionIdAndLockFile()
{
    QFETCH(QString, appId);
    QFETCH(QString, key);
    QCOMPARE(QtLocalPeer::appSessionId(appId), key);
    QtLocalPeer peer(nullptr, appId);
    // The lock file sits in the temporary directory, named by the session key plus "-lockfile".
    QCOMPARE(peer.lockFileName(), QDir(QDir::tempPath()).absolutePath() + QLatin1Char('/') + key + "-lockfile");
    // Without an identifier the program's own path stands in.
    QCOMPARE(
        QtLocalPeer().lockFileName(), QtLocalPeer(nullptr, QCoreApplication::applicationFilePath()).lockFileName());
}

// A listener squatting on the port makes the peer's own listen fail. The warning is registered
// after construction, so the failed listen comes no earlier than isClient().
void SingleInstanceTest::portTakenBySomethingElse()
{
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
    QtLocalPeer peer(nullptr, uniqueAppId(), squatter.serverPort());
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^QtSingleCoreApplication: listen on local socket failed, ")));
    // The failed listen makes this first call report a client even though the lock was taken.
    QVERIFY(peer.isClient());
    // It keeps the lock, so from now on it counts as the running instance, one that hears nothing.
    QVERIFY(QFile::exists(peer.lockFileName()));
    QVERIFY(!peer.isClient());
}

// Walks one file through every lock state, then checks that destroying a locked file removes it.
void SingleInstanceTest::lockedFile()
{
    const QString path = freshDir(QStringLiteral("locks")) + QStringLiteral("/plain-lockfile");
    {
        QtLockedFile file(path);
        QCOMPARE(file.lockMode(), QtLockedFile::Unlocked);
        // Locking or unlocking before open() fails and warns.
        QTest::ignoreMessage(QtWarningMsg, "QtLockedFile::lock(): file is not opened");
        QVERIFY(!file.lock(QtLockedFile::ExclusiveLock, false));
        QTest::ignoreMessage(QtWarningMsg, "QtLockedFile::unlock(): file is not opened");
        QVERIFY(!file.unlock());

        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.unlock()); // nothing held: nothing to do, the file stays
        QVERIFY(QFile::exists(path));
        // Taking the lock it already holds succeeds, and switching exclusive to shared changes the
        // mode in place.
        QVERIFY(file.lock(QtLockedFile::ExclusiveLock, false));
        QVERIFY(file.isLocked());
        QVERIFY(file.lock(QtLockedFile::ExclusiveLock, false));
        QVERIFY(file.lock(QtLockedFile::SharedLock, false));
        QCOMPARE(file.lockMode(), QtLockedFile::SharedLock);
        // Locking with Unlocked acts as unlock, which is why the file is gone afterwards.
        QVERIFY(file.lock(QtLockedFile::Unlocked, false));
        QVERIFY(!file.isLocked());
        QVERIFY(!QFile::exists(path)); // whoever gives the lock up removes the file
    }
    {
        // Held by unique_ptr so the destructor runs at a chosen point while the lock is held.
        auto file = std::make_unique<QtLockedFile>(path);
        QVERIFY(file->open(QIODevice::ReadWrite));
        QVERIFY(file->lock(QtLockedFile::ExclusiveLock, true));
        QVERIFY(QFile::exists(path));
        file.reset();
        QVERIFY(!QFile::exists(path));
    }
}

// Each row is written piece by piece; the message must come out the same however the bytes are
// split.
void SingleInstanceTest::receiverReadsTheWireFormat_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QString>("message");

    QTest::newRow("one piece") << QList<QByteArray> { QByteArray("\x00\x00\x00\x13"
                                                                 "ActivateInstanceCmd",
        23) } << "ActivateInstanceCmd";
    // The header itself is split, so the receiver must keep the first two bytes until the rest
    // arrives.
    QTest::newRow("header and body in pieces") << QList<QByteArray> { QByteArray("\x00\x00", 2),
        QByteArray("\x00\x10"
                   "Close",
            7),
        "InstanceCmd" } << "CloseInstanceCmd";
    QTest::newRow("UTF-8: the count is in bytes")
        << QList<QByteArray> { QByteArray("\x00\x00\x00\x0e", 4) + QString::fromUtf8("Grüße 日本").toUtf8() }
        << QString::fromUtf8("Grüße 日本");
    QTest::newRow("empty message") << QList<QByteArray> { QByteArray(4, '\0') } << "";
    // The largest body accepted; the oversize rows start one byte above it.
    QTest::newRow("as large as allowed") << QList<QByteArray> { header(4096), QByteArray(4096, 'a') }
                                         << QString(4096, QLatin1Char('a'));
}

void SingleInstanceTest::receiverReadsTheWireFormat()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QString, message);

    // A fresh port per row keeps a slow close from the previous row out of the way.
    const quint16 port = freePort();
    QtLocalPeer peer(nullptr, uniqueAppId(), port);
    QVERIFY(!peer.isClient());
    QVERIFY(QFile::exists(peer.lockFileName()));
    QVERIFY(!peer.isClient()); // the holder stays the running instance
    QSignalSpy received(&peer, &QtLocalPeer::messageReceived);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(5000));
    for (const QByteArray& piece : pieces) {
        client.write(piece);
        client.flush();
        // The pause gives the receiver separate reads, so it really reassembles the pieces.
        QTest::qWait(30);
    }
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), message);
    // The "ack" reply comes only after the whole message has been delivered.
    QTRY_COMPARE(client.bytesAvailable(), qint64(3));
    QCOMPARE(client.readAll(), QByteArray("ack"));
}

void SingleInstanceTest::oversizedMessagesAreRefused_data()
{
    // The announced length alone decides refusal; the 64 bytes sent after it are never read as a
    // body.
    QTest::addColumn<quint32>("announced");
    QTest::newRow("one byte over") << quint32(4097);
    QTest::newRow("2 GiB") << quint32(0x80000000u);
    QTest::newRow("4 GiB - 1") << quint32(0xFFFFFFFFu);
}

void SingleInstanceTest::oversizedMessagesAreRefused()
{
    QFETCH(quint32, announced);

    const quint16 port = freePort();
    QtLocalPeer peer(nullptr, uniqueAppId(), port);
    QVERIFY(!peer.isClient());
    QSignalSpy received(&peer, &QtLocalPeer::messageReceived);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^QtLocalPeer: Message refused")));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(5000));
    client.write(header(announced) + QByteArray(64, 'x'));
    // Refusal closes the connection without an answer and without emitting messageReceived.
    QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(client.readAll(), QByteArray());
    QCOMPARE(received.count(), 0);

    // The instance goes on answering.
    QTcpSocket next;
    next.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(next.waitForConnected(5000));
    next.write(header(4) + "ping");
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("ping"));
}

void SingleInstanceTest::silentPeersAreDropped()
{
    Talvo::ScopedClockFactor fast(10.0); // the 1-second wait for a header lasts 100 ms
    const quint16 port = freePort();
    QtLocalPeer peer(nullptr, uniqueAppId(), port);
    QVERIFY(!peer.isClient());
    QSignalSpy received(&peer, &QtLocalPeer::messageReceived);

    QTcpSocket silent;
    QTcpSocket halfHeader;
    // One client never writes, the other sends half a header; both must be dropped by the header
    // wait.
    for (QTcpSocket* client : { &silent, &halfHeader }) {
        client->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(client->waitForConnected(5000));
    }
    halfHeader.write(QByteArray(2, '\0'));
    QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QAbstractSocket::UnconnectedState, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(halfHeader.state(), QAbstractSocket::UnconnectedState, 3000);
    QCOMPARE(received.count(), 0);
}

// Announces ten bytes but sends four; once the shortened body wait ends, the four are delivered
// with an ack.
void SingleInstanceTest::bodyThatStopsIsDeliveredAsReceived()
{
    Talvo::ScopedClockFactor fast(20.0); // the 2-second wait for more of a body lasts 100 ms
    const quint16 port = freePort();
    QtLocalPeer peer(nullptr, uniqueAppId(), port);
    QVERIFY(!peer.isClient());
    QSignalSpy received(&peer, &QtLocalPeer::messageReceived);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(5000));
    client.write(header(10) + "ping");
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 3000);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("ping"));
    QTRY_COMPARE(client.bytesAvailable(), qint64(3));
    QCOMPARE(client.readAll(), QByteArray("ack"));
}

// Checks that after its one message the instance closes the connection, and stops reading, instead
// of draining whatever the client keeps sending.
void SingleInstanceTest::connectionEndsAfterItsOneMessage()
{
    const quint16 port = freePort();
    QtLocalPeer peer(nullptr, uniqueAppId(), port);
    QVERIFY(!peer.isClient());
    QSignalSpy received(&peer, &QtLocalPeer::messageReceived);

    // A peer that, once answered, first stays idle, then streams on.
    constexpr std::size_t chunk = 1 << 20;
    // 64 MiB in 1 MiB chunks: far more than socket buffers can absorb once the other side stops
    // reading.
    constexpr std::size_t streamLimit = 64 * chunk;
    std::atomic<bool> done { false };
    QByteArray answer(3, '\0');
    bool closedWhileIdle = false;
    std::size_t streamed = 0;
    // Plain sockets on a thread, because the peer is served by this thread's event loop and must
    // keep running meanwhile.
    std::thread hostile([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Five-second timeouts keep a recv or send from blocking forever if the instance neither
        // closes nor reads.
        const timeval wait { 5, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        const QByteArray message = header(4) + "ping";
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::send(fd, message.constData(), std::size_t(message.size()), MSG_NOSIGNAL) == message.size()
            && ::recv(fd, answer.data(), 3, MSG_WAITALL) == 3) {
            char more = 0;
            // recv returns 0 only on an orderly close; a timeout returns -1, which counts as left
            // open.
            closedWhileIdle = ::recv(fd, &more, 1, 0) == 0;
            const std::vector<char> bytes(chunk, 'x');
            while (streamed < streamLimit) {
                // MSG_NOSIGNAL turns a write to a closed socket into an error return instead of
                // SIGPIPE, which ends the loop.
                const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                streamed += std::size_t(n);
            }
        }
        ::close(fd);
        done = true;
    });
    // QTRY keeps the event loop spinning so the peer can answer; joining right away would block it
    // until the socket timeouts ran out.
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    // After the join the thread's writes to answer, closedWhileIdle and streamed are visible here.
    hostile.join();
    QCOMPARE(answer, QByteArray("ack"));
    QCOMPARE(received.count(), 1);
    QVERIFY2(closedWhileIdle, "the answered connection was left open");
    // What the kernel's socket buffers take before the refusal shows, far from the whole stream.
    QVERIFY2(streamed < streamLimit / 4, qPrintable(QString::number(streamed)));
}

void SingleInstanceTest::secondStartSeesTheFirstAndActivatesIt()
{
    const QString appId = uniqueAppId();
    const QString port = QString::number(freePort());
    // Both processes get the same identifier and port, so the second finds the first's lock and
    // listener.
    HelperProcess first(appId, port, { QStringLiteral("serve") });
    QCOMPARE(first.waitForLine(QStringLiteral("ready")), QStringLiteral("ready running=0"));
    QVERIFY(QFile::exists(QtLocalPeer(nullptr, appId).lockFileName()));

    HelperProcess second(appId, port, { QStringLiteral("send"), QStringLiteral("ActivateInstanceCmd") });
    // The second start sees a running instance and its message is accepted.
    QCOMPARE(second.waitForLine(QStringLiteral("running")), QStringLiteral("running=1 sent=1"));
    QVERIFY(second.waitForFinished());
    QCOMPARE(second.exitCode(), 0);

    QCOMPARE(first.waitForLine(QStringLiteral("message:")), QStringLiteral("message:ActivateInstanceCmd"));
    // The activate command makes the first process show its window.
    QCOMPARE(first.waitForLine(QStringLiteral("visible")), QStringLiteral("visible=1"));
}

void SingleInstanceTest::commandsOfTheRunningInstance_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("activates");

    // In plain serve mode only the exact command activates; a change of letter case does not.
    QTest::newRow("activate") << "serve"
                              << "ActivateInstanceCmd" << true;
    QTest::newRow("activate in other letters") << "serve"
                                               << "activateinstancecmd" << false;
    QTest::newRow("any other text") << "serve"
                                    << "Hello" << false;
    QTest::newRow("empty") << "serve"
                           << "" << false;
    // In the activating mode every message shows the window.
    QTest::newRow("any text, activating on every message") << "serve-activating"
                                                           << "Hello" << true;
}

void SingleInstanceTest::commandsOfTheRunningInstance()
{
    QFETCH(QString, mode);
    QFETCH(QString, text);
    QFETCH(bool, activates);

    const QString appId = uniqueAppId();
    const QString port = QString::number(freePort());
    HelperProcess first(appId, port, { mode });
    QCOMPARE(first.waitForLine(QStringLiteral("ready")), QStringLiteral("ready running=0"));

    // Each send is a separate process; the close command comes only after the first message was
    // accepted.
    HelperProcess message(appId, port, { QStringLiteral("send"), text });
    QCOMPARE(message.waitForLine(QStringLiteral("running")), QStringLiteral("running=1 sent=1"));
    HelperProcess close(appId, port, { QStringLiteral("send"), QStringLiteral("CloseInstanceCmd") });
    QCOMPARE(close.waitForLine(QStringLiteral("running")), QStringLiteral("running=1 sent=1"));

    // The close command ends the running instance's event loop; it gives its lock file up.
    QCOMPARE(first.waitForLine(QStringLiteral("quit")), QStringLiteral("quit"));
    QVERIFY(first.waitForFinished());
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    // A normal exit gives the lock up and removes the file.
    QVERIFY(!QFile::exists(QtLocalPeer(nullptr, appId).lockFileName()));

    const QStringList lines = first.lines();
    // Both messages arrive, in the order they were sent, and nothing else is reported as a
    // message.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^message:"))),
        (QStringList { QStringLiteral("message:") + text, QStringLiteral("message:CloseInstanceCmd") }));
    QCOMPARE(lines.contains(QStringLiteral("visible=1")), activates);
}

// With no instance running, the sender takes the lock itself and has nobody to send to.
void SingleInstanceTest::nothingRunningNothingSent()
{
    const QString appId = uniqueAppId();
    HelperProcess alone(
        appId, QString::number(freePort()), { QStringLiteral("send"), QStringLiteral("ActivateInstanceCmd") });
    // It took the lock itself, so there is nobody to send to.
    QCOMPARE(alone.waitForLine(QStringLiteral("running")), QStringLiteral("running=0 sent=0"));
    QVERIFY(alone.waitForFinished());
    // The lone sender also removes its lock file on exit.
    QVERIFY(!QFile::exists(QtLocalPeer(nullptr, appId).lockFileName()));
}

void SingleInstanceTest::fileOpenRequests()
{
    // The path, space included, must come back unchanged through the fileOpenRequest signal.
    HelperProcess app(uniqueAppId(), QString::number(freePort()),
        { QStringLiteral("open"), QStringLiteral("/Users/me/Downloads/package file.rcc") });
    QCOMPARE(app.waitForLine(QStringLiteral("file-open:")),
        QStringLiteral("file-open:/Users/me/Downloads/package file.rcc"));
    // The application reports the event as handled.
    QCOMPARE(app.waitForLine(QStringLiteral("consumed")), QStringLiteral("consumed=1"));
}

void SingleInstanceTest::staleLockFileIsTakenOver()
{
    const QString appId = uniqueAppId();
    const QString lockFile = QtLocalPeer(nullptr, appId).lockFileName();
    {
        HelperProcess crashed(appId, QString::number(freePort()), { QStringLiteral("serve") });
        QCOMPARE(crashed.waitForLine(QStringLiteral("ready")), QStringLiteral("ready running=0"));
        // kill() ends the process without cleanup, so the lock file stays behind.
        crashed.kill();
        QCOMPARE(crashed.exitStatus(), QProcess::CrashExit);
    }
    QVERIFY(QFile::exists(lockFile)); // left behind, but no longer locked

    // A new port for the next instance; the lock file alone must not make it count as a client.
    const QString port = QString::number(freePort());
    HelperProcess next(appId, port, { QStringLiteral("serve") });
    QCOMPARE(next.waitForLine(QStringLiteral("ready")), QStringLiteral("ready running=0"));
    HelperProcess close(appId, port, { QStringLiteral("send"), QStringLiteral("CloseInstanceCmd") });
    QCOMPARE(close.waitForLine(QStringLiteral("running")), QStringLiteral("running=1 sent=1"));
    QCOMPARE(next.waitForLine(QStringLiteral("quit")), QStringLiteral("quit"));
}

void SingleInstanceTest::dribblingPeerDoesNotHoldUpTheRunningInstance()
{
    const QString appId = uniqueAppId();
    const quint16 port = freePort();
    HelperProcess first(appId, QString::number(port), { QStringLiteral("serve") });
    QCOMPARE(first.waitForLine(QStringLiteral("ready")), QStringLiteral("ready running=0"));

    // One byte every 250 ms, until the other message has been answered: the slow one is still arriving
    // then, however long the second program took to start (its 4 + 208 bytes would take 53 seconds).
    const QByteArray slow = QByteArray("slow peer, slow!").repeated(13);
    // The header announces the slow body's real length, so the message is complete only once every
    // byte is sent.
    DribblingPeer dribbler(port, header(quint32(slow.size())) + slow, 250ms);
    // Waits until the header and two body bytes are out, so the slow connection is already
    // mid-body when the second program starts.
    while (dribbler.sent() < 6)
        Talvo::Clock::sleepFor(20ms);

    HelperProcess second(appId, QString::number(port), { QStringLiteral("send"), QStringLiteral("ping") });
    QCOMPARE(second.waitForLine(QStringLiteral("running")), QStringLiteral("running=1 sent=1"));
    // The slow peer is still unanswered while ping has been answered: one connection does not
    // block the others.
    QVERIFY2(!dribbler.done(), "the other message was answered only after the slow one");
    // Released, the slow message arrives whole and is delivered after ping.
    dribbler.release();

    QCOMPARE(first.waitForLine(QStringLiteral("message:")), QStringLiteral("message:ping"));
    QCOMPARE(first.waitForLine(QStringLiteral("message:")), QStringLiteral("message:") + slow);
}

// Each call allocates a new test object with no parent.
QObject* makeSingleInstanceTest()
{
    return new SingleInstanceTest;
}

#include "SingleInstanceTest.moc"
