/*
 * Keeps one running instance per identifier: the constructor has its peer take the lock and
 * listen, so a later instance finds the lock held and isRunning returns true. Each message the
 * peer receives is re-emitted as messageReceived and read by onCommandReceived as a command; with
 * an activation window set, any message also raises it. sendMessage passes m_block, so setBlock
 * must come first for the sender to wait until the running instance closes the connection.
 */
#include "QtSingleApplication.h"

#include <QDebug>
#include <QFileOpenEvent>

const QString QtSingleApplication::activateInstanceCommandStr = QStringLiteral("ActivateInstanceCmd");
const QString QtSingleApplication::closeInstanceCommandStr = QStringLiteral("CloseInstanceCmd");

QtSingleApplication::QtSingleApplication(const QString& appId, int& argc, char** argv, quint16 port)
    : QApplication(argc, argv)
    , m_peer(new QtLocalPeer(this, appId, port))
    , m_appId(appId)
{
    connect(m_peer, &QtLocalPeer::messageReceived, this, &QtSingleApplication::messageReceived);
    connect(m_peer, &QtLocalPeer::messageReceived, this, &QtSingleApplication::onCommandReceived);
    // The first instance holds the lock and listens from the moment its application object exists.
    m_peer->isClient();
}

// Repeats the lock test; in the instance that already holds the lock it returns false at once.
bool QtSingleApplication::isRunning()
{
    return m_peer->isClient();
}

bool QtSingleApplication::sendMessage(const QString& message, int timeout)
{
    return m_peer->sendMessage(message, timeout, m_block);
}

QString QtSingleApplication::applicationId() const
{
    return m_appId;
}

void QtSingleApplication::setBlock(bool value)
{
    m_block = value;
}

void QtSingleApplication::setActivationWindow(QWindow* window, bool activateOnMessage)
{
    m_activationWindow = window;
    // Qt::UniqueConnection keeps repeated calls from activating the window more than once per
    // message.
    if (activateOnMessage)
        connect(
            m_peer, &QtLocalPeer::messageReceived, this, &QtSingleApplication::activateWindow, Qt::UniqueConnection);
    else
        disconnect(m_peer, &QtLocalPeer::messageReceived, this, &QtSingleApplication::activateWindow);
}

QWindow* QtSingleApplication::activationWindow() const
{
    return m_activationWindow;
}

void QtSingleApplication::activateWindow()
{
    if (!m_activationWindow)
        return;
    m_activationWindow->raise();
    m_activationWindow->show();
}

bool QtSingleApplication::event(QEvent* event)
{
    if (event->type() == QEvent::FileOpen) {
        // The event is consumed here, so QApplication never handles file-open events itself.
        emit fileOpenRequest(static_cast<QFileOpenEvent*>(event)->file());
        return true;
    }
    return QApplication::event(event);
}

void QtSingleApplication::onCommandReceived(const QString& message, QObject*)
{
    qWarning() << message;
    if (message.isEmpty())
        return;
    if (message == activateInstanceCommandStr)
        activateWindow();
    else if (message == closeInstanceCommandStr)
        QCoreApplication::quit();
}
