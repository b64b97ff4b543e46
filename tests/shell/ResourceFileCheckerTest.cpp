#include "ResourceFileChecker.h"
#include "ResourceFileBuilder.h"
#include "TestSupport.h"

#include <QFile>
#include <QResource>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using Talvo::ResourceFileChecker;
using namespace resourcefile;

Q_DECLARE_METATYPE(resourcefile::Fault)

class ResourceFileCheckerTest : public QObject {
    Q_OBJECT

private slots:
    void builtFileReadsBackThroughQt();
    void builtPackagesAreSound_data();
    void builtPackagesAreSound();
    void damage_data();
    void damage();
    void zerosReadBackThroughQt();
    void limits_data();
    void limits();
    void treesAtTheLimitsReadBackThroughQt();
};

// The file written by the format's rules is one the resource system reads as meant: the damage below is
// damage to a real resource file.
void ResourceFileCheckerTest::builtFileReadsBackThroughQt()
{
    const Built built = build();
    QCOMPARE(ResourceFileChecker::check(reinterpret_cast<const uchar*>(built.bytes.constData()), built.bytes.size()),
        Fault::None);
    const auto* data = reinterpret_cast<const uchar*>(built.bytes.constData());
    QVERIFY(QResource::registerResource(data, QStringLiteral("/built")));
    for (const Entry& entry : sampleEntries()) {
        QFile file(QStringLiteral(":/built/inject/") + entry.name);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(entry.name));
        QCOMPARE(file.readAll(), entry.content);
        const QResource resource(file.fileName());
        QCOMPARE(resource.compressionAlgorithm(),
            entry.packing == Packing::Zlib       ? QResource::ZlibCompression
                : entry.packing == Packing::Zstd ? QResource::ZstdCompression
                                                 : QResource::NoCompression);
    }
    QVERIFY(QResource::unregisterResource(data, QStringLiteral("/built")));
}

void ResourceFileCheckerTest::builtPackagesAreSound_data()
{
    QTest::addColumn<QString>("package");
    for (const char* name :
        { "sample", "sample-uncompressed", "view-in-subfolder", "no-inject", "no-view", "update-json-in-subfolder" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Every file rcc wrote passes, whether or not it is a usable package.
void ResourceFileCheckerTest::builtPackagesAreSound()
{
    QFETCH(QString, package);
    QCOMPARE(
        ResourceFileChecker::checkFile(QStringLiteral(QUENLOW_PACKAGES_DIR "/%1/data.rcc").arg(package)), Fault::None);
}

void ResourceFileCheckerTest::damage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Fault>("fault");
    for (const Damage& damage : structuredDamage() + compressionDamage()) {
        Built built = build();
        damage.apply(built);
        QTest::newRow(damage.name) << built.bytes << damage.fault;
    }
    QTest::newRow("empty") << QByteArray() << Fault::Header;
    QTest::newRow("text") << QByteArray("qres is not a resource file") << Fault::Header;
}

void ResourceFileCheckerTest::damage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Fault, fault);
    QCOMPARE(ResourceFileChecker::check(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size()), fault);
    // The same from a file.
    const QString path = freshDir(QStringLiteral("checked")) + QStringLiteral("/data.rcc");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QCOMPARE(ResourceFileChecker::checkFile(path), fault);
}

// The fixture below is a zlib stream made by hand: zlib itself unpacks it to what it states.
void ResourceFileCheckerTest::zerosReadBackThroughQt()
{
    const QByteArray stored = zlibOfZeros(3);
    QCOMPARE(qUncompress(stored), QByteArray(3 << 20, '\0'));
}

