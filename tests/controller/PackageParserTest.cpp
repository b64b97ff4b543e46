/*
 * Tests the parser that reads an update package's JSON description from a file or resource,
 * validates it, and finds each chip variant's firmware image among the resources under :/inject.
 * validation() writes each data row to a file, parses it and compares the single error text. When
 * the message ends in a list, it compares the prefix and then the full set of quoted names.
 * readingTheDescription checks what is read whether or not the package is valid, and
 * setContentSignals checks setContent's return value and signal order. findBinResource checks how
 * a Bin name is matched, and samplePackage reads a real package from a registered rcc file.
 */
#include "BundledUpdateJsonParser.h"
#include "QtTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <set>

using Talvo::BundledUpdateJsonParser;

namespace {

// JSON written with ` for ", so that the texts below stay readable.
QByteArray json(const char* text)
{
    return QByteArray(text).replace('`', '"');
}

// A package of the brand "Talvo" for the device `winType` with the given chips (a JSON array's inside).
QByteArray package(const char* winType, const char* chips)
{
    // The chips text is inserted verbatim, so the macros below can be joined with "," by literal
    // concatenation.
    QByteArray text = QByteArray("{`BrandName`:`Talvo`,`Device`:{`UnixType`:`Test`,`WinType`:`") + winType
        + "`},`Chips`:[" + chips + "]}";
    // Most rows pass an empty winType; only the Talvo Stoven rows meet the rules on required
    // groups.
    return text.replace('`', '"');
}

// A valid chip of each kind the cases need; every one has identities of its own.
#define ASM                                                                                                            \
    "{`Group`:`ASMedia USB to SATA bridge`,`ChipVariants`:[{`SubGroup`:`ASM1153E`,`FirmwareVersion`:`1.0`,"            \
    "`Config`:[{`VID`:`0x2E7A`,`PID`:`0x1083`}],`Update`:{`Bin`:`fw.bin`}}]}"
// ASM and NXP hold their single variant in a ChipVariants list.
#define NXP                                                                                                            \
    "{`Group`:`NXP`,`ChipVariants`:[{`SubGroup`:`NXP_Stoven`,`FirmwareVersion`:`2.0`,"                                 \
    "`Config`:[{`VID`:`0x2B61`,`PID`:`0x5206`}],`Update`:{`Bin`:`firmware/app.bin`}}]}"
// PHISON puts its subgroup, version, config and update directly on the chip, with no ChipVariants
// list.
#define PHISON                                                                                                         \
    "{`Group`:`Phison SSD`,`SubGroup`:`JMCXKSSD`,`FirmwareVersion`:`3.0`,`Config`:[{`VID`:`1`,`PID`:`2`}],"            \
    "`Update`:{`Bin`:`old_fw.bin`}}"

// The lists of all names, as the messages must hold them (in any order).
const QStringList allGroups = { "ASMedia USB to SATA bridge", "Phison SSD", "SCSI to NXP bridge",
    "SCSI to STM32 bridge", "STM32 DFU bridge", "HID DFU bridge", "JMicron Usb to NVME bridge", "NXP" };
const QStringList allSubGroups = { "ASMRecovery", "ASM1051", "ASM1051E", "ASM1053", "ASM1153", "ASM1153E", "ASM235CM",
    "ASM225CM", "ASM1156R", "ASM1352R", "ASMYskra", "ASMPirelkHDD", "Quib", "Quib_NewChipSet", "ASMTamsel",
    "ASMQuorrin", "NXP_PaironDock", "NXP_GrelmRAIDPro", "NXP_Wexamb", "NXP_Stoven", "NXP_PirelkHDD", "NXP_FlashDrive",
    "NXP_ASMediaBridgeQuib", "STM32_ASMediaBridgeTamsel", "STM32_ASMediaBridgeTamsel2", "STM32dfuASMQuorrin",
    "JMCXKSSD", "JMicron Chip", "JMicron Chip Without NVRAM", "HIDdfu_ASMTrulow", "HIDdfu_Benvast", "HIDdfu_Olvendra",
    "HIDdfu_OlvendraDFU", "HIDdfu_BenvastDFU" };

std::set<QString> quoted(const QStringList& names)
{
    std::set<QString> set;
    for (const QString& name : names)
        set.insert(QLatin1Char('"') + name + QLatin1Char('"'));
    return set;
}

QString writeDescription(const QString& name, const QByteArray& text)
{
    // The file is named after the data tag.
    const QString path = freshDir(QStringLiteral("descriptions")) + QLatin1Char('/') + name + QStringLiteral(".json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

// Tells validation() whether the message ends in a list of all groups, a list of all subgroups, or
// no list.
enum class NameList { None, Groups, SubGroups };
// Declared as a metatype so that it can serve as a QTest data column.
Q_DECLARE_METATYPE(NameList)

class PackageParserTest : public QObject {
    Q_OBJECT

private slots:
    void validation_data();
    void validation();
    void readingTheDescription();
    void setContentSignals();
    void findBinResource_data();
    void findBinResource();
    void samplePackage();
};

void PackageParserTest::validation_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message"); // with a list of all names: the part before the list
    QTest::addColumn<NameList>("list");
    const auto none = NameList::None;

    const char* brandOnly = "{`BrandName`:`Talvo`}";
    // An empty text fails before any parsing.
    QTest::newRow("empty text") << QByteArray() << "JSON data is empty" << none;
    const QString noRoot = "JSON root is empty, or json document can't be parsed";
    QTest::newRow("not JSON") << QByteArray("BrandName: Talvo") << noRoot << none;
    QTest::newRow("array") << QByteArray("[{}]") << noRoot << none;
    // An array root and an empty object both give the same error as text that can't be parsed.
    QTest::newRow("empty object") << QByteArray("{}") << noRoot << none;
    const QString brand = "BrandName should be 'Mirrane' or 'Talvo'";
    QTest::newRow("no brand") << json("{`Device`:{}}") << brand << none;
    // The brand is matched case-sensitively.
    QTest::newRow("brand in other case") << json("{`BrandName`:`talvo`}") << brand << none;
    QTest::newRow("brand a number") << json("{`BrandName`:1}") << brand << none;
    const QString noRecord = "Can't parse update device record in JSON document";
    QTest::newRow("no device") << json(brandOnly) << noRecord << none;
    // Device must be an object.
    QTest::newRow("device a text") << json("{`BrandName`:`Mirrane`,`Device`:`Stoven`}") << noRecord << none;
    QTest::newRow("no unix type") << json("{`BrandName`:`Talvo`,`Device`:{`WinType`:`x`}}")
                                  << "Can't parse device type in JSON document" << none;
    // An empty UnixType fails like a missing one.
    QTest::newRow("empty unix type") << json("{`BrandName`:`Talvo`,`Device`:{`UnixType`:``}}")
                                     << "Can't parse device type in JSON document" << none;
    const QString noChips = "Can't parse chips in JSON document, or chips are empty";
    QTest::newRow("no chips") << json("{`BrandName`:`Talvo`,`Device`:{`UnixType`:`T`}}") << noChips << none;
    QTest::newRow("chips an object") << json("{`BrandName`:`Talvo`,`Device`:{`UnixType`:`T`},`Chips`:{}}") << noChips
                                     << none;
    // A chip whose Group is not a text is dropped, which leaves the chip list empty.
    QTest::newRow("only chip has a numeric group") << package("", "{`Group`:1}") << noChips << none;

    QTest::newRow("unknown group")
        << package("", "{`Group`:`USB hub`}")
        << "Can't parse \"USB hub\" group for chip. Seems like it is unsupported group. List of all available "
           "groups is: "
        << NameList::Groups;
    // A placeholder inside a name stays as it is.
    QTest::newRow("group holding %2")
        << package("", "{`Group`:`hub %2`}")
        << "Can't parse \"hub %2\" group for chip. Seems like it is unsupported group. List of all available groups "
           "is: "
        << NameList::Groups;
    // For this device, only the two listed groups are supported, so any other group fails even
    // when its chip is well formed.
    QTest::newRow("group not required by the device")
        << package("Talvo Stoven", ASM "," PHISON)
        << "Found chip group \"Phison SSD\" which is not supported for this device. List of supported subgroups is: "
           "ASMedia USB to SATA bridge; NXP"
        << none;
    QTest::newRow("required group twice")
        << package("Talvo Stoven", ASM "," ASM)
        << "Found second block for group \"ASMedia USB to SATA bridge\". All group must describe only once." << none;
    // The number and the variant without Update are both passed over, so no variant is readable.
    QTest::newRow("no readable variant") << package(
        "", "{`Group`:`NXP`,`ChipVariants`:[1,{`SubGroup`:`NXP_Stoven`,`Config`:[]}]}")
                                         << "There are no any correct subgroup variant found for group NXP" << none;
    QTest::newRow("unknown subgroup")
        << package("", "{`Group`:`NXP`,`SubGroup`:`NXP_Hub`,`Config`:[],`Update`:{}}")
        << "Can't parse \"NXP_Hub\" subgroup of group \"NXP\" for chip. Seems like it is unsupported subgroup. List "
           "of all available subgroups is: "
        << NameList::SubGroups;
    QTest::newRow("no firmware version")
        << package("", "{`Group`:`NXP`,`SubGroup`:`NXP_Stoven`,`Config`:[],`Update`:{}}")
        << "Can't parse firmware version in \"NXP_Stoven\" subgroup of group \"NXP\" for chip. Seems like record is "
           "null or empty."
        << none;
    // The number and the entry lacking PID are both dropped, which leaves the config empty.
    QTest::newRow("no usable identity")
        << package("",
               "{`Group`:`NXP`,`SubGroup`:`NXP_Stoven`,`FirmwareVersion`:``,`Config`:[1,{`VID`:`1`}],"
               "`Update`:{}}")
        << "Can't config in \"NXP_Stoven\" subgroup of group \"NXP\" for chip. Seems like record is null or empty."
        << none;
    // "174C" and "0x174C" both read as 5964, and "1234" reads as 4660, so the pair repeats across
    // the two chips.
    QTest::newRow("same identity in two chips")
        << package("",
               "{`Group`:`NXP`,`SubGroup`:`NXP_Stoven`,`FirmwareVersion`:`1`,`Config`:[{`VID`:`174C`,"
               "`PID`:`1234`}],`Update`:{`Bin`:`fw.bin`}},"
               "{`Group`:`NXP`,`SubGroup`:`NXP_Stoven`,`FirmwareVersion`:`1`,`Config`:[{`VID`:`0x174C`,"
               "`PID`:`0x1234`}],`Update`:{`Bin`:`fw.bin`}}")
        << "There is duplicate vid pid pair in config. For vid 5964 pid 4660." << none;
    // The numeric VID 5964 reads as 0, which collides with the text "0" for the same PID 7 within
    // one config.
    QTest::newRow("numeric vendor reads as 0") << package("",
        "{`Group`:`NXP`,`SubGroup`:`NXP_Stoven`,`FirmwareVersion`:`1`,`Config`:[{`VID`:5964,"
        "`PID`:`7`},{`VID`:`0`,`PID`:`7`}],`Update`:{`Bin`:`fw.bin`}}")
                                               << "There is duplicate vid pid pair in config. For vid 0 pid 7." << none;
    QTest::newRow("no Bin")
        << package("",
               "{`Group`:`NXP`,`SubGroup`:`NXP_Stoven`,`FirmwareVersion`:`1`,`Config`:[{`VID`:`1`,"
               "`PID`:`1`}],`Update`:{}}")
        << "Can't find bin file for \"NXP_Stoven\" subgroup of group \"NXP\" for chip. Seems like path is invalid or "
           "file not added via qrc: not found \"Bin\" field"
        << none;
    // A resource outside :/inject does not count as the package's bin.
    QTest::newRow("Bin not in the package")
        << package("",
               "{`Group`:`NXP`,`SubGroup`:`NXP_Stoven`,`FirmwareVersion`:`1`,`Config`:[{`VID`:`1`,"
               "`PID`:`1`}],`Update`:{`Bin`:`builtin_only.bin`}}")
        << "Can't find bin file for \"NXP_Stoven\" subgroup of group \"NXP\" for chip. Seems like path is invalid or "
           "file not added via qrc: builtin_only.bin"
        << none;
    // The check for required groups comes after all chips were read.
    QTest::newRow("required group missing")
        << package("Talvo Stoven", ASM)
        << "Can not found description for firmware for chip group \"NXP\" which is needed for this device." << none;
    // The first failing check wins: the subgroup of the first chip before the missing group.
    QTest::newRow("first fault in document order")
        << package("Talvo Stoven", "{`Group`:`NXP`,`SubGroup`:`Hub`,`Config`:[],`Update`:{}}," ASM)
        << "Can't parse \"Hub\" subgroup of group \"NXP\" for chip. Seems like it is unsupported subgroup. List of "
           "all available subgroups is: "
        << NameList::SubGroups;

    // An empty message here means that the error must be null.
    QTest::newRow("valid: both required groups") << package("Talvo Stoven", NXP "," ASM) << "" << none;
    // With a WinType that has no rules, a group may repeat and required groups may be absent. The
    // two chips of the same group differ in PID (2 and 3), so there is no duplicate pair.
    QTest::newRow("valid: unknown device, group twice, any omitted") << package("Talvo Nowhere",
        PHISON "," NXP ",{`Group`:`Phison SSD`,`SubGroup`:`JMCXKSSD`,`FirmwareVersion`:`3.1`,`Config`:[{`VID`:"
               "`1`,`PID`:`3`}],`Update`:{`Bin`:`fw.bin`}}") << "" << none;
    // A chip with no variant list is read as one variant, and an empty version passes. The chip
    // with a numeric group is dropped, and "FW.BIN" finds fw.bin regardless of case.
    QTest::newRow("valid: chip without variant list, empty version") << package("Talvo K'6013",
        "{`Group`:`ASMedia USB to SATA bridge`,`SubGroup`:`ASM1153E`,`FirmwareVersion`:``,`Config`:[{`VID`:"
        "`0x2E7A`,`PID`:`0x1083`}],`Update`:{`Bin`:`FW.BIN`}},{`Group`:7}")
                                                                     << "" << none;
    // Mirrane is the other accepted brand.
    QTest::newRow("valid: Mirrane") << json("{`BrandName`:`Mirrane`,`Device`:{`UnixType`:`Q`},`Chips`:[" NXP "]}") << ""
                                    << none;
}

void PackageParserTest::validation()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    QFETCH(NameList, list);

    BundledUpdateJsonParser parser(writeDescription(QString::fromLatin1(QTest::currentDataTag()), text));
    // The content is the file's bytes, unchanged.
    QCOMPARE(parser.content(), text);
    const QString error = parser.error();
    // isValid(), the valid and error properties and error() must agree: the package is valid
    // exactly when the error is empty.
    QCOMPARE(parser.isValid(), error.isEmpty());
    QCOMPARE(parser.property("error").toString(), error);
    QCOMPARE(parser.property("valid").toBool(), error.isEmpty());
    if (list == NameList::None) {
        QCOMPARE(error, message);
        // A valid parse leaves the error null, and an invalid one leaves it non-null.
        QCOMPARE(error.isNull(), message.isEmpty());
        return;
    }
    QVERIFY2(error.startsWith(message), qPrintable(error));
    // The rest after the prefix is split at "; "; for example, "A"; "B" gives two members.
    const QStringList members = error.mid(message.size()).split(QStringLiteral("; "));
    const std::set<QString> expected = quoted(list == NameList::Groups ? allGroups : allSubGroups);
    // Comparing the counts as well catches a name listed twice, which the set alone would hide.
    QCOMPARE(std::size_t(members.size()), expected.size());
    QCOMPARE(std::set<QString>(members.begin(), members.end()), expected);
}

void PackageParserTest::readingTheDescription()
{
    // The lower-case brand would fail validation, but the description is still read.
    BundledUpdateJsonParser parser(writeDescription(QStringLiteral("reading"),
        json("{`BrandName`:`talvo`,`Device`:{`UnixType`:`Pairon`,`WinType`:`Talvo Pairon Dock`},`Chips`:["
             "{`Group`:`ASMedia USB to SATA bridge`,`SubGroup`:`ASM1153`,`FirmwareVersion`:``,`Extra`:1,"
             "`Config`:[{`VID`:`174C`,`PID`:`0x55aa`},7,{`VID`:`0x174C`,`PID`:`55AA`},{`VID`:5964,`PID`:`1`},"
             "{`PID`:`2`},{`VID`:`zz`,`PID`:`0x10000`}],`Update`:{`Bin`:`fw.bin`,`Retries`:3}},"
             "{`Group`:`NXP`,`ChipVariants`:[{`SubGroup`:`NXP_PaironDock`,`Config`:[],`Update`:{}},"
             "{`Config`:[],`Update`:[]},`x`]},"
             "{`Group`:false},`chip`]}")));
    // The brand is read as written, lower case included.
    QCOMPARE(parser.brandName(), QStringLiteral("talvo"));
    QCOMPARE(parser.getWinType(), std::string("Talvo Pairon Dock"));

    const std::optional<PackageRecord> record = parser.getRecord();
    QVERIFY(record.has_value());
    QCOMPARE(record->unixType, QStringLiteral("Pairon"));
    QCOMPARE(record->root.value("BrandName").toString(), QStringLiteral("talvo"));
    QCOMPARE(record->chips.size(), std::size_t(2));

    // A chip without a variant list is its own only variant.
    const PackageChip& bridge = record->chips[0];
    QCOMPARE(bridge.group, QStringLiteral("ASMedia USB to SATA bridge"));
    QCOMPARE(bridge.variants.size(), std::size_t(1));
    const PackageChipVariant& variant = bridge.variants[0];
    QCOMPARE(variant.subGroup, QStringLiteral("ASM1153"));
    QVERIFY(!variant.firmwareVersion.isNull());
    QVERIFY(variant.firmwareVersion.isEmpty());
    // Of the six Config entries, the number is skipped and the repeated pair kept. The numeric VID
    // reads as 0, the entry without a VID is dropped, and "zz" with "0x10000" reads as 0 for both.
    const std::vector<Talvo::VidPidType> config = { { 0x174C, 0x55AA }, { 0x174C, 0x55AA }, { 0, 1 }, { 0, 0 } };
    QVERIFY(variant.config == config);
    QCOMPARE(variant.update, (QVariantMap { { "Bin", "fw.bin" }, { "Retries", 3 } }));
    QCOMPARE(variant.json.value("Extra").toInt(), 1);
    // The variant's json is the whole chip object, extra keys included, because the chip has no
    // variant list.
    QCOMPARE(variant.json, record->root.value("Chips").toArray().at(0).toObject());

    // Only the variant with an array Config and an object Update is read; its missing version is null.
    const PackageChip& micro = record->chips[1];
    QCOMPARE(micro.group, QStringLiteral("NXP"));
    QCOMPARE(micro.variants.size(), std::size_t(1));
    QCOMPARE(micro.variants[0].subGroup, QStringLiteral("NXP_PaironDock"));
    QVERIFY(micro.variants[0].firmwareVersion.isNull());
    QVERIFY(micro.variants[0].config.empty());
    // getChips gives the same two chips; the chip with a false group and the text element are
    // dropped.
    QCOMPARE(parser.getChips().size(), std::size_t(2));

    BundledUpdateJsonParser noDevice(writeDescription(QStringLiteral("no device"), json("{`Chips`:[]}")));
    QVERIFY(!noDevice.getRecord().has_value());
    // Without a Device object there is no record, and the WinType is empty.
    QCOMPARE(noDevice.getWinType(), std::string());
}

void PackageParserTest::setContentSignals()
{
    // A missing file reads as empty content.
    BundledUpdateJsonParser parser(testTmp() + QStringLiteral("/no/such/update.json"));
    QCOMPARE(parser.error(), QStringLiteral("JSON data is empty"));
    QVERIFY(parser.content().isEmpty());
    QCOMPARE(QByteArray(parser.rawContent()), QByteArray());

    QList<QString> order;
    connect(&parser, &BundledUpdateJsonParser::contentChanged, this, [&] { order << "content"; });
    connect(&parser, &BundledUpdateJsonParser::statusChanged, this, [&] { order << "status"; });
    // The content is already empty, so nothing changes: setContent returns false and emits no
    // signal.
    QVERIFY(!parser.setContent(QByteArray()));
    QVERIFY(order.isEmpty());

    const QByteArray text = package("", NXP);
    QVERIFY(parser.setContent(text));
    // A change emits contentChanged before statusChanged.
    QCOMPARE(order, (QList<QString> { "content", "status" }));
    QCOMPARE(QByteArray(parser.rawContent()), text);
    QCOMPARE(parser.property("brandName").toString(), QStringLiteral("Talvo"));
    // The same text again changes nothing and emits nothing.
    QVERIFY(!parser.setContent(text));
    QCOMPARE(order.size(), 2);
    // A different text that fails validation still emits both signals, although setContent returns
    // false.
    QVERIFY(!parser.setContent(json("{`BrandName`:`Other`}")));
    QCOMPARE(order.size(), 4);
    // The brand is updated from the new content even though it is invalid.
    QCOMPARE(parser.brandName(), QStringLiteral("Other"));
}

void PackageParserTest::findBinResource_data()
{
    QTest::addColumn<QJsonObject>("variant");
    QTest::addColumn<QString>("image"); // empty: no valid resource
    const auto bin = [](const QJsonValue& name) {
        return QJsonObject { { "Update", QJsonObject { { "Bin", name } } } };
    };

    // fw.bin finds fw.bin and not old_fw.bin, which ends with it: names match whole.
    QTest::newRow("bare name") << bin("fw.bin") << ":/inject/fw.bin";
    QTest::newRow("name beside a longer one") << bin("old_fw.bin") << ":/inject/old_fw.bin";
    // app.bin sits in a folder and is still found by its name alone.
    QTest::newRow("bare name in a folder") << bin("app.bin") << ":/inject/firmware/app.bin";
    QTest::newRow("path below the prefix") << bin("firmware/app.bin") << ":/inject/firmware/app.bin";
    QTest::newRow("full resource path") << bin(":/inject/firmware/app.bin") << ":/inject/firmware/app.bin";
    // Matching ignores case; the resource keeps its own lower-case path.
    QTest::newRow("upper case") << bin("FIRMWARE/APP.BIN") << ":/inject/firmware/app.bin";
    // A folder part picks one of two files that share a name.
    QTest::newRow("one folder of two") << bin("right/dup.bin") << ":/inject/right/dup.bin";
    // The same bare name in two folders is ambiguous and finds nothing.
    QTest::newRow("one name in two folders") << bin("dup.bin") << "";
    // Path parts match whole components: "ware" does not match "firmware".
    QTest::newRow("part of a component") << bin("ware/app.bin") << "";
    QTest::newRow("only a built-in resource") << bin("builtin_only.bin") << "";
    // A folder name does not match, because the result must be a file.
    QTest::newRow("folder, not a file") << bin("firmware") << "";
    QTest::newRow("empty name") << bin("") << "";
    // Bin must be a text.
    QTest::newRow("name a number") << bin(3) << "";
    QTest::newRow("no Bin") << QJsonObject { { "Update", QJsonObject() } } << "";
    QTest::newRow("empty object") << QJsonObject() << "";
}

void PackageParserTest::findBinResource()
{
    QFETCH(QJsonObject, variant);
    QFETCH(QString, image);

    // No image is the resource of an empty path, which names no file.
    const QResource resource = BundledUpdateJsonParser::findBinResource(variant);
    // The resource is valid and a file exactly when an image is expected.
    QCOMPARE(resource.isValid() && QFileInfo(resource.absoluteFilePath()).isFile(), !image.isEmpty());
    QCOMPARE(resource.fileName(), image);
    if (!image.isEmpty())
        QCOMPARE(resource.absoluteFilePath(), image);
}

void PackageParserTest::samplePackage()
{
    // The sample package is an rcc file that is registered for this case and unregistered at its
    // end.
    const QString rcc = QStringLiteral(QUENLOW_PACKAGES_DIR "/sample/data.rcc");
    QVERIFY(QResource::registerResource(rcc));
    {
        BundledUpdateJsonParser parser(QStringLiteral(":/inject/update.json"));
        QCOMPARE(parser.error(), QString());
        QVERIFY(parser.isValid());
        QCOMPARE(parser.brandName(), QStringLiteral("Talvo"));
        const std::optional<PackageRecord> record = parser.getRecord();
        QVERIFY(record.has_value());
        QCOMPARE(record->unixType, QStringLiteral("Talvo K6013"));
        QCOMPARE(record->chips.size(), std::size_t(1));
        const PackageChipVariant& variant = record->chips[0].variants.at(0);
        QCOMPARE(variant.firmwareVersion, QStringLiteral("211028.00.03.00"));
        QVERIFY(variant.config == (std::vector<Talvo::VidPidType> { { 0x2E7A, 0x1083 } }));

        const QResource image = BundledUpdateJsonParser::findBinResource(variant.json);
        QCOMPARE(image.absoluteFilePath(), QStringLiteral(":/inject/firmware/K6013_ASM1153E_211028.bin"));
        QFile source(QStringLiteral(QUENLOW_PACKAGES_SOURCE_DIR "/sample/firmware/K6013_ASM1153E_211028.bin"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        // The image's bytes equal the source firmware file.
        QCOMPARE(image.uncompressedData(), source.readAll());
    }
    QVERIFY(QResource::unregisterResource(rcc));
}

QObject* makePackageParserTest()
{
    // The caller takes ownership of the returned test object.
    return new PackageParserTest;
}

#include "PackageParserTest.moc"
