/*
 * Tests the parser that reads a JSON array of device reports into NativeDeviceRecord values. It
 * checks which elements the parser keeps, how each field is read, how a refill or a move changes
 * what parse() returns, and that a record list crosses threads through a queued connection. The
 * texts are written with ` in place of the double quote and turned back by json(). RecordSender
 * and RecordReceiver carry a parsed list from a watch thread to the main thread, naming the list
 * type exactly as registered.
 */
#include "NativeJsonParser.h"
#include "QtTestSupport.h"

#include <QSignalSpy>
#include <QThread>

using Talvo::NativeDeviceRecord;
using Talvo::NativeJsonParser;

namespace {

QByteArray json(const char* text)
{
    // Each backtick becomes a double quote; for example, {`a`:1} turns into {"a":1}.
    return QByteArray(text).replace('`', '"');
}

} // namespace

namespace Talvo {

// Sends a record list the way the update controller's watch thread does: a signal declared with the
// registered name, received queued on another thread.
class RecordSender : public QObject {
    Q_OBJECT
signals:
    // The parameter type is spelled with the registered name, so the SIGNAL string in
    // queuedBetweenThreads matches it.
    void reported(std::vector<NativeDeviceRecord> records);
};

class RecordReceiver : public QObject {
    Q_OBJECT
public:
    std::vector<NativeDeviceRecord> received;
    QThread* thread = nullptr;
public slots:
    // Runs on the receiver's thread. It keeps the list and records the thread, so the test can
    // check that the queue delivered the list there.
    void receive(std::vector<NativeDeviceRecord> records)
    {
        received = std::move(records);
        thread = QThread::currentThread();
    }
};

} // namespace Talvo

class NativeJsonParserTest : public QObject {
    Q_OBJECT

private slots:
    void reports_data();
    void reports();
    void fields();
    void nullAndRefill();
    void queuedBetweenThreads();
};

void NativeJsonParserTest::reports_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("chips"); // the records' Chip fields, in order

    // This is raw text, not yet passed through json(); the one-chip row converts it.
    const char* good = "{`Device`:{`Chip`:`NXP`},`Specific`:{}}";
    QTest::newRow("empty text") << QByteArray() << QStringList();
    // An object root gives no records, even when it holds a well-formed record: only an array is
    // read.
    QTest::newRow("an object") << json("{`Device`:{`Chip`:`NXP`},`Specific`:{}}") << QStringList();
    QTest::newRow("malformed") << json("[{`Device`:{}") << QStringList();
    QTest::newRow("empty array") << QByteArray("[]") << QStringList();
    QTest::newRow("one chip") << json("[") + json(good) + "]" << QStringList { "NXP" };
    // Elements that are not objects, that lack Device, or that hold Device as a text are skipped,
    // so only the last element gives a record.
    QTest::newRow("number, no Device, Device a text, then a chip")
        << json("[7,{`Specific`:{}},{`Device`:`x`,`Specific`:{}},{`Device`:{`Chip`:`A`},`Specific`:{`k`:1}}]")
        << QStringList { "A" };
    // A record needs Specific as an object. When it is missing or an array, the element is
    // dropped.
    QTest::newRow("without Specific, or Specific not an object")
        << json("[{`Device`:{`Chip`:`A`}},{`Device`:{`Chip`:`B`},`Specific`:[]},{`Device`:{`Chip`:`C`},`Specific`:{}}]")
        << QStringList { "C" };
}

void NativeJsonParserTest::reports()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, chips);

    // The same report from both constructors and from a refill.
    NativeJsonParser fromBytes(text);
    // constData() of an empty QByteArray points to an empty C string, so the empty-text row feeds
    // the same input here.
    NativeJsonParser fromCString(text.constData());
    NativeJsonParser refilled(QByteArray("[{}]"));
    // fillJson replaces the earlier text, so the [{}] given first must leave no trace.
    refilled.fillJson(text);
    for (const NativeJsonParser* parser : { &fromBytes, &fromCString, &refilled }) {
        QStringList read;
        for (const NativeDeviceRecord& record : parser->parse())
            read << record.Chip;
        QCOMPARE(read, chips);
    }
}

