#include "QtLocalPeer.h"

#include "Clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace std::chrono_literals;

namespace {

// Waits are given in clock time; Qt's waits and timers take real milliseconds (-1: no limit).
int realMs(std::chrono::milliseconds clockTime)
{
    if (clockTime < 0ms)
        return -1;
    if (clockTime == 0ms)
        return 0;
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(Talvo::Clock::toReal(clockTime));
    return int(std::max<std::chrono::milliseconds::rep>(1, real.count()));
}

// How long the receiver waits for more bytes of a message before it gives up on it.
constexpr auto headerWait = 1000ms;
constexpr auto bodyWait = 2000ms;
constexpr int ackSize = 3;
const QByteArray ack = QByteArrayLiteral("ack");

// Reads one message from a connection as its bytes arrive, so that a slow or silent peer never holds up
// the event loop. A header that does not arrive in time drops the connection; a body that stops arriving
// is delivered with the bytes received so far.
class IncomingMessage : public QObject {
public:
    IncomingMessage(QTcpSocket* socket, std::function<void(const QString&)> deliver)
        : QObject(socket)
        , m_socket(socket)
        , m_deliver(std::move(deliver))
    {
        m_idle.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, this, &IncomingMessage::onIdle);
        connect(socket, &QTcpSocket::readyRead, this, &IncomingMessage::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, &IncomingMessage::onDisconnected);
        connect(socket, &QTcpSocket::errorOccurred, this, &IncomingMessage::onError);
        m_idle.start(realMs(headerWait));
        onReadyRead();
    }

private:
    enum class State { Header, Body, Done };

    void onReadyRead()
    {
        if (m_state == State::Header) {
            if (m_socket->bytesAvailable() < 4)
                return restartWait(headerWait);
            char header[4];
            m_socket->read(header, sizeof header);
            m_expected = qFromBigEndian<quint32>(header);
            if (m_expected > QtLocalPeer::maxMessageSize) {
                qWarning("QtLocalPeer: Message refused: %u bytes announced, at most %u accepted", m_expected,
                    QtLocalPeer::maxMessageSize);
                return drop();
            }
            m_body.reserve(int(m_expected));
            m_state = State::Body;
        }
        if (m_state == State::Body) {
            m_body += m_socket->read(qint64(m_expected) - m_body.size());
            if (quint32(m_body.size()) == m_expected)
                return finish();
            restartWait(bodyWait);
        }
    }

    void onIdle()
    {
        if (m_state == State::Header)
            drop();
        else if (m_state == State::Body)
            finish();
    }

    void onDisconnected()
    {
        if (m_state == State::Header)
            drop();
        else if (m_state == State::Body)
            finish();
        m_socket->deleteLater();
    }

    void onError(QAbstractSocket::SocketError error)
    {
        if (error == QAbstractSocket::RemoteHostClosedError || m_state == State::Done)
            return;
        qWarning("QtLocalPeer: Message reception failed %s", qUtf8Printable(m_socket->errorString()));
        m_state = State::Done;
        m_idle.stop();
        m_socket->deleteLater();
    }

    void restartWait(std::chrono::milliseconds wait) { m_idle.start(realMs(wait)); }

    void drop()
    {
        m_state = State::Done;
        m_idle.stop();
        m_socket->abort();
        m_socket->deleteLater();
    }

    void finish()
    {
        m_state = State::Done;
        m_idle.stop();
        disconnect(m_socket, &QTcpSocket::readyRead, this, &IncomingMessage::onReadyRead);
        // The answer leaves before the message is acted on: a close command ends the program at once.
        if (m_socket->state() == QAbstractSocket::ConnectedState) {
            m_socket->write(ack);
            m_socket->flush();
        }
        // One message per connection: nothing more is read or buffered, and the connection closes once
        // the answer has left, so a peer can neither fill the memory nor keep the descriptor.
        m_socket->setReadBufferSize(1);
        m_socket->disconnectFromHost();
        m_deliver(QString::fromUtf8(m_body));
    }

    QTcpSocket* m_socket;
    std::function<void(const QString&)> m_deliver;
    QTimer m_idle;
    State m_state = State::Header;
    quint32 m_expected = 0;
    QByteArray m_body;
};

} // namespace

QtLocalPeer::QtLocalPeer(QObject* parent, const QString& appId, quint16 port)
    : QObject(parent)
    , m_id(appId.isEmpty() ? QCoreApplication::applicationFilePath() : appId)
    , m_socketName(appSessionId(m_id))
    , m_server(new QTcpServer(this))
    , m_port(port)
{
    m_lockFile.setFileName(QStringLiteral("%1/%2-lockfile").arg(QDir(QDir::tempPath()).absolutePath(), m_socketName));
}

QString QtLocalPeer::appSessionId(const QString& appId)
{
    const QByteArray bytes = appId.toUtf8();
    const quint16 crc = qChecksum(bytes.constData(), uint(bytes.size()));
    return QStringLiteral("qtsingleapplication-qv-") + QString::number(crc, 16);
}

bool QtLocalPeer::isClient()
{
    if (m_lockFile.isLocked())
        return false;
    m_lockFile.open(QIODevice::ReadWrite);
    if (!m_lockFile.lock(QtLockedFile::ExclusiveLock, false)) {
        m_lockFile.close();
        return true;
    }
    const bool listening = m_server->listen(QHostAddress::LocalHost, m_port);
    if (!listening)
        qWarning("QtSingleCoreApplication: listen on local socket failed, %s", qUtf8Printable(m_server->errorString()));
    connect(m_server, &QTcpServer::newConnection, this, &QtLocalPeer::receiveConnection, Qt::UniqueConnection);
    return !listening;
}

bool QtLocalPeer::sendMessage(const QString& message, int timeout, bool block)
{
    if (!isClient())
        return false;

    QTcpSocket socket;
    bool connected = false;
    for (int attempt = 0; attempt < 2 && !connected; ++attempt) {
        if (attempt > 0) {
            socket.abort();
            Talvo::Clock::sleepFor(250ms);
        }
        socket.connectToHost(QHostAddress::LocalHost, m_port, QIODevice::ReadWrite);
        connected = socket.waitForConnected(realMs(std::chrono::milliseconds(timeout / 2)));
    }
    if (!connected)
        return false;

    const QByteArray body = message.toUtf8();
    QByteArray packet(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), packet.data());
    packet += body;
    socket.write(packet);
    bool ok = socket.waitForBytesWritten(realMs(std::chrono::milliseconds(timeout)));

    // The answer may come in pieces; all three bytes are awaited within the one time-out.
    QByteArray answer;
    if (ok) {
        const auto deadline = Talvo::Clock::steadyNow() + std::chrono::milliseconds(timeout);
        while (answer.size() < ackSize) {
            answer += socket.read(ackSize - answer.size());
            if (answer.size() == ackSize)
                break;
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Talvo::Clock::steadyNow());
            if (left <= 0ms || !socket.waitForReadyRead(realMs(left)))
                break;
        }
    }
    if (block)
        socket.waitForDisconnected(-1);
    return ok && answer == ack;
}

QString QtLocalPeer::lockFileName() const
{
    return m_lockFile.fileName();
}

void QtLocalPeer::receiveConnection()
{
    QTcpSocket* socket = m_server->nextPendingConnection();
    if (!socket)
        return;
    new IncomingMessage(socket, [this, socket](const QString& message) { emit messageReceived(message, socket); });
}
