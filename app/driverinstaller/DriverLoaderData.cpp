#include "ASMediaUSBtoSATAbridgeDriverLoaderData.h"

#include "AdminExecution.h"

#include <disks/MountTable.h>
#include <observers/DriveHotPlugRemovalHandler.h>
#include <registry/Registry.h>

#include <QRegularExpression>

#include <cstdio>

namespace Talvo {

namespace reg = platform::registry;

namespace {

// The name a root shell line runs under ("$0"); the paths follow it as "$1", "$2" ...
const QString kShellName = QStringLiteral("driverinstaller");

// The BSD names below every service of the driver class: each child searched with its descendants.
QStringList belowDriverServices(DriverVersion version, const std::string& key)
{
    QStringList found;
    std::vector<reg::ObjectHandle> services;
    platform::Value* matching = reg::matchingForClass(getKextClassId(version).toStdString());
    if (matching == nullptr || reg::getMatchingServices(matching, services) != 0)
        return found;
    bool stop = false;
    for (reg::ObjectHandle service : services) {
        std::vector<reg::ObjectHandle> children;
        if (stop || reg::getChildren(service, children) != 0) {
            stop = true;
        } else {
            for (reg::ObjectHandle child : children) {
                if (platform::Value* v = reg::searchProperty(child, key, reg::SearchRecursive)) {
                    if (v->isKind(platform::ValueKind::String))
                        found << QString::fromStdString(v->utf8());
                    else if (v->isKind(platform::ValueKind::Number)) {
                        std::int64_t unit = 0;
                        v->numberValue(platform::NumberType::SInt32, unit);
                        found << QString::number(unit);
                    }
                    v->release();
                }
                if (reg::release(child) != 0)
                    std::printf("*** Error - IOObjectRelease(handle=%d).\n", static_cast<int>(child));
            }
        }
        if (reg::release(service) != 0)
            std::printf("*** Error - IOObjectRelease(handle=%d).\n", static_cast<int>(service));
    }
    return found;
}

QStringList entriesMatching(const QStringList& entries, const QString& pattern)
{
    const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern));
    QStringList kept;
    for (const QString& e : entries) {
        if (whole.match(e).hasMatch())
            kept << e.trimmed();
    }
    return kept;
}

} // namespace

ASMediaUSBtoSATAbridgeDriverLoader::Data::Data(const QString& path)
    : bundlePath(path)
{
}

ASMediaUSBtoSATAbridgeDriverLoader::Data::~Data() = default;

bool ASMediaUSBtoSATAbridgeDriverLoader::Data::runFromAdmin(const QString& program, const QStringList& arguments)
{
    QString output;
    int code = -404040;
    if (AdminExecution::execute(nullptr, program, arguments, output))
        code = AdminExecution::getErroCode(output);
    if (code == 0) {
        loadError = QStringLiteral("Driver loading pipeline: %1 %2 successfully finished")
                        .arg(program, arguments.join(QLatin1Char(' ')));
        qWarning("%s", qUtf8Printable(loadError));
        return true;
    }
    loadErrorCode = code;
    loadError = QStringLiteral("Driver loading pipeline: %1 %2; return code is: %3; Dump data: %4")
                    .arg(program, arguments.join(QLatin1Char(' ')), QString::number(code), output);
    qWarning("%s", qUtf8Printable(loadError));
    return false;
}

bool ASMediaUSBtoSATAbridgeDriverLoader::Data::runRootLine(const QString& line, const QStringList& paths)
{
    return runFromAdmin(QStringLiteral("/bin/bash"), QStringList { QStringLiteral("-cp"), line, kShellName } + paths);
}

QFileInfo ASMediaUSBtoSATAbridgeDriverLoader::Data::getBundledDriverInfo(DriverVersion version) const
{
    const QString pattern = bundlePath.endsWith(QLatin1Char('/')) ? QStringLiteral("%1Contents/Drivers/%2")
                                                                  : QStringLiteral("%1/Contents/Drivers/%2");
    return QFileInfo(pattern.arg(bundlePath, getBundledKextName(version, getArchitecture())));
}

