/*
 * Loads an update package description in JSON, from a file or from bytes, and checks it against
 * the engine's own tables of groups, subgroups and known devices. setContent keeps the text, the
 * parsed root object and the brand together in Data. getRecord, getChips and readVariant read the
 * Device and Chips parts from that root. error walks the result from top to bottom and returns the
 * first problem as text, and isValid is just an empty error. findBinResource looks up the firmware
 * image among the injected resource files.
 */
#include "BundledUpdateJsonParser.h"

#include "ChipGroups.h"
#include "DeviceDescription.h"
#include "ExternalResourceLoader.h"
#include "JsonValues.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <map>
#include <set>

namespace Talvo {

namespace {

// The validation's tables are the engine's own, so the names a package may use are exactly those the
// engine understands.
const GroupMap& groupTable()
{
    return getGroupMap();
}

const SubGroupMap& subGroupTable()
{
    return getSubGroupMap();
}

const std::vector<KnownDeviceDescription>& knownDeviceTable()
{
    return getKnownDevicesDescription();
}

// Searches linearly by full name, so the first matching row wins. No match gives
// DeviceType::Unknown, which requiredChipGroups maps to no required groups.
DeviceType deviceTypeOfWinType(const std::string& winType)
{
    for (const KnownDeviceDescription& row : knownDeviceTable()) {
        if (row.description.fullName == winType)
            return row.type;
    }
    return DeviceType::Unknown;
}

// The chip groups a package for the device type must describe, each exactly once.
std::vector<ChipGroupType> requiredChipGroups(DeviceType type)
{
    using D = DeviceType;
    using G = ChipGroupType;
    switch (type) {
    case D::Stoven:
    case D::PaironDock:
    case D::GrelmRAIDProDrive:
    case D::GrelmRAIDShuttle:
    case D::PaironRAID:
    case D::PirelkHDD:
        return { G::ASMediaUSBtoSATAbridge, G::NXP };
    case D::Quib:
    case D::QuibNewChipSet:
        return { G::ASMediaUSBtoSATAbridge, G::SCSItoNXPbridge };
    case D::K6013:
    case D::Feltro:
    case D::Yskra:
    case D::Zeltan:
    case D::Pimsek:
        return { G::ASMediaUSBtoSATAbridge };
    case D::Tamsel:
    case D::Tamsel2:
        return { G::ASMediaUSBtoSATAbridge, G::SCSItoSTM32bridge };
    case D::Quorrin:
        return { G::ASMediaUSBtoSATAbridge, G::STM32DFUbridge };
    case D::GrelmSSD:
        return { G::JMicronUSBtoNVMEbridge, G::PhisonSSD };
    case D::Trulow:
        return { G::HIDDFUbridge };
    case D::Benvast:
    case D::Olvendra:
        return { G::ASMediaUSBtoSATAbridge, G::HIDDFUbridge };
    // Unknown and every unlisted type require nothing, which turns off the per-group checks in
    // error().
    default:
        return {};
    }
}

template <class Table> QString quotedNames(const Table& table)
{
    QStringList names;
    names.reserve(int(table.size()));
    // Only the keys are listed, each in double quotes and joined by "; ", giving for example "A";
    // "B".
    for (const auto& entry : table)
        names << QStringLiteral("\"%1\"").arg(QString::fromStdString(entry.first));
    return names.join(QStringLiteral("; "));
}

// A resource path names the image when it is the name itself or ends with it at a path-component
// boundary: "fw.bin" names ":/inject/a/fw.bin" but not ":/inject/old_fw.bin".
bool namesImage(const QString& resourcePath, const QString& name)
{
    if (!resourcePath.endsWith(name, Qt::CaseInsensitive))
        return false;
    // Example: ":/inject/a/fw.bin" (17 characters) with "fw.bin" (6) gives before = 10, which is
    // the '/' after "a", so it matches. ":/inject/old_fw.bin" gives before = 12, an '_', so it
    // does not. A name equal to the whole path gives -1 and matches.
    const int before = resourcePath.size() - name.size() - 1;
    return before < 0 || name.startsWith(QLatin1Char('/')) || resourcePath.at(before) == QLatin1Char('/');
}

} // namespace

struct BundledUpdateJsonParser::Data {
    QJsonObject root;
    QByteArray text;
    QString brand;

