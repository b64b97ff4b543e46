#pragma once

#include "Clock.h"
#include "QtTestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTest>

#include <chrono>

// A loopback port nobody listens on right now, so that parallel test binaries never meet.
inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One run of the single-instance helper program, read line by line.
class HelperProcess {
public:
    HelperProcess(const QString& appId, const QString& port, const QStringList& command)
    {
        m_process.setProgram(QStringLiteral(SINGLE_INSTANCE_HELPER));
        m_process.setArguments(QStringList { appId, port } + command);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
    }
    ~HelperProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits for a line of output that starts with the prefix and returns it (empty after the time-out or
    // when the helper ended without such a line). The time-out is a hang guard: a sanitized helper on a
    // loaded machine can take many seconds to start.
    QString waitForLine(const QString& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        const auto deadline = Talvo::Clock::steadyNow() + timeout;
        do {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                m_lines << line;
                if (line.startsWith(prefix))
                    return line;
            }
            if (m_process.state() == QProcess::NotRunning)
                return QString();
            m_process.waitForReadyRead(100);
        } while (Talvo::Clock::steadyNow() < deadline);
        return QString();
    }

    // Every line read so far.
    QStringList lines() const { return m_lines; }

    bool waitForFinished(int timeoutMs = 60000) { return m_process.waitForFinished(timeoutMs); }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QStringList m_lines;
};
