#pragma once

#include "QtLockedFile.h"

#include <QObject>
#include <QString>

class QTcpServer;

// One instance per application identifier and user: the first to start holds the lock file and listens
// on the loopback port; a later one finds the lock taken and delivers a short text message there.
// A message is its UTF-8 byte count (32 bits, big-endian) and those bytes, answered by "ack".
class QtLocalPeer : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 defaultPort = 37378;
    // Commands are short; a larger announcement is refused before anything is allocated for it.
    static constexpr quint32 maxMessageSize = 4096;

    explicit QtLocalPeer(QObject* parent = nullptr, const QString& appId = QString(), quint16 port = defaultPort);

    static QString appSessionId(const QString& appId);

    // True when another instance holds the lock (or this one could not listen).
    bool isClient();
    bool sendMessage(const QString& message, int timeout, bool block);

    QString lockFileName() const;

signals:
    void messageReceived(const QString& message, QObject* socket);

private:
    void receiveConnection();

    QString m_id;
    QString m_socketName;
    QTcpServer* m_server;
    QtLockedFile m_lockFile;
    quint16 m_port;
};