namespace {

constexpr qint64 kMiB = 1 << 20;

// The sample with one more file.
QByteArray with(const Entry& entry)
{
    QVector<Entry> entries = sampleEntries();
    entries.append(entry);
    return build(entries).bytes;
}

QByteArray statingZlib(const QByteArray& stored, quint32 size)
{
    QByteArray lying = stored;
    qToBigEndian(size, lying.data());
    return lying;
}

QByteArray zstdStating(qint64 contentSize, quint32 stated)
{
    QByteArray frame = packed({ QString(), QByteArray(int(contentSize), 'z'), Packing::Zstd });
    const QPair<int, int> field = zstdContentSizeField(frame);
    Q_ASSERT(field.second == 4);
    qToBigEndian(stated, frame.data() + field.first);
    return frame;
}

// The sample's files at the root of a tree, and one more file at `path`: the file's content is its path.
QVector<QPair<QString, QByteArray>> samplePlus(const QString& path)
{
    QVector<QPair<QString, QByteArray>> files;
    for (const Entry& entry : sampleEntries())
        files.append({ QStringLiteral("inject/") + entry.name, entry.content });
    files.append({ path, path.toUtf8() });
    return files;
}

// A path's length counts its names and the separators between them, from the root's child on.
struct PathCase {
    const char* name;
    QString path;
    Fault fault;
};

QVector<PathCase> pathCases()
{
    const int depth = ResourceFileChecker::depthLimit;
    const int name = ResourceFileChecker::nameLimit;
    const int path = ResourceFileChecker::pathLimit;
    auto folders = [](int count) { return QStringLiteral("d/").repeated(count); };
    // Four folders of 200 characters and their separators, then a file name that fills the path to `length`.
    auto longPath = [](int length) {
        const QString folders = (QString(200, QLatin1Char('p')) + QLatin1Char('/')).repeated(4);
        return folders + QString(length - folders.size(), QLatin1Char('f'));
    };
    return {
        { "a file in the deepest folder", folders(depth) + "image.bin", Fault::None },
        { "a folder one deeper", folders(depth + 1) + "image.bin", Fault::Path },
        { "the longest file name", QStringLiteral("firmware/") + QString(name, QLatin1Char('n')), Fault::None },
        { "a file name one longer", QStringLiteral("firmware/") + QString(name + 1, QLatin1Char('n')), Fault::Path },
        { "a folder name one longer", QString(name + 1, QLatin1Char('n')) + "/image.bin", Fault::Path },
        { "the longest path", longPath(path), Fault::None },
        { "a path one longer", longPath(path + 1), Fault::Path },
    };
}

} // namespace

void ResourceFileCheckerTest::limits_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Fault>("fault");
    const qint64 limit = ResourceFileChecker::unpackedLimit;
    const QByteArray quarter = zlibOfZeros(quint32(limit / 4 / kMiB));

    // Each file that shares a payload unpacks it again when it is read.
    QTest::newRow("400 files share a payload of 256 MiB") << sharedPayloadPackage(400, quarter) << Fault::Size;
    QTest::newRow("3 files share a payload of 256 MiB") << sharedPayloadPackage(3, quarter) << Fault::None;
    QTest::newRow("5 files share a payload of 256 MiB") << sharedPayloadPackage(5, quarter) << Fault::Size;
    QTest::newRow("firmware of 64 MiB") << with({ QStringLiteral("image.bin"), QByteArray(), Packing::Zlib,
        zlibOfZeros(64) }) << Fault::None;

    // Stated sizes are read before anything is unpacked, and unpacking stops where the stated size ends.
    QTest::newRow("zlib: 1 MiB stating one byte past the limit") << with(
        { QStringLiteral("image.bin"), QByteArray(), Packing::Zlib, statingZlib(zlibOfZeros(1), quint32(limit + 1)) })
                                                                 << Fault::Size;
    QTest::newRow("zstd: 1 MiB stating 4 GiB")
        << with({ QStringLiteral("image.bin"), QByteArray(), Packing::Zstd, zstdStating(kMiB, 0xFFFFFFF0u) })
        << Fault::Size;
    QTest::newRow("zlib: 256 MiB stating 1 MiB")
        << with({ QStringLiteral("image.bin"), QByteArray(), Packing::Zlib, statingZlib(quarter, quint32(kMiB)) })
        << Fault::Compression;
    QTest::newRow("zstd: 4 MiB stating 1 MiB")
        << with({ QStringLiteral("image.bin"), QByteArray(), Packing::Zstd, zstdStating(4 * kMiB, quint32(kMiB)) })
        << Fault::Compression;

    // Texts read whole, each at its limit and one byte past it, stored and compressed.
    struct Text {
        const char* name;
        qint64 limit;
    };
    for (const Text& text :
        { Text { "update.json", ResourceFileChecker::descriptionLimit },
            Text { "de_DE.qm", ResourceFileChecker::catalogueLimit },
            Text { "Page.qml", ResourceFileChecker::qmlLimit }, Text { "script.js", ResourceFileChecker::qmlLimit } }) {
        const QString name = QString::fromLatin1(text.name);
        QVector<Entry> entries;
        for (const Entry& entry : sampleEntries()) {
            if (entry.name != name)
                entries.append(entry);
        }
        for (const Packing packing : { Packing::Stored, Packing::Zlib }) {
            const char* form = packing == Packing::Stored ? "stored" : "zlib";
            for (const qint64 size : { text.limit, text.limit + 1 }) {
                QVector<Entry> more = entries;
                more.append({ name, QByteArray(int(size), ' '), packing });
                QTest::addRow("%s, %s, %lld bytes", text.name, form, size)
                    << build(more).bytes << (size > text.limit ? Fault::Size : Fault::None);
            }
        }
        // Named as the program finds it, whatever the case.
        QVector<Entry> upper = entries;
        upper.append({ name.toUpper(), QByteArray(int(text.limit + 1), ' '), Packing::Stored });
        QTest::addRow("%s, upper case, one byte past", text.name) << build(upper).bytes << Fault::Size;
        QVector<Entry> gib = entries;
        gib.append({ name, QByteArray(), Packing::Zlib, zlibOfZeros(1024) });
        QTest::addRow("%s, zlib, 1 GiB", text.name) << build(gib).bytes << Fault::Size;
    }

    // Paths the program's walk of the package would take minutes and gigabytes over, beside the sample.
    for (const PathCase& path : pathCases())
        QTest::newRow(path.name) << buildTree(samplePlus(path.path)) << path.fault;
    QTest::newRow("5,000 nested folders")
        << buildTree(samplePlus(QStringLiteral("firmware/") + QStringLiteral("d/").repeated(5000) + "image.bin"))
        << Fault::Path;
    QVector<QPair<QString, QByteArray>> longNames = samplePlus(QString());
    longNames.removeLast();
    QString chain = QStringLiteral("firmware");
    for (int i = 0; i < 400; ++i)
        longNames.append({ chain += QLatin1Char('/') + QString(16000, QLatin1Char('a' + i % 26)), QByteArray("x") });
    QTest::newRow("400 nested folders named with 16,000 characters") << buildTree(longNames) << Fault::Path;
    // A wide tree costs no walk more than its files.
    QVector<QPair<QString, QByteArray>> wide = samplePlus(QString());
    wide.removeLast();
    for (int i = 0; i < 20000; ++i)
        wide.append({ QStringLiteral("firmware/many/%1.bin").arg(i), QByteArray("x") });
    QTest::newRow("20,000 files in one folder") << buildTree(wide) << Fault::None;
}

