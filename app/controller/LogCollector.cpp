/*
 * Collects the current log into a zip: prepareCurrentLogFile copies the log into a folder named
 * after its base name, zipFile packs that copy into a zip beside it and deletes the copy, and
 * showExplorer opens the folder. Data carries the folder and file name from the first step to the
 * others, and keeps the last zip's folder. A request signal reaches the work through a queued
 * connection, and each failed step emits a translated error.
 */
#include "LogCollector.h"

#include "Logging.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGui/private/qzipwriter_p.h>
#include <QUrl>

namespace Talvo {

struct LogCollector::Data {
    QString currentZipPath;
    QString fileName;
    QDir folder { QString() };

    static QString copyPath(const QString& name, const QDir& dir)
    {
        return QStringLiteral("%1/%2").arg(dir.path(), name);
    }

    // Example: the log /logs/talvo.log gives the folder /logs/talvo (QFileInfo::baseName stops at
    // the first dot) and the copy /logs/talvo/talvo.log. Returns false when there is no log path
    // or file, or the folder can't be made or entered; folder and fileName change only on success.
    bool prepareCurrentLogFile()
    {
        const QString logPath = QString::fromStdString(Logging::logFilePath());
        if (logPath.isEmpty() || !QFileInfo::exists(logPath))
            return false;
        const QFileInfo log(logPath);
        const QString name = log.fileName();
        QDir dir = log.absoluteDir();
        const QString baseName = log.baseName();
        if (!dir.exists(baseName) && !dir.mkdir(baseName))
            return false;
        if (!dir.cd(baseName))
            return false;
        // A copy left by a collection whose zip failed would stop the copy and be zipped in place of
        // today's log.
        const QString copy = copyPath(name, dir);
        QFile::remove(copy);
        // The result of the copy is not checked here; zipFile returns false when the copy does not
        // exist.
        QFile::copy(logPath, copy);
        folder = dir;
        fileName = name;
        return true;
    }

    // The zip is the copy's path plus ".zip", e.g. /logs/talvo/talvo.log.zip, truncated if
    // present; its one entry is named after the log and keeps the copy's permissions.
    bool zipFile(const QString& name, const QDir& dir)
    {
        const QString copyName = copyPath(name, dir);
        if (dir.path().isEmpty() || !QFileInfo::exists(copyName))
            return false;
        QZipWriter writer(QStringLiteral("%1.zip").arg(copyName), QIODevice::WriteOnly | QIODevice::Truncate);
        if (writer.status() != QZipWriter::NoError)
            return false;
        writer.setCompressionPolicy(QZipWriter::AutoCompress);
        QFile copy(copyName);
        if (!copy.open(QIODevice::ReadOnly))
            return false;
        writer.setCreationPermissions(copy.permissions());
        writer.addFile(name, copy.readAll());
        // The copy is removed only after the writer has closed, and currentZipPath is set only on
        // this successful path.
        writer.close();
        copy.close();
        copy.remove();
        currentZipPath = dir.path();
        return true;
    }

    // Opens the folder of the last successful preparation in the desktop's file manager.
    bool showExplorer() const
    {
        if (folder.path().isEmpty())
            return false;
        return QDesktopServices::openUrl(QUrl(QUrl::fromLocalFile(folder.path()).toString()));
    }
};

LogCollector::LogCollector(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Data>())
{
    // Queued, so emitting collectLog returns at once and the work runs on a later turn of this
    // object's event loop.
    connect(this, &LogCollector::collectLog, this, &LogCollector::collectLogAndZip, Qt::QueuedConnection);
}

LogCollector::~LogCollector()
{
    disconnect(this, &LogCollector::collectLog, this, &LogCollector::collectLogAndZip);
}

QString LogCollector::getCurrentZipPath() const
{
    return d->currentZipPath;
}

// A failed preparation ends here without logCollected; after it, a failed zip or a folder that
// won't open is reported, but the remaining steps still run and logCollected is emitted.
void LogCollector::collectLogAndZip()
{
    if (!d->prepareCurrentLogFile()) {
        emit error(tr("Failed to prepare log file for compression!"));
        return;
    }
    if (!d->zipFile(d->fileName, d->folder))
        emit error(tr("Failed to zip log file!"));
    if (!d->showExplorer())
        emit error(tr("Failed to show zip folder!"));
    emit logCollected();
}

} // namespace Talvo
