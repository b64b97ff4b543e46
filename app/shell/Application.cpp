/*
 * Backs the pages' App object and two windowless command-line modes. One mode describes the
 * package's telemetry identifiers as JSON; the other forces a bridge restore from the package
 * description. Both open the resource package through a loader built on the program's folder and
 * release it before returning.
 */
#include "Application.h"

#include "BundledUpdateJsonParser.h"
#include "ExternalResourceLoader.h"
#include "GlobalSingletons.h"
#include "LanguageListModel.h"
#include "Logging.h"
#include "TelemetryHelpers.h"
#include "UpdateManagerController.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace Talvo {

namespace {

// Four lowercase hex digits, zero-padded: 0x1a gives 0x001a.
QString hex16(quint16 value)
{
    return QStringLiteral("0x%1").arg(value, 4, 16, QLatin1Char('0'));
}

// subGroup and firmwareVersion are joined with an underscore, so A and 2.0 give A_2.0, which feeds
// the package ID.
QString firmwareUpdateId(const PackageChipVariant& variant)
{
    return Telemetry::TelemetryHelpers::generateFirmwarePackageID(
        QStringLiteral("%1_%2").arg(variant.subGroup, variant.firmwareVersion));
}

// A chip with one variant keeps its fields flat beside Group. Two or more variants go into a
// Devices array, and only that form carries each variant's VID/PID Config.
QJsonObject chipObject(const PackageChip& chip)
{
    QJsonObject object { { QStringLiteral("Group"), chip.group } };
    if (chip.variants.size() == 1) {
        const PackageChipVariant& variant = chip.variants.front();
        object.insert(QStringLiteral("SubGroup"), variant.subGroup);
        object.insert(QStringLiteral("FirmwareVersion"), variant.firmwareVersion);
        object.insert(QStringLiteral("firmware_update_id"), firmwareUpdateId(variant));
        return object;
    }
    QJsonArray devices;
    for (const PackageChipVariant& variant : chip.variants) {
        QJsonArray config;
        for (const VidPidType& identity : variant.config)
            config.append(QJsonObject {
                { QStringLiteral("VID"), hex16(identity.vid) }, { QStringLiteral("PID"), hex16(identity.pid) } });
        devices.append(QJsonObject { { QStringLiteral("SubGroup"), variant.subGroup },
            { QStringLiteral("FirmwareVersion"), variant.firmwareVersion }, { QStringLiteral("Config"), config },
            { QStringLiteral("firmware_update_id"), firmwareUpdateId(variant) } });
    }
    object.insert(QStringLiteral("Devices"), devices);
    return object;
}

} // namespace

Application::Application(QQmlEngine* engine, QJSEngine* scriptEngine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_scriptEngine(scriptEngine)
{
    Logging::info() << name().toStdString() << ' ' << version().toStdString() << " started!";
    if (s_languageListModel)
        s_languageListModel->setupEngine(engine);
}

QString Application::getCalculatedUUIDJson(const QString& programPath)
{
    const QFileInfo program(programPath);
    if (!program.exists())
        return QString();

    auto loader = std::make_unique<ExternalResourceLoader>(program.absolutePath());
    auto reader = std::make_unique<BundledUpdateJsonParser>(loader->updateJsonUrl());

    QJsonObject document;
    // Without a record the document has no Chips key but still gets the package id.
    if (const auto record = reader->getRecord()) {
        QJsonArray chips;
        for (const PackageChip& chip : record->chips) {
            // Chips without variants are left out of the array.
            if (!chip.variants.empty())
                chips.append(chipObject(chip));
        }
        document.insert(QStringLiteral("Chips"), chips);
    }
    document.insert(QStringLiteral("pellor_package_id"),
        Telemetry::TelemetryHelpers::generatePellorPackageID(
            program.absoluteFilePath(), loader->rccFile().absoluteFilePath()));

    const QString text = QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
    // The reader is released before the loader whose URL it was built from.
    reader.reset();
    loader.reset();
    return text;
}

bool Application::procesForcedUpdateASM(const QString& applicationDirPath)
{
    Logging::info() << "Applications path is " << applicationDirPath.toStdString();
    auto loader = std::make_unique<ExternalResourceLoader>(applicationDirPath);
    QFile description(loader->updateJsonUrl());
    // Also false when the file exists but cannot be opened. Text that is not a JSON object still
    // goes on to forceUpdateASM, as an empty object.
    if (!description.exists() || !description.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QJsonObject package = QJsonDocument::fromJson(description.readAll()).object();
    description.close();
    loader.reset();
    return UpdateManagerController::forceUpdateASM(package);
}

} // namespace Talvo
