#pragma once

#include "QtLocalPeer.h"

#include <QApplication>
#include <QPointer>
#include <QWindow>

// The application object of a run: keeps the program to one running instance per identifier and user.
// The running instance answers every message of a later one and carries out the activate and close
// commands.
class QtSingleApplication : public QApplication {
    Q_OBJECT

public:
    static const QString activateInstanceCommandStr;
    static const QString closeInstanceCommandStr;

    QtSingleApplication(const QString& appId, int& argc, char** argv, quint16 port = QtLocalPeer::defaultPort);

    bool isRunning();
    bool sendMessage(const QString& message, int timeout = 5000);
    QString applicationId() const;
    void setBlock(bool value);

    void setActivationWindow(QWindow* window, bool activateOnMessage = true);
    QWindow* activationWindow() const;

    bool event(QEvent* event) override;

public slots:
    void activateWindow();

signals:
    void messageReceived(const QString& message, QObject* socket);
    void fileOpenRequest(const QString& file);

private slots:
    void onCommandReceived(const QString& message, QObject* socket);

private:
    QtLocalPeer* m_peer;
    QPointer<QWindow> m_activationWindow;
    QString m_appId;
    bool m_block = false;
};
