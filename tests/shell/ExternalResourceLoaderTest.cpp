/*
 * Tests ExternalResourceLoader against app bundles laid out as <case>/MacOS and
 * <case>/Resources/data.rcc. makeBundle builds one bundle for each case and hands back its MacOS
 * folder. The loader is constructed on that folder, and its error text, validity, URLs and QML
 * properties are compared with the expected ones. Every resource path makeBundle hands out goes
 * into m_registered, and cleanup unregisters them after each test function, so the next function
 * starts with no package registered. Damaged files come from the resourcefile builder and are
 * written where a copied package would go.
 */
#include "ExternalResourceLoader.h"
#include "ResourceFileBuilder.h"
#include "TestSupport.h"
#include "UrlCatcher.h"

#include <QDesktopServices>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QResource>
#include <QUrl>

using Talvo::ExternalResourceLoader;

class ExternalResourceLoaderTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void packages_data();
    void packages();
    void damagedPackages_data();
    void damagedPackages();
    void samplePackageContent();
    void twoLoadersAgree();
    void showFileBuildsAFileUrl();

private:
    // A bundle <case>/MacOS + <case>/Resources/data.rcc holding the built package (none: no file).
    QString makeBundle(const QString& caseName, const QString& package);

    // Resource paths handed out by makeBundle, spelled with MacOS/../Resources as the loader
    // builds them, so that cleanup can unregister exactly the strings that were registered.
    QStringList m_registered;
};

QString ExternalResourceLoaderTest::makeBundle(const QString& caseName, const QString& package)
{
    // freshDir wipes any folder left from an earlier run, so QFile::copy below never meets an
    // existing data.rcc; it refuses to overwrite one.
    const QString root = freshDir(QStringLiteral("bundles/") + caseName);
    QDir(root).mkpath(QStringLiteral("MacOS"));
    QDir(root).mkpath(QStringLiteral("Resources"));
    const QString appDir = root + QStringLiteral("/MacOS");
    // An empty package name leaves Resources without data.rcc. The "no data.rcc" row uses that,
    // and damagedPackages writes its own bytes there afterwards.
    if (!package.isEmpty()) {
        // For example, package "view-in-subfolder" copies
        // QUENLOW_PACKAGES_DIR/view-in-subfolder/data.rcc; the folder is substituted into %1.
        const QString source = QStringLiteral(QUENLOW_PACKAGES_DIR "/%1/data.rcc").arg(package);
        if (!QFile::copy(source, root + QStringLiteral("/Resources/data.rcc")))
            qFatal("cannot copy %s", qUtf8Printable(source));
    }
    // The path is recorded even when no file was copied, because the loader may still try to
    // register it.
    m_registered << appDir + QStringLiteral("/../Resources/data.rcc");
    return appDir;
}

void ExternalResourceLoaderTest::cleanup()
{
    // Registrations pile up in a process; every case starts without any package.
    for (const QString& path : qAsConst(m_registered)) {
        // Loops until nothing is left under the path, because more than one loader can register
        // the same file in one test function (see twoLoadersAgree).
        while (QResource::unregisterResource(path)) { }
    }
    m_registered.clear();
    // Once everything is unregistered, the :/inject prefix must be gone; otherwise a registration
    // would leak into the next case.
    QVERIFY(!QDir(ExternalResourceLoader::injectResourcePrefix).exists());
}