bool ASMediaUSBtoSATAbridgeDriverLoader::Data::getServiceRegisterStatus(DriverVersion version)
{
    platform::Value* matching = reg::matchingForClass(getKextClassId(version).toStdString());
    if (matching == nullptr)
        return false;
    std::vector<reg::ObjectHandle> services;
    if (reg::getMatchingServices(matching, services) != 0)
        return false;
    for (reg::ObjectHandle s : services)
        reg::release(s);
    return true;
}

QStringList ASMediaUSBtoSATAbridgeDriverLoader::Data::getConnectedDrivesNative(DriverVersion version)
{
    return belowDriverServices(version, reg::kBSDNameKey);
}

QStringList ASMediaUSBtoSATAbridgeDriverLoader::Data::getConnectedVolumesNative(DriverVersion version, bool mountedOnly)
{
    QStringList names;
    for (const QString& unit : belowDriverServices(version, "BSD Unit")) {
        platform::Value* matching = reg::matchingForClass(reg::kMediaClass);
        platform::Value* no = platform::Value::boolean(false);
        platform::Value* yes = platform::Value::boolean(true);
        platform::Value* number = platform::Value::number(platform::NumberType::SInt32, unit.toInt());
        matching->set("Whole", no);
        matching->set("Leaf", yes);
        matching->set("BSD Unit", number);
        no->release();
        yes->release();
        number->release();
        std::vector<reg::ObjectHandle> media;
        if (reg::getMatchingServices(matching, media) != 0)
            continue;
        for (reg::ObjectHandle m : media) {
            if (platform::Value* v = reg::searchProperty(m, reg::kBSDNameKey, reg::SearchRecursive)) {
                const QString name = QString::fromStdString(v->utf8());
                if (v->isKind(platform::ValueKind::String)) {
                    if (!mountedOnly) {
                        names << name;
                    } else {
                        for (const platform::disks::MountInfo& info : platform::disks::mounts()) {
                            if (QString::fromStdString(info.mountedFrom).contains(name, Qt::CaseInsensitive))
                                names << name;
                        }
                    }
                }
                v->release();
            }
            reg::release(m);
        }
    }
    return names;
}

int ASMediaUSBtoSATAbridgeDriverLoader::Data::calcInstanceCountViaIOREG(DriverVersion version)
{
    const QString className = getKextClassId(version);
    const QString listing = runUserPipe(QStringLiteral("ioreg"),
        { QStringLiteral("-r"), QStringLiteral("-c"), className, QStringLiteral("-l") },
        QStringLiteral("grep \"class %1\"").arg(className));
    return listing.count(QLatin1Char('\n'));
}

QStringList ASMediaUSBtoSATAbridgeDriverLoader::Data::findViaIOREG(DriverVersion version)
{
    QString listing = runUserPipe(QStringLiteral("ioreg"),
        { QStringLiteral("-r"), QStringLiteral("-c"), getKextClassId(version), QStringLiteral("-l") },
        QStringLiteral("grep \"BSD Name\""));
    listing.remove(QLatin1Char('"')).remove(QLatin1Char(' ')).remove(QLatin1Char('|'));
    listing = listing.remove(QStringLiteral("BSDName=")).trimmed();
    QStringList entries = listing.split(QLatin1Char('\n'));
    for (QString& e : entries)
        e = e.trimmed();
    return entries;
}

QStringList ASMediaUSBtoSATAbridgeDriverLoader::Data::filterDrivesViaIOREG(DriverVersion version)
{
    return entriesMatching(findViaIOREG(version), QStringLiteral("(^disk\\d{1,}$)"));
}

QStringList ASMediaUSBtoSATAbridgeDriverLoader::Data::filterVolumesViaIOREG(DriverVersion version, bool mountedOnly)
{
    QStringList kept;
    for (const QString& e : entriesMatching(findViaIOREG(version), QStringLiteral("(^disk\\d{1,}s\\d{1,}$)"))) {
        if (!mountedOnly) {
            kept << e;
            continue;
        }
        if (e.isEmpty())
            continue;
        QString info = runUserTool(QStringLiteral("diskutil"), { QStringLiteral("info"), e }).trimmed();
        if (info.contains(QLatin1String("Mounted:"))
            && info.remove(QLatin1Char(' ')).contains(QLatin1String("Mounted:Yes")))
            kept << e;
    }
    return kept;
}

} // namespace Talvo