// A package past the limits is refused before it is unpacked. The check runs on a thread of its own, so a check
// that unpacks all the same fails here by its bound (far above the few milliseconds of a refusal) and not at
// the end of the run's time.
void ResourceFileCheckerTest::limits()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Fault, fault);
    struct Outcome {
        std::mutex lock;
        std::condition_variable done;
        bool checked = false;
        Fault fault = Fault::None;
    };
    const auto outcome = std::make_shared<Outcome>();
    const auto shared = std::make_shared<QByteArray>(bytes);
    std::thread([outcome, shared] {
        const Fault found
            = ResourceFileChecker::check(reinterpret_cast<const uchar*>(shared->constData()), shared->size());
        std::lock_guard<std::mutex> hold(outcome->lock);
        outcome->fault = found;
        outcome->checked = true;
        outcome->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> hold(outcome->lock);
    QVERIFY2(outcome->done.wait_for(hold, std::chrono::seconds(60), [&] { return outcome->checked; }),
        "the check took more than a minute");
    QCOMPARE(outcome->fault, fault);
}

// The trees at the limits are ones the resource system reads as meant: every file is found by its path.
void ResourceFileCheckerTest::treesAtTheLimitsReadBackThroughQt()
{
    for (const PathCase& path : pathCases()) {
        if (path.fault != Fault::None)
            continue;
        const QByteArray bytes = buildTree(samplePlus(path.path));
        const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
        QCOMPARE(ResourceFileChecker::check(data, bytes.size()), Fault::None);
        QVERIFY(QResource::registerResource(data, QStringLiteral("/tree")));
        for (const auto& [name, content] : samplePlus(path.path)) {
            QFile file(QStringLiteral(":/tree/") + name);
            QVERIFY2(file.open(QIODevice::ReadOnly), path.name);
            QCOMPARE(file.readAll(), content);
        }
        QVERIFY(QResource::unregisterResource(data, QStringLiteral("/tree")));
    }
}

QObject* makeResourceFileCheckerTest()
{
    return new ResourceFileCheckerTest;
}

#include "ResourceFileCheckerTest.moc"