void ExternalResourceLoaderTest::packages_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("error"); // %1: the resource file's path as the loader builds it
    QTest::addColumn<QString>("viewUrl");
    QTest::addColumn<QString>("updateJsonUrl");

    QTest::newRow("sample") << "sample"
                            << ""
                            << "qrc:///inject/view.qml"
                            << ":/inject/update.json";
    QTest::newRow("page in a sub-folder is valid") << "view-in-subfolder"
                                                   << ""
                                                   << "qrc:///inject/pages/view.qml"
                                                   << ":/inject/update.json";
    // An empty package makes makeBundle copy nothing, so the loader finds no file at the path.
    QTest::newRow("no data.rcc") << ""
                                 << "Can't find %1"
                                 << ""
                                 << "";
    QTest::newRow("empty file") << "empty"
                                << "%1 content is null or empty"
                                << ""
                                << "";
    // A file that cannot be registered at all ends with the same error as a registered file that
    // has nothing under /inject.
    QTest::newRow("not a resource file") << "not-a-resource"
                                         << "Prefix :/inject can't be found in registered resource"
                                         << ""
                                         << "";
    QTest::newRow("nothing under /inject") << "no-inject"
                                           << "Prefix :/inject can't be found in registered resource"
                                           << ""
                                           << "";
    // Each file is looked up on its own: a missing view.qml is an error, yet update.json is still
    // found.
    QTest::newRow("no view.qml") << "no-view"
                                 << "Can't find view.qml in %1"
                                 << ""
                                 << ":/inject/update.json";
    // The reverse case, and different from view.qml: view.qml may sit in a sub-folder (the row
    // above it), but update.json is only found directly under /inject.
    QTest::newRow("update.json only in a sub-folder") << "update-json-in-subfolder"
                                                      << "Can't find update.json in %1"
                                                      << "qrc:///inject/view.qml"
                                                      << "";
}

void ExternalResourceLoaderTest::packages()
{
    QFETCH(QString, package);
    QFETCH(QString, error);
    QFETCH(QString, viewUrl);
    QFETCH(QString, updateJsonUrl);

    // The data tag names the bundle folder, so each row works in its own folder.
    const QString appDir = makeBundle(QString::fromUtf8(QTest::currentDataTag()), package);
    const QString rccPath = appDir + QStringLiteral("/../Resources/data.rcc");
    // For example, "Can't find %1" becomes "Can't find <appDir>/../Resources/data.rcc"; rows with
    // no %1 keep their text.
    const QString expectedError = error.contains(QLatin1String("%1")) ? error.arg(rccPath) : error;

    // What the constructor reports when the file cannot be registered.
    if (package == QLatin1String("not-a-resource"))
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Could not register %1 file").arg(rccPath)));
    // ignoreMessage both silences a message and fails the test if the message never comes, so
    // these rows also prove that the constructor logs the error.
    if (package.isEmpty() || package == QLatin1String("empty") || package == QLatin1String("not-a-resource"))
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(expectedError));

    ExternalResourceLoader loader(appDir);
    QCOMPARE(loader.error(), expectedError);
    QCOMPARE(loader.isValid(), expectedError.isEmpty());
    QCOMPARE(loader.viewUrl(), viewUrl);
    QCOMPARE(loader.updateJsonUrl(), updateJsonUrl);
    // The translations path does not depend on the package, not even when the package is missing.
    QCOMPARE(loader.translationsUrl(), QStringLiteral(":/inject/Translations"));
    QCOMPARE(loader.rccFile().absoluteFilePath(), QFileInfo(rccPath).absoluteFilePath());
    // rccFile names the expected path whether or not a file is there.
    QCOMPARE(loader.rccFile().exists(), !package.isEmpty());
    // The QML properties read the same.
    QCOMPARE(loader.property("valid").toBool(), loader.isValid());
    QCOMPARE(loader.property("error").toString(), expectedError);
    QCOMPARE(loader.property("viewUrl").toString(), viewUrl);
}

void ExternalResourceLoaderTest::damagedPackages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Every damage from both lists becomes one row, named after the damage.
    for (const resourcefile::Damage& damage : resourcefile::structuredDamage() + resourcefile::compressionDamage()) {
        // A folder inside itself would keep an unchecked walk going forever; the program's own test has those.
        if (damage.fault == resourcefile::Fault::Loop)
            continue;
        // A fresh file for each row, so one damage never carries over into the next row's bytes.
        resourcefile::Built built = resourcefile::build();
        damage.apply(built);
        QTest::newRow(damage.name) << built.bytes;
    }
}

// A damaged file is refused as one that cannot be registered: the resource system never reads it.
void ExternalResourceLoaderTest::damagedPackages()
{
    QFETCH(QByteArray, bytes);
    // All rows share the "damaged" bundle; makeBundle wipes and recreates it each time.
    const QString appDir = makeBundle(QStringLiteral("damaged"), QString());
    const QString rccPath = appDir + QStringLiteral("/../Resources/data.rcc");
    QFile file(rccPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    // A refused registration ends in the same error as a package with nothing under /inject.
    const QString expectedError = QStringLiteral("Prefix :/inject can't be found in registered resource");
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Could not register %1 file").arg(rccPath)));
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(expectedError));
    ExternalResourceLoader loader(appDir);
    QVERIFY(!loader.isValid());
    QCOMPARE(loader.error(), expectedError);
    QCOMPARE(loader.viewUrl(), QString());
    QCOMPARE(loader.updateJsonUrl(), QString());
}