    void setContent(const QByteArray& newText)
    {
        text = newText;
        // Text that is not a JSON object leaves root empty, and error() reports that.
        root = process(text);
        brand = getBrandName(root);
    }

    static QJsonObject process(const QByteArray& text)
    {
        const QJsonDocument document = QJsonDocument::fromJson(text);
        return document.isObject() ? document.object() : QJsonObject();
    }

    static QString getBrandName(const QJsonObject& root) { return root.value(QStringLiteral("BrandName")).toString(); }
};

BundledUpdateJsonParser::BundledUpdateJsonParser(const QString& path)
    : d(std::make_unique<Data>())
{
    QFile file(path);
    // A missing or unreadable file leaves the text empty, so error() reports that the JSON data is
    // empty.
    if (file.exists() && file.open(QIODevice::ReadOnly | QIODevice::Text))
        setContent(file.readAll());
}

BundledUpdateJsonParser::~BundledUpdateJsonParser() = default;

bool BundledUpdateJsonParser::setContent(const QByteArray& text)
{
    // Identical text changes nothing: no signals go out and false is returned, so false here does
    // not mean invalid.
    if (text == d->text)
        return false;
    d->setContent(text);
    // Both signals are emitted before validation, so listeners see the new content even when it
    // fails the checks.
    emit contentChanged();
    emit statusChanged();
    return isValid();
}

bool BundledUpdateJsonParser::isValid() const
{
    return error().isEmpty();
}

QString BundledUpdateJsonParser::error() const
{
    if (d->text.isEmpty())
        return QStringLiteral("JSON data is empty");
    if (d->root.isEmpty())
        return QStringLiteral("JSON root is empty, or json document can't be parsed");
    // The brand must match exactly, including case. Any other value fails, and so does a missing
    // BrandName, which reads as an empty string.
    if (d->brand != QLatin1String("Mirrane") && d->brand != QLatin1String("Talvo"))
        return QStringLiteral("BrandName should be 'Mirrane' or 'Talvo'");
    const std::optional<PackageRecord> record = getRecord();
    if (!record)
        return QStringLiteral("Can't parse update device record in JSON document");
    if (record->unixType.isEmpty())
        return QStringLiteral("Can't parse device type in JSON document");
    if (record->chips.empty())
        return QStringLiteral("Can't parse chips in JSON document, or chips are empty");

    const QString allSubGroups = quotedNames(subGroupTable());
    const QString allGroups = quotedNames(groupTable());
    // WinType decides the required groups; a missing or unknown WinType gives an empty list.
    const std::vector<ChipGroupType> required = requiredChipGroups(deviceTypeOfWinType(getWinType()));
    std::map<ChipGroupType, bool> seen;
    QStringList requiredNames;
    for (ChipGroupType group : required) {
        // Each required group starts as unseen. Because seen is keyed by group, a second chip of
        // the same group is caught below.
        seen[group] = false;
        requiredNames << QString::fromStdString(getGroupName(group));
    }
    // One set spans every variant of every chip, so a VID/PID pair may appear only once in the
    // whole package.
    std::set<VidPidType> identities;

    // The texts of the description go in through one multi-argument arg(), so that a "%1" inside a name
    // is never replaced again.
    for (const PackageChip& chip : record->chips) {
        const QString& group = chip.group;
        const auto known = groupTable().find(group.toStdString());
        if (known == groupTable().end())
            return QStringLiteral("Can't parse \"%1\" group for chip. Seems like it is unsupported group. List of all "
                                  "available groups is: %2")
                .arg(group, allGroups);
        // When no groups are required, any known group is accepted any number of times.
        if (!required.empty()) {
            const auto mark = seen.find(known->second);
            if (mark == seen.end())
                return QStringLiteral("Found chip group \"%1\" which is not supported for this device. List of "
                                      "supported subgroups is: %2")
                    .arg(group, requiredNames.join(QStringLiteral("; ")));
            if (mark->second)
                return QStringLiteral("Found second block for group \"%1\". All group must describe only once.")
                    .arg(group);
            mark->second = true;
        }
        if (chip.variants.empty())
            return QStringLiteral("There are no any correct subgroup variant found for group %1").arg(group);

        for (const PackageChipVariant& variant : chip.variants) {
            const QString& subGroup = variant.subGroup;
            if (subGroupTable().count(subGroup.toStdString()) == 0)
                return QStringLiteral("Can't parse \"%1\" subgroup of group \"%2\" for chip. Seems like it is "
                                      "unsupported subgroup. List of all available subgroups is: %3")
                    .arg(subGroup, group, allSubGroups);
            if (variant.firmwareVersion.isNull())
                return QStringLiteral("Can't parse firmware version in \"%1\" subgroup of group \"%2\" for chip. Seems "
                                      "like record is null or empty.")
                    .arg(subGroup, group);
            if (variant.config.empty())
                return QStringLiteral("Can't config in \"%1\" subgroup of group \"%2\" for chip. Seems like record is "
                                      "null or empty.")
                    .arg(subGroup, group);
            for (const VidPidType& identity : variant.config) {
                // insert sets .second to false when the pair is already present, for example the
                // same pair listed under two subgroups.
                if (!identities.insert(identity).second)
                    return QStringLiteral("There is duplicate vid pid pair in config. For vid %1 pid %2.")
                        .arg(QString::number(identity.vid), QString::number(identity.pid));
            }
            const QResource image = findBinResource(variant.json);
            // The image must resolve to exactly one injected file that exists as a regular file.
            // Otherwise the message quotes the Bin text, or says the field is missing.
            if (!image.isValid() || !QFileInfo(image.absoluteFilePath()).isFile()) {
                const QString bin = variant.update.contains(QStringLiteral("Bin"))
                    ? variant.update.value(QStringLiteral("Bin")).toString()
                    : QStringLiteral("not found \"%1\" field").arg(QStringLiteral("Bin"));
                return QStringLiteral("Can't find bin file for \"%1\" subgroup of group \"%2\" for chip. Seems like "
                                      "path is invalid or file not added via qrc: %3")
                    .arg(subGroup, group, bin);
            }
        }
    }

    // seen is ordered by ChipGroupType, so when several required groups are missing, the one that
    // sorts first is named. Example: a GrelmSSD package with only a JMicronUSBtoNVMEbridge chip
    // gets here with PhisonSSD still unseen.
    for (const auto& mark : seen) {
        if (!mark.second)
            return QStringLiteral("Can not found description for firmware for chip group \"%1\" which is needed for "
                                  "this device.")
                .arg(QString::fromStdString(getGroupName(mark.first)));
    }
    // An empty string means the package passed every check.
    return QString();
}

QByteArray BundledUpdateJsonParser::content() const
{
    return d->text;
}

const char* BundledUpdateJsonParser::rawContent() const
{
    // The pointer belongs to the stored text and stays valid only until the content is next
    // replaced.
    return d->text.constData();
}

QString BundledUpdateJsonParser::brandName() const
{
    return d->brand;
}

std::optional<PackageRecord> BundledUpdateJsonParser::getRecord() const
{
    const QJsonValue device = d->root.value(QStringLiteral("Device"));
    // Without a Device object there is no record. A Device object is enough to get one, and its
    // UnixType is checked only later, by error().
    if (d->root.isEmpty() || !device.isObject())
        return std::nullopt;
    PackageRecord record;
    record.unixType = jsonText(device.toObject().value(QStringLiteral("UnixType")));
    record.chips = getChips();
    record.root = d->root;
    return record;
}

std::vector<PackageChip> BundledUpdateJsonParser::getChips() const
{
    std::vector<PackageChip> chips;
    const QJsonValue list = d->root.value(QStringLiteral("Chips"));
    if (!list.isArray())
        return chips;
    for (const QJsonValue& element : list.toArray()) {
        const QJsonObject object = element.toObject();
        const QJsonValue group = object.value(QStringLiteral("Group"));
        // Elements that are not objects, or lack a string Group, are dropped silently and never
        // reach error()'s group checks.
        if (!element.isObject() || !group.isString())
            continue;
        PackageChip chip;
        chip.group = jsonText(group);
        const QJsonValue variants = object.value(QStringLiteral("ChipVariants"));
        // A chip lists its variants under ChipVariants; without that array, the chip object is
        // read as its own single variant.
        if (variants.isArray()) {
            for (const QJsonValue& variant : variants.toArray()) {
                if (!variant.isObject())
                    continue;
                // Variants that fail readVariant are dropped but the chip is kept, and if none
                // survive, error() reports the chip as having no variant.
                if (auto read = readVariant(variant.toObject()))
                    chip.variants.push_back(std::move(*read));
            }
        } else if (auto read = readVariant(object)) {
            chip.variants.push_back(std::move(*read));
        }
        chips.push_back(std::move(chip));
    }
    return chips;
}

std::string BundledUpdateJsonParser::getWinType() const
{
    const QJsonValue winType = d->root.value(QStringLiteral("Device")).toObject().value(QStringLiteral("WinType"));
    // A missing Device or WinType, or a WinType that is not a string, gives an empty string.
    return winType.isString() ? winType.toString().toStdString() : std::string();
}

std::optional<PackageChipVariant> BundledUpdateJsonParser::readVariant(const QJsonObject& object)
{
    const QJsonValue config = object.value(QStringLiteral("Config"));
    const QJsonValue update = object.value(QStringLiteral("Update"));
    // Config must be an array and Update an object; if either is wrong or absent, the variant is
    // rejected.
    if (!config.isArray() || !update.isObject())
        return std::nullopt;
    PackageChipVariant variant;
    for (const QJsonValue& element : config.toArray()) {
        const QJsonObject identity = element.toObject();
        const QString vid = QStringLiteral("VID");
        const QString pid = QStringLiteral("PID");
        // Config entries that are not objects, or lack VID or PID, are skipped. If none are left,
        // the config is empty and error() rejects it.
        if (element.isObject() && identity.contains(vid) && identity.contains(pid))
            variant.config.push_back({ jsonHexValue(identity.value(vid)), jsonHexValue(identity.value(pid)) });
    }
    variant.update = update.toObject().toVariantMap();
    variant.subGroup = jsonText(object.value(QStringLiteral("SubGroup")));
    variant.firmwareVersion = jsonText(object.value(QStringLiteral("FirmwareVersion")));
    // The whole object is kept so that findBinResource can later read Update.Bin from it.
    variant.json = object;
    return variant;
}

QResource BundledUpdateJsonParser::findBinResource(const QJsonObject& variant)
{
    if (variant.isEmpty())
        return QResource(QString());
    const QString bin = variant.value(QStringLiteral("Update")).toObject().value(QStringLiteral("Bin")).toString();
    // An empty variant or an empty Bin text gives an invalid resource.
    if (bin.isEmpty())
        return QResource(QString());
    const QString name = QFileInfo(bin).filePath();

    // Only the package's own files: a built-in resource or a second file of the same name must never be
    // taken for the image.
    QString image;
    int matches = 0;
    // Every file under the injected prefix and its subdirectories is checked, and all matches are
    // counted, not just the first.
    QDirIterator walk(ExternalResourceLoader::injectResourcePrefix, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        if (namesImage(path, name)) {
            image = path;
            ++matches;
        }
    }
    // Exactly one match is accepted. No match gives an invalid resource, and so do two files named
    // fw.bin in different directories.
    return matches == 1 ? QResource(image) : QResource(QString());
}

} // namespace Talvo
