// The alias properties of the controller: the marketing name of the first connected device that a
// family's table knows, by the chip's USB identity.

#include "BundledUpdateJsonParser.h"
#include "QtTestSupport.h"
#include "UpdateManagerController.h"

#include "ProductIds.h"
#include "VendorIds.h"

using Talvo::MirraneVendorId;
using Talvo::NativeDeviceRecord;
using Talvo::TalvoVendorId;
using Talvo::UpdateManagerController;

namespace {

// A USB vendor and product pair, used both for a record's chip identity and for the model identity
// it may carry.
struct Identity {
    quint16 vid;
    quint16 pid;
};

// The chip pair fills VID and PID, and the model pair fills DeviceVID and DevicePID, which are
// zero by default. The serial is "S" and the decimal product id, so product 0x2021 gives "S8225".
NativeDeviceRecord record(Identity chip, Identity device = { 0, 0 })
{
    NativeDeviceRecord r;
    r.UnixType = QStringLiteral("Tamsel");
    r.Chip = QStringLiteral("ASMedia USB to SATA bridge");
    r.USBBridgeSerial = QStringLiteral("S%1").arg(chip.pid);
    r.VID = chip.vid;
    r.PID = chip.pid;
    r.DeviceVID = device.vid;
    r.DevicePID = device.pid;
    r.FirmwareVersion = QStringLiteral("1.0");
    return r;
}

// The three alias properties as QML reads them.
QStringList aliasProperties(const UpdateManagerController& c)
{
    // QObject::property on a name the controller does not declare gives an invalid QVariant, so a
    // missing property reads as an empty string, not an error.
    return { c.property("tamselDeviceAlias").toString(), c.property("tamsel2DeviceAlias").toString(),
        c.property("quorrinDeviceAlias").toString() };
}

} // namespace

// Lets the QTest columns and QFETCH carry std::vector<Identity>; without it the data columns do
// not compile.
Q_DECLARE_METATYPE(std::vector<Identity>)

class ControllerAliasTest : public QObject {
    Q_OBJECT

private slots:
    void aliases_data();
    void aliases();
    void everyFamilyIdentityHasItsAlias();
};

void ControllerAliasTest::aliases_data()
{
    QTest::addColumn<std::vector<Identity>>("chips");
    QTest::addColumn<std::vector<Identity>>("devices"); // the model's identity of each record
    QTest::addColumn<QStringList>("expected");

    const QString hdd = QStringLiteral("Nembrax Gaming HDD");
    const QString console = QStringLiteral("Nembrax Gaming HDD Console Edition");
    const QString drive = QStringLiteral("Nembrax Gaming Hard Drive");
    const QString hub = QStringLiteral("Nembrax Gaming Hub");
    const std::vector<Identity> none;

    QTest::newRow("no device") << none << none << QStringList { "", "", "" };
    QTest::newRow("Tamsel 0x2021") << std::vector<Identity> { { MirraneVendorId, 0x2021 } } << none
                                   << QStringList { hdd, "", "" };
    // The first record's pair matches no table, as the brand vendor row below shows, so the second
    // record alone sets the second family's alias.
    QTest::newRow("second of two in Tamsel2") << std::vector<Identity> { { TalvoVendorId, 0x1096 },
        { MirraneVendorId, 0x204C } } << none << QStringList { "", drive, "" };
    QTest::newRow("Quorrin hub") << std::vector<Identity> { { MirraneVendorId, 0x2022 } } << none
                                 << QStringList { "", "", hub };
    // Both products belong to the first family. The earlier record, 0x2001, decides, so its
    // console-edition name shows instead of the plain name that 0x2020 would give.
    QTest::newRow("first known record wins") << std::vector<Identity> { { MirraneVendorId, 0x2001 },
        { MirraneVendorId, 0x2020 } } << none << QStringList { console, "", "" };
    // Each property takes the first known record of its own family independently, so the order of
    // the three records across families does not matter.
    QTest::newRow("one device per family") << std::vector<Identity> { { MirraneVendorId, 0x2055 },
        { MirraneVendorId, 0x2022 }, { MirraneVendorId, 0x2020 } }
                                           << none << QStringList { hdd, drive, hub };
    // Lookup keys on the vendor as well as the product: 0x2021 under this vendor constant names
    // nothing.
    QTest::newRow("the brand's vendor identifier")
        << std::vector<Identity> { { TalvoVendorId, 0x2021 } } << none << QStringList { "", "", "" };
    // The chip's identity counts, not the model's.
    QTest::newRow("model identity only") << std::vector<Identity> { { 0x174C, 0x1153 } }
                                         << std::vector<Identity> { { MirraneVendorId, 0x2021 } }
                                         << QStringList { "", "", "" };
}

void ControllerAliasTest::aliases()
{
    QFETCH(std::vector<Identity>, chips);
    QFETCH(std::vector<Identity>, devices);
    QFETCH(QStringList, expected);

    std::vector<NativeDeviceRecord> records;
    // The i-th chip is paired with the i-th model identity; chips past the end of the devices list
    // get a zero model identity.
    for (std::size_t i = 0; i < chips.size(); ++i)
        records.push_back(record(chips[i], i < devices.size() ? devices[i] : Identity { 0, 0 }));
    // A fresh controller per row, fed the records directly through invalidateWith so no engine
    // report is involved.
    UpdateManagerController c(nullptr, nullptr, false);
    c.invalidateWith(records);
    QCOMPARE(aliasProperties(c), expected);
}

// Each product of the three families is named in its own family's table and in no other; the console
// editions carry a name of their own.
void ControllerAliasTest::everyFamilyIdentityHasItsAlias()
{
    struct Family {
        std::vector<std::uint16_t> products;
        int property;
        std::vector<std::uint16_t> named; // the products with the family's own name
        QString name;
    };
    // The property column is the index into aliasProperties' list. For the second family every
    // product is named, so it contributes no console editions.
    const Family families[] = {
        { Talvo::productList(Talvo::TamselProductIds), 0, { 0x2020, 0x2021 }, "Nembrax Gaming HDD" },
        { Talvo::productList(Talvo::Tamsel2ProductIds), 1, Talvo::productList(Talvo::Tamsel2ProductIds),
            "Nembrax Gaming Hard Drive" },
        { Talvo::productList(Talvo::QuorrinProductIds), 2, { 0x2022 }, "Nembrax Gaming Hub" },
    };
    int consoleEditions = 0;
    for (const Family& family : families) {
        for (std::uint16_t pid : family.products) {
            UpdateManagerController c(nullptr, nullptr, false);
            // One record per controller, so only this product can set any alias.
            c.invalidateWith({ record({ MirraneVendorId, pid }) });
            const QStringList found = aliasProperties(c);
            // Exactly the family's own property is set, which shows the product is in no other
            // family's table.
            for (int property = 0; property < 3; ++property)
                QCOMPARE(found[property].isEmpty(), property != family.property);
            const bool named = std::find(family.named.begin(), family.named.end(), pid) != family.named.end();
            QCOMPARE(found[family.property] == family.name, named);
            // A product outside the named list must carry a longer name that still begins with the
            // family name; those are the console editions counted.
            if (!named) {
                QVERIFY(found[family.property].startsWith(family.name));
                ++consoleEditions;
            }
        }
    }
    // The total over all families, so adding or dropping an unnamed product in the first or third
    // table changes this count.
    QCOMPARE(consoleEditions, 12);
}

// Factory through which a runner outside this file creates the test without seeing its class,
// which is declared only here.
QObject* makeControllerAliasTest()
{
    return new ControllerAliasTest;
}

#include "ControllerAliasTest.moc"
