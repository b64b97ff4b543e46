/*
 * Derives the identifiers events carry. The client identifier is the platform UUID or else the
 * machine fingerprint; package identifiers are MD5 digests formatted as UUID text; the OS name and
 * version come from Qt. Nothing is cached, so each call recomputes.
 */
#include "TelemetryHelpers.h"

#include "host/MachineFacts.h"
#include "MachineFingerprintGenerator.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSysInfo>
#include <QUuid>

namespace Talvo::Telemetry {

namespace {

QString digestText(const QByteArray& digest)
{
    // An MD5 digest is 16 bytes, the size of a UUID, so its bytes map in order onto the 8-4-4-4-12
    // groups; the result is 36 upper-case characters.
    return QUuid::fromRfc4122(digest).toString(QUuid::WithoutBraces).toUpper();
}

bool addFile(QCryptographicHash& hash, const QString& path)
{
    QFile file(path);
    // A file counts only when it was opened and read in full; a failed open, a read error or
    // stopping short each give false.
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) && file.atEnd();
}

} // namespace

QString TelemetryHelpers::generateClientID()
{
    const std::string uuid = platform::host::platformUuid();
    if (!uuid.empty())
        return QString::fromStdString(uuid);
    return QString::fromStdString(MachineFingerprintGenerator::getSystemUniqueId());
}

QString TelemetryHelpers::generatePellorPackageID(const QString& firstFile, const QString& secondFile)
{
    if (firstFile.isEmpty() || secondFile.isEmpty())
        return QString();
    if (!QFile::exists(firstFile) || !QFile::exists(secondFile))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    // The order matters: swapping the two files gives a different digest.
    if (!addFile(hash, firstFile) || !addFile(hash, secondFile))
        return QString();
    return digestText(hash.result());
}

QString TelemetryHelpers::generateFirmwarePackageID(const QString& text)
{
    if (text.isEmpty())
        return QString();
    return digestText(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5));
}

QString TelemetryHelpers::detectOS()
{
    const QString type = QSysInfo::productType();
    if (type == QLatin1String("windows"))
        return QStringLiteral("windows");
    // Both spellings Qt may report for macOS become "mac"; any other type passes through
    // unchanged.
    if (type == QLatin1String("osx") || type == QLatin1String("macos"))
        return QStringLiteral("mac");
    return type;
}

QString TelemetryHelpers::detectOSVersion()
{
    return QSysInfo::productVersion();
}

} // namespace Talvo::Telemetry