void ExternalResourceLoaderTest::samplePackageContent()
{
    ExternalResourceLoader loader(makeBundle(QStringLiteral("content"), QStringLiteral("sample")));
    QVERIFY(loader.isValid());

    // updateJsonUrl is a :/ path, so QFile opens it straight from the registered resource.
    QFile description(loader.updateJsonUrl());
    QVERIFY(description.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(description.readAll()).object();
    QCOMPARE(root.value("BrandName").toString(), QStringLiteral("Talvo"));
    QCOMPARE(root.value("Device").toObject().value("WinType").toString(), QStringLiteral("Talvo K'6013"));

    // rcc compresses the image; the resource gives it back as it was.
    QFile source(QStringLiteral(QUENLOW_PACKAGES_SOURCE_DIR "/sample/firmware/K6013_ASM1153E_211028.bin"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray image = source.readAll();
    QResource resource(QStringLiteral(":/inject/firmware/K6013_ASM1153E_211028.bin"));
    QVERIFY(resource.isValid());
    // The firmware is stored compressed, so the comparison below actually checks the
    // decompression.
    QVERIFY(resource.compressionAlgorithm() != QResource::NoCompression);
    QCOMPARE(resource.uncompressedData(), image);

    const QDir translations(loader.translationsUrl());
    QCOMPARE(translations.entryList(QDir::Files), (QStringList { "de_DE.qm", "en_US.qm" }));

    QFile page(loader.viewUrl().replace(QStringLiteral("qrc:///"), QStringLiteral(":/")));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QVERIFY(page.readAll().contains("import SDK.Core 1.0"));
}

void ExternalResourceLoaderTest::twoLoadersAgree()
{
    const QString appDir = makeBundle(QStringLiteral("twice"), QStringLiteral("view-in-subfolder"));
    ExternalResourceLoader first(appDir);
    // The second loader registers the same bundle while the first still holds it, and must reach
    // the same result.
    ExternalResourceLoader second(appDir);
    QCOMPARE(second.isValid(), first.isValid());
    QVERIFY(second.isValid());
    QCOMPARE(second.viewUrl(), first.viewUrl());
    QCOMPARE(second.updateJsonUrl(), first.updateJsonUrl());
}

void ExternalResourceLoaderTest::showFileBuildsAFileUrl()
{
    const QString appDir = makeBundle(QStringLiteral("show file"), QStringLiteral("sample"));
    ExternalResourceLoader loader(appDir);
    UrlCatcher catcher;
    // Sends file URLs that QDesktopServices would open to catcher's open slot, so no viewer starts
    // and each URL is recorded in order.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");

    // Names with &, #, ?, %, a space, a non-ASCII letter and a sub-folder must end up in the path,
    // not be read as URL fragment or query syntax.
    const QString names[] = { QStringLiteral("Licence.pdf"), QStringLiteral("Terms & Conditions #2?.pdf"),
        QStringLiteral("docs/Datenschutzerklärung 100%.pdf") };
    for (const QString& name : names)
        QMetaObject::invokeMethod(&loader, "showFile", Q_ARG(QString, name));
    // The handler is removed before any check, because a failing QCOMPARE returns early and would
    // otherwise leave it in place.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    QCOMPARE(catcher.urls.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QUrl& url = catcher.urls.at(i);
        QCOMPARE(url.scheme(), QStringLiteral("file"));
        QVERIFY2(!url.hasFragment() && !url.hasQuery(), qPrintable(url.toString()));
        // For example, "Terms & Conditions #2?.pdf" must come back as <appDir>/../Resources/Terms
        // & Conditions #2?.pdf.
        QCOMPARE(url.toLocalFile(), appDir + QStringLiteral("/../Resources/") + names[i]);
    }
}

QObject* makeExternalResourceLoaderTest()
{
    // The caller owns the returned object.
    return new ExternalResourceLoaderTest;
}

#include "ExternalResourceLoaderTest.moc"
