#include "ResourceFileChecker.h"
#include "ResourceFileBuilder.h"
#include "TestSupport.h"

#include <QFile>
#include <QResource>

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

QObject* makeResourceFileCheckerTest()
{
    return new ResourceFileCheckerTest;
}

#include "ResourceFileCheckerTest.moc"