void NativeJsonParserTest::fields()
{
    const std::vector<NativeDeviceRecord> records = NativeJsonParser(json(R"([
        {"Device": {"UnixType": "Stoven", "Chip": "ASMedia USB to SATA bridge", "USBBridgeSerial": "0001",
                    "USBBridgeSerialTrim8Symbols": "1", "WinType": "Talvo Stoven", "VID": "0x174C", "PID": "55aa",
                    "DeviceVID": "0x2B61", "DevicePID": "5206", "FirmwareVersion": "1.2.3"},
         "Specific": {"Mode": "App", "Banks": [1, 2], "Flag": true}, "Family": 1},
        {"Device": {"UnixType": 3, "VID": 5964, "PID": "0x10000", "DeviceVID": "", "FirmwareVersion": ""},
         "Specific": {}}
    ])"))
                                                        .parse();
    QCOMPARE(records.size(), std::size_t(2));

    const NativeDeviceRecord& full = records[0];
    QCOMPARE(full.UnixType, QStringLiteral("Stoven"));
    QCOMPARE(full.Chip, QStringLiteral("ASMedia USB to SATA bridge"));
    QCOMPARE(full.USBBridgeSerial, QStringLiteral("0001"));
    // Identifiers are read from hex texts with or without a 0x prefix: "55aa" gives 0x55AA.
    QCOMPARE(full.VID, quint16(0x174C));
    QCOMPARE(full.PID, quint16(0x55AA));
    QCOMPARE(full.DeviceVID, quint16(0x2B61));
    QCOMPARE(full.DevicePID, quint16(0x5206));
    QCOMPARE(full.FirmwareVersion, QStringLiteral("1.2.3"));
    // Specific keeps its JSON types: a list of numbers and a boolean.
    QCOMPARE(full.Specific, (QVariantMap { { "Mode", "App" }, { "Banks", QVariantList { 1, 2 } }, { "Flag", true } }));

    // Absent or non-text fields: null texts and zero identifiers; an empty text stays empty.
    const NativeDeviceRecord& sparse = records[1];
    QVERIFY(sparse.UnixType.isNull());
    QVERIFY(sparse.Chip.isNull());
    QVERIFY(sparse.USBBridgeSerial.isNull());
    // A VID given as the number 5964 reads as 0. A PID of "0x10000", which is 65536 and beyond 16
    // bits, reads as 0 too.
    QCOMPARE(sparse.VID, quint16(0));
    QCOMPARE(sparse.PID, quint16(0));
    // An empty text reads as 0.
    QCOMPARE(sparse.DeviceVID, quint16(0));
    QCOMPARE(sparse.DevicePID, quint16(0));
    QVERIFY(!sparse.FirmwareVersion.isNull());
    QVERIFY(sparse.FirmwareVersion.isEmpty());
    QVERIFY(sparse.Specific.isEmpty());
}

void NativeJsonParserTest::nullAndRefill()
{
    // A null char pointer gives a parser with no records.
    NativeJsonParser parser(static_cast<const char*>(nullptr));
    QVERIFY(parser.parse().empty());
    parser.fillJson(json("[{`Device`:{`Chip`:`X`},`Specific`:{}}]"));
    QCOMPARE(parser.parse().size(), std::size_t(1));
    // The moved-to parser keeps the filled text.
    NativeJsonParser moved(std::move(parser));
    QCOMPARE(moved.parse().at(0).Chip, QStringLiteral("X"));
    moved.fillJson("not json");
    // Text that isn't JSON gives no records.
    QVERIFY(moved.parse().empty());
}

void NativeJsonParserTest::queuedBetweenThreads()
{
    // Registering first lets the queued connection copy a std::vector<NativeDeviceRecord>
    // argument.
    Talvo::registerNativeDeviceRecordList();
    QThread watch;
    Talvo::RecordSender sender;
    Talvo::RecordReceiver receiver;
    // The sender lives on the watch thread, while the receiver stays on the main thread.
    sender.moveToThread(&watch);
    // Connected by signature, as QML and string connections see it: only the registered name resolves.
    QVERIFY(connect(&sender, SIGNAL(reported(std::vector<NativeDeviceRecord>)), &receiver,
        SLOT(receive(std::vector<NativeDeviceRecord>)), Qt::QueuedConnection));
    watch.start();
    // The functor runs on the sender's thread once watch runs its loop, so the signal is emitted
    // there.
    QMetaObject::invokeMethod(&sender, [&] {
        emit sender.reported(
            NativeJsonParser(json("[{`Device`:{`Chip`:`NXP`,`VID`:`0x2B61`},`Specific`:{`a`:1}}]")).parse());
    });
    // QTRY_COMPARE spins the main loop, which delivers the queued call.
    QTRY_COMPARE(receiver.received.size(), std::size_t(1));
    QCOMPARE(receiver.thread, QThread::currentThread());
    QCOMPARE(receiver.received[0].Chip, QStringLiteral("NXP"));
    QCOMPARE(receiver.received[0].VID, quint16(0x2B61));
    QCOMPARE(receiver.received[0].Specific.value("a").toInt(), 1);
    // The thread is stopped and joined before the sender and receiver go out of scope.
    watch.quit();
    watch.wait();
}

// The caller takes ownership of the returned test object.
QObject* makeNativeJsonParserTest()
{
    return new NativeJsonParserTest;
}

#include "NativeJsonParserTest.moc"
