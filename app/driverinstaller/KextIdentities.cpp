#include "KextIdentities.h"

#include "AdminExecution.h"

#include <host/FileSystemRoot.h>
#include <host/HostTools.h>
#include <host/SystemValues.h>

#include <Clock.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include <chrono>

namespace Talvo {

namespace {

bool known(DriverVersion version)
{
    return version == DriverVersion::Old || version == DriverVersion::Current;
}

QString pick(DriverVersion version, const char* old, const char* current)
{
    if (!known(version))
        return QString();
    return QString::fromLatin1(version == DriverVersion::Old ? old : current);
}

QString program(const QString& name)
{
    return QString::fromStdString(platform::host::toolProgram(name.toStdString()));
}

QString findIn(const QString& folder, DriverVersion version)
{
    return runUserTool(QStringLiteral("/usr/sbin/kextfind"),
        { QStringLiteral("-search-item"), folder, QStringLiteral("-b"), getKextBundleId(version) });
}

QString loadedListing()
{
    const auto limit
        = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::toReal(std::chrono::milliseconds(30000)));
    const QString line
        = QString::fromStdString(platform::host::rootedShellLine("/usr/sbin/kextstat | grep -v com.apple "));
    return runUserTool(QStringLiteral("/bin/bash"), { QStringLiteral("-c"), line }, static_cast<int>(limit.count()));
}

} // namespace

Architecture getArchitecture()
{
    const auto cpuType = platform::host::sysctlNumber("hw.cputype");
    if (cpuType && (*cpuType & 0xFF) == 12)
        return Architecture::ARM;
    const auto translated = platform::host::sysctlNumber("sysctl.proc_translated");
    return translated && static_cast<std::int32_t>(*translated) != 0 ? Architecture::ARM : Architecture::Intel;
}

QString getBundledKextName(DriverVersion version, Architecture architecture)
{
    if (version == DriverVersion::Current && architecture == Architecture::ARM)
        return QStringLiteral("BrisanthARM.kext");
    return pick(version, "TalvoScsiType00.kext", "Brisanth.kext");
}

QString getKextName(DriverVersion version)
{
    return pick(version, "TalvoScsiType00.kext", "Brisanth.kext");
}

QString getKextBundleId(DriverVersion version)
{
    return pick(version, "com.Talvo.ScsiType00", "com.mirrane.IOSED01");
}

QString getKextClassId(DriverVersion version)
{
    return pick(version, "com_Talvo_ScsiType00", "com_mirrane_IOSED01");
}

QVersionNumber getBundledKextVersion(DriverVersion version)
{
    return version == DriverVersion::Current ? QVersionNumber(64) : QVersionNumber();
}

QVersionNumber getMinimumSupportedKextVersion(DriverVersion version)
{
    return version == DriverVersion::Current ? QVersionNumber(64) : QVersionNumber();
}

QFileInfo systemFile(const QString& systemPath)
{
    return QFileInfo(QString::fromStdString(platform::host::systemPath(systemPath.toStdString())));
}

bool systemExists(const QFileInfo& location)
{
    return !location.filePath().isEmpty() && systemFile(location.absoluteFilePath()).exists();
}

QString toolOutputText(const QByteArray& output)
{
    const int nul = output.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? output : output.left(nul));
}

QString runUserTool(const QString& name, const QStringList& arguments, int msecs)
{
    QProcess process;
    process.start(program(name), arguments);
    process.waitForFinished(msecs);
    return toolOutputText(process.readAllStandardOutput());
}

QString runUserPipe(const QString& name, const QStringList& arguments, const QString& commandLine)
{
    QProcess first;
    QProcess second;
    first.setStandardOutputProcess(&second);
    QStringList words = QProcess::splitCommand(commandLine);
    const QString secondProgram = words.isEmpty() ? QString() : words.takeFirst();
    first.start(program(name), arguments);
    second.start(program(secondProgram), words);
    first.waitForFinished(-1);
    second.waitForFinished(-1);
    return toolOutputText(second.readAllStandardOutput());
}

QFileInfo findInstalledKext(DriverVersion version)
{
    QString found = findIn(QStringLiteral("/Library/Extensions"), version);
    if (found.isEmpty())
        found = findIn(QStringLiteral("/tmp"), version);
    return QFileInfo(found.trimmed());
}

QVersionNumber getLoadedKextVersion(DriverVersion version)
{
    const QString listing = runUserPipe(
        QStringLiteral("/usr/sbin/kextstat"), {}, QStringLiteral("grep %1").arg(getKextBundleId(version)));
    const QRegularExpression pattern(QStringLiteral("\\((\\d+)\\)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pattern.match(listing);
    return match.hasMatch() ? QVersionNumber::fromString(match.captured(1)) : QVersionNumber();
}

QVersionNumber getInstalledKextVersion(DriverVersion version)
{
    const QFileInfo location = findInstalledKext(version);
    if (systemExists(location)) {
        QFile file(systemFile(location.absoluteFilePath() + QStringLiteral("/Contents/Info.plist")).filePath());
        if (file.exists() && file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            QTextStream stream(&file);
            while (!stream.atEnd() && stream.status() != QTextStream::ReadCorruptData) {
                if (!stream.readLine().contains(QLatin1String("CFBundleVersion")))
                    continue;
                const QString value = stream.readLine();
                const int open = value.indexOf(QLatin1String("<string>"));
                const int close = value.indexOf(QLatin1String("</string>"));
                if (open >= 0 && close >= 0)
                    return QVersionNumber::fromString(value.mid(open + 8, close - open - 8));
            }
        }
    }
    return getLoadedKextVersion(version);
}

bool isKextListedAsLoaded(DriverVersion version)
{
    return loadedListing().contains(getKextBundleId(version), Qt::CaseInsensitive);
}

bool verifyKextLoaded(DriverVersion version)
{
    if (isKextListedAsLoaded(version))
        return true;
    QString output;
    AdminExecution::execute(nullptr, QStringLiteral("/bin/bash"),
        { QStringLiteral("-cp"), QStringLiteral("/sbin/kextload -b %1 ; echo $?").arg(getKextBundleId(version)) },
        output);
    return isKextListedAsLoaded(version);
}

void syncFileSystems()
{
    QProcess process;
    process.start(program(QStringLiteral("sync")), QStringList());
    process.waitForFinished(-1);
}

} // namespace Talvo
