/*
 * Tests TranslationLoader, LanguageListModel and LanguageSortingProxyModel on the built-in
 * translations under :/Translations and on the sample package's translations under
 * :/inject/Translations. initTestCase registers the package's data.rcc for the whole class. Loader
 * checks look at which .qm files are listed and which one is installed, as seen through
 * QCoreApplication::translate and the default QLocale. Model checks cover rows, currentIndex and
 * its signal, roles, the Qt licence text and retranslating a QML engine; proxy checks cover
 * sorting and mapping rows both ways. init resets the default locale before each function, and
 * scoped blocks destroy a loader or model so the test can see its translation removed.
 */
#include "LanguageListModel.h"
#include "LanguageSortingProxyModel.h"
#include "TestSupport.h"
#include "TranslationLoader.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QResource>
#include <QSignalSpy>
#include <QStringListModel>

#include <memory>

using Talvo::LanguageListModel;
using Talvo::LanguageSortingProxyModel;
using Talvo::TranslationLoader;

namespace {

// Translations built into the program; always present.
const QString builtIn = QStringLiteral(":/Translations");
// Exists only while initTestCase's registration of packageFile is in place.
const QString package = QStringLiteral(":/inject/Translations");
const QString packageFile = QStringLiteral(QUENLOW_PACKAGES_DIR "/sample/data.rcc");

// The built-in translation of one start-page text, as the pages would show it.
QString continueText()
{
    // Context "main" is filled by the built-in translations, so this text shows which built-in
    // file is installed.
    return QCoreApplication::translate("main", "Continue");
}

QString packageText()
{
    // Context "view" comes from the package translations; the German row of
    // modelStartsFromTheLocaleOption expects it translated.
    return QCoreApplication::translate("view", "Update the firmware of your %1");
}

// A folder of translation files with the given names and contents.
QString translationFolder(const QString& name, const QMap<QString, QByteArray>& files)
{
    const QString dir = freshDir(QStringLiteral("translations/") + name);
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        QFile file(dir + QLatin1Char('/') + it.key());
        // A short write counts as a failure, because later expectations depend on the exact bytes
        // and file names.
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            qFatal("cannot write %s", qUtf8Printable(file.fileName()));
    }
    return dir;
}

} // namespace

class LanguageModelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void availableLocales_data();
    void availableLocales();
    void loaderPicksAFile_data();
    void loaderPicksAFile();
    void emptyAndDamagedFiles();
    void modelStartsFromTheLocaleOption_data();
    void modelStartsFromTheLocaleOption();
    void packageWithoutTranslations();
    void setCurrentIndexRefusals();
    void nativeNames();
    void rolesAndGet();
    void qtLicense_data();
    void qtLicense();
    void engineIsRetranslated();
    void proxySortsByNativeName();
    void proxyPassesTheCurrentIndexThrough();
    void proxyRefusesOtherModels();
};

void LanguageModelTest::initTestCase()
{
    // Without this registration, every use of the package folder would behave like a missing
    // folder.
    QVERIFY(QResource::registerResource(packageFile));
}

void LanguageModelTest::cleanupTestCase()
{
    QVERIFY(QResource::unregisterResource(packageFile));
}

void LanguageModelTest::init()
{
    // Loading a translation also changes the default locale (loaderPicksAFile checks this), so
    // each function starts again from C.
    QLocale::setDefault(QLocale::c());
}

void LanguageModelTest::availableLocales_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("locales");

    // Twelve locales, in file-name order.
    QTest::newRow("built-in") << builtIn
                              << QStringList { "de_DE", "en_US", "es_ES", "fr_FR", "it_IT", "ja_JP", "ko_KR", "nl_NL",
                                     "pt_BR", "ru_RU", "zh_CN", "zh_TW" };
    QTest::newRow("package") << package << QStringList { "de_DE", "en_US" };
    // A missing folder still lists en_US.
    QTest::newRow("no folder") << QStringLiteral(":/inject/NoSuchFolder") << QStringList { "en_US" };
    // Only plain *.qm files count, spelled so (the loader asks for ".qm"); names sort case-sensitively
    // (upper case first).
    QTest::newRow("mixed") << translationFolder(QStringLiteral("mixed"),
        { { "fr_FR.qm", "x" }, { "En_us.qm", "x" }, { "de_DE.qm", "x" }, { "notes.txt", "x" }, { "it_IT.qm.bak", "x" },
            { "es_ES.QM", "x" }, { "pt_BR.Qm", "x" } })
                           << QStringList { "En_us", "de_DE", "fr_FR" };
    // A folder with no .qm file falls back to en_US, just like a missing folder.
    QTest::newRow("only other files") << translationFolder(QStringLiteral("other"), { { "readme.txt", "x" } })
                                      << QStringList { "en_US" };
}

void LanguageModelTest::availableLocales()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, locales);
    // Listing does not install anything; only init does.
    QCOMPARE(TranslationLoader(folder).availableLocales(), locales);
}

void LanguageModelTest::loaderPicksAFile_data()
{
    QTest::addColumn<QString>("requested");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("defaultLocale");

    QTest::newRow("exact") << "de_DE" << true << "Weiter"
                           << "de_DE";
    // The dash is read like an underscore: "pt-BR" loads pt_BR.qm and sets pt_BR as the default
    // locale.
    QTest::newRow("dash instead of underscore") << "pt-BR" << true << "Continuar"
                                                << "pt_BR";
    // There is no de_CH file, so the language decides: de_DE.
    QTest::newRow("same language, other country") << "de-CH" << true << "Weiter"
                                                  << "de_DE";
    QTest::newRow("language only") << "ru" << true << "Продолжить"
                                   << "ru_RU";
    // No file for language "xx", so the country TW picks zh_TW.
    QTest::newRow("same country, other language") << "xx_TW" << true << "繼續"
                                                  << "zh_TW";
    // Resource names are case-sensitive: the file is loaded under its own spelling.
    QTest::newRow("other letter case") << "fr_fr" << true << "Continuer"
                                       << "fr_FR";
    QTest::newRow("other letter case, dash") << "KO-kr" << true << "계속"
                                             << "ko_KR";
    // With no match, init returns false, the default locale stays C and the text stays
    // untranslated.
    QTest::newRow("nothing fits") << "qq_QQ" << false << "Continue"
                                  << "C";
    QTest::newRow("one letter") << "q" << false << "Continue"
                                << "C";
}

void LanguageModelTest::loaderPicksAFile()
{
    QFETCH(QString, requested);
    QFETCH(bool, installed);
    QFETCH(QString, text);
    QFETCH(QString, defaultLocale);

    {
        TranslationLoader loader(builtIn);
        // init's result tells whether a translation was installed.
        QCOMPARE(loader.init(requested), installed);
        QCOMPARE(continueText(), text);
        // init also sets the default QLocale to the chosen file's locale; for example, "KO-kr"
        // gives ko_KR.
        QCOMPARE(QLocale().name(), defaultLocale);
    }
    // The loader takes its translation with it.
    QCOMPARE(continueText(), QStringLiteral("Continue"));
}

void LanguageModelTest::emptyAndDamagedFiles()
{
    // A 31-byte file draws the "empty" warning, yet init still reports success and nothing gets
    // translated. The same filler at 32 bytes is handed to loading and fails there.
    const QString small = translationFolder(QStringLiteral("small"), { { "ab_CD.qm", QByteArray(31, 'x') } });
    TranslationLoader smallLoader(small);
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^Seems like translation is empty and can't be loaded:")));
    QVERIFY(smallLoader.init(QStringLiteral("ab_CD")));
    QCOMPARE(continueText(), QStringLiteral("Continue"));

    const QString damaged = translationFolder(QStringLiteral("damaged"), { { "ab_CD.qm", QByteArray(32, 'x') } });
    TranslationLoader damagedLoader(damaged);
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^Translations was not successfully loaded from:")));
    QVERIFY(!damagedLoader.init(QStringLiteral("ab_CD")));
}

void LanguageModelTest::modelStartsFromTheLocaleOption_data()
{
    QTest::addColumn<QString>("locale"); // the option's value, empty when it is absent
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("builtInText");
    QTest::addColumn<QString>("packageText");

    // The model below lists the package's locales, de_DE and en_US. German is row 0, and both the
    // built-in and the package text are translated.
    QTest::newRow("de_DE") << "de_DE" << 0 << "Weiter"
                           << "Aktualisieren Sie die Firmware Ihres %1";
    // With no option the model picks row 1, en_US, and still emits one change.
    QTest::newRow("absent") << "" << 1 << "Continue"
                            << "Update the firmware of your %1";
    QTest::newRow("not in the package") << "ja_JP" << 1 << "Continue"
                                        << "Update the firmware of your %1";
    // Rows are matched exactly; only the loaders look for a near file.
    QTest::newRow("no exact row") << "de-CH" << 1 << "Continue"
                                  << "Update the firmware of your %1";
}

void LanguageModelTest::modelStartsFromTheLocaleOption()
{
    QFETCH(QString, locale);
    QFETCH(int, row);
    QFETCH(QString, builtInText);
    QFETCH(QString, packageText);

    {
        // Rows come from the first folder only: the package's two locales, although builtIn has
        // twelve. Translations are installed from both folders.
        LanguageListModel model({ package, builtIn });
        QCOMPARE(model.rowCount(), 2);
        // The spy is made before init so that the change init makes is counted.
        QSignalSpy changed(&model, &LanguageListModel::currentIndexChanged);
        QVERIFY(model.init(locale));
        QCOMPARE(model.currentIndex(), row);
        // init emits exactly one change, even for the rows that end on en_US.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(continueText(), builtInText);
        QCOMPARE(::packageText(), packageText);
    }
    // Destroying the model removed the package translation it had installed.
    QCOMPARE(::packageText(), QStringLiteral("Update the firmware of your %1"));
}

void LanguageModelTest::packageWithoutTranslations()
{
    const QString empty = freshDir(QStringLiteral("translations/none"));
    // An empty first folder still gives one row, English, matching the loader's en_US fallback.
    LanguageListModel model({ empty, builtIn });
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.get(0, QStringLiteral("languageName")).toString(), QStringLiteral("English"));

    QSignalSpy changed(&model, &LanguageListModel::currentIndexChanged);
    // Here init reports false and emits nothing, and row 0 stays current.
    QVERIFY(!model.init(QStringLiteral("en_US")));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(model.currentIndex(), 0);
}

void LanguageModelTest::setCurrentIndexRefusals()
{
    LanguageListModel model({ builtIn });
    QSignalSpy changed(&model, &LanguageListModel::currentIndexChanged);
    // Row 3 of the built-in list is fr_FR, so French text shows up right away.
    QVERIFY(model.setCurrentIndex(3));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(continueText(), QStringLiteral("Continuer"));

    // Choosing the current row again is refused and emits nothing.
    QVERIFY(!model.setCurrentIndex(3));
    QCOMPARE(changed.count(), 1);

    // 12 is one past the last of the twelve rows; the refusal is logged as critical.
    QTest::ignoreMessage(QtCriticalMsg, "Language index not in range: 12");
    QVERIFY(!model.setCurrentIndex(12));
    QTest::ignoreMessage(QtCriticalMsg, "Language index not in range: -2");
    QVERIFY(!model.setCurrentIndex(-2));
    // Refused calls leave the index and the signal count as they were.
    QCOMPARE(model.currentIndex(), 3);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.property("currentIndex").toInt(), 3);

    // Writing the QML property installs a translation as well: row 0, de_DE, gives German.
    QVERIFY(model.setProperty("currentIndex", 0));
    QCOMPARE(continueText(), QStringLiteral("Weiter"));
}

void LanguageModelTest::nativeNames()
{
    LanguageListModel model({ builtIn });
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.data(model.index(row), LanguageListModel::LanguageNameRole).toString();
    QCOMPARE(names,
        (QStringList { "Deutsch", "English", "Español", "Français", "Italiano", "日本語", "한국어", "Dutch",
            "Português", "Русский", "中华人民共和国", "中国台湾地区" }));
    QCOMPARE(model.property("count").toInt(), 12);

    // A locale outside the table shows the English name of its language.
    LanguageListModel other(
        { translationFolder(QStringLiteral("other names"), { { "sv_SE.qm", "x" }, { "pl_PL.qm", "x" } }) });
    // 257 is the languageName role, as rolesAndGet shows.
    QCOMPARE(other.data(other.index(0), 257).toString(), QStringLiteral("Polish"));
    QCOMPARE(other.data(other.index(1), 257).toString(), QStringLiteral("Swedish"));
}

void LanguageModelTest::rolesAndGet()
{
    LanguageListModel model({ builtIn });
    // languageName is the only role the model exposes.
    QCOMPARE(model.roleNames(), (QHash<int, QByteArray> { { 257, "languageName" } }));
    QCOMPARE(model.roleForName(QStringLiteral("languageName")), 257);
    QTest::ignoreMessage(QtWarningMsg, "Missing role: \"display\"");
    // An unknown role name logs a warning and gives -1.
    QCOMPARE(model.roleForName(QStringLiteral("display")), -1);

    // get maps each role name to its value for the row; row 9 is ru_RU.
    QCOMPARE(model.get(9), (QVariantMap { { "languageName", QStringLiteral("Русский") } }));
    QTest::ignoreMessage(QtCriticalMsg, "error: row 12 not in range!");
    QVERIFY(model.get(12).isEmpty());

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^unknown role: ")));
    // DisplayRole is not served; the model logs it and returns an invalid QVariant.
    QVERIFY(!model.data(model.index(0), Qt::DisplayRole).isValid());
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Language index not in range:")));
    // An invalid index is treated as out of range.
    QVERIFY(!model.data(QModelIndex(), 257).isValid());
}

void LanguageModelTest::qtLicense_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("file"); // the licence file the text must come from; none without a language

    // Without setCurrentIndex no language is chosen, and the licence text is empty.
    QTest::newRow("no language") << -1 << "";
    QTest::newRow("French has its own") << 3 << ":/resources/licenses/qt_fr.txt";
    // Only some languages have their own licence file; German row 0 and Japanese row 5 get the
    // English one.
    QTest::newRow("German falls back to English") << 0 << ":/resources/licenses/qt_en.txt";
    QTest::newRow("Japanese falls back to English") << 5 << ":/resources/licenses/qt_en.txt";
}

void LanguageModelTest::qtLicense()
{
    QFETCH(int, row);
    QFETCH(QString, file);

    LanguageListModel model({ builtIn });
    if (row >= 0)
        QVERIFY(model.setCurrentIndex(row));
    QString expected;
    if (!file.isEmpty()) {
        QFile licence(file);
        QVERIFY(licence.open(QIODevice::ReadOnly));
        expected = QString::fromUtf8(licence.readAll());
        QVERIFY(!expected.isEmpty());
    }
    QCOMPARE(model.qtLicense(), expected);
    QCOMPARE(model.property("qtLicense").toString(), expected);
}

void LanguageModelTest::engineIsRetranslated()
{
    LanguageListModel model({ package, builtIn });
    // A unique_ptr, so the engine can be destroyed while the model lives on.
    auto engine = std::make_unique<QQmlEngine>();
    model.setupEngine(engine.get());

    QQmlComponent component(engine.get());
    // qsTr in a file named main.qml uses context "main", the same context continueText reads.
    component.setData("import QtQml 2.3\nQtObject { property string text: qsTr(\"Continue\") }",
        QUrl::fromLocalFile(QStringLiteral("/pages/main.qml")));
    std::unique_ptr<QObject> page(component.create());
    QVERIFY2(page, qPrintable(component.errorString()));
    QCOMPARE(page->property("text").toString(), QStringLiteral("Continue"));

    // The page's binding is re-evaluated as soon as init installs German.
    QVERIFY(model.init(QStringLiteral("de_DE")));
    QCOMPARE(page->property("text").toString(), QStringLiteral("Weiter"));
    // Row 1 is en_US, so the page goes back to the untranslated text.
    QVERIFY(model.setCurrentIndex(1));
    QCOMPARE(page->property("text").toString(), QStringLiteral("Continue"));

    // The model only watches the engine; one that is gone is left alone.
    page.reset();
    engine.reset();
    // Changing the language after the engine is gone must still succeed.
    QVERIFY(model.setCurrentIndex(0));
}

void LanguageModelTest::proxySortsByNativeName()
{
    LanguageListModel model({ builtIn });
    LanguageSortingProxyModel proxy;
    // The spy is made before the source is set, so the count changes caused by setting it are
    // counted.
    QSignalSpy counted(&proxy, &LanguageSortingProxyModel::countChanged);
    proxy.setSourceModel(&model);
    QVERIFY(counted.count() > 0);
    QCOMPARE(proxy.property("count").toInt(), 12);

    QStringList names;
    for (int row = 0; row < proxy.rowCount(); ++row)
        names << proxy.get(row, QStringLiteral("languageName")).toString();
    // Plain text order of the UTF-16 code units, not a language's collation.
    QCOMPARE(names,
        (QStringList { "Deutsch", "Dutch", "English", "Español", "Français", "Italiano", "Português", "Русский",
            "中华人民共和国", "中国台湾地区", "日本語", "한국어" }));
    // "Dutch" is proxy row 1 and source row 7, nl_NL.
    QCOMPARE(proxy.mapToSource(1), 7); // Dutch is nl_NL
    // ja_JP, source row 5, sorts to proxy row 10, after both Chinese names.
    QCOMPARE(proxy.mapFromSource(5), 10); // ja_JP
    // A row past the end maps to -1.
    QCOMPARE(proxy.mapToSource(12), -1);
    QCOMPARE(proxy.roleForName(QStringLiteral("languageName")), 257);
    QCOMPARE(proxy.roleForName(QStringLiteral("display")), -1);
    QCOMPARE(proxy.get(0), (QVariantMap { { "languageName", QStringLiteral("Deutsch") } }));
    QVERIFY(proxy.get(12).isEmpty());
    // sourceData reads a source index by role name or by role number.
    QCOMPARE(proxy.sourceData(model.index(2), QStringLiteral("languageName")).toString(), QStringLiteral("Español"));
    QCOMPARE(proxy.sourceData(model.index(2), 257).toString(), QStringLiteral("Español"));
}

void LanguageModelTest::proxyPassesTheCurrentIndexThrough()
{
    LanguageListModel model({ builtIn });
    LanguageSortingProxyModel proxy;
    QSignalSpy proxyChanged(&proxy, &LanguageSortingProxyModel::currentIndexChanged);
    proxy.setSourceModel(&model);
    // Setting the source emits one change, and the proxy mirrors the model's -1.
    QCOMPARE(proxyChanged.count(), 1);
    QCOMPARE(proxy.currentIndex(), -1);

    // Proxy row 2 ("English") is source row 1; the proxy passes the choice on to the model.
    proxy.setCurrentIndex(2); // "English"
    QCOMPARE(model.currentIndex(), 1);
    QCOMPARE(proxy.currentIndex(), 2);
    QCOMPARE(proxyChanged.count(), 2);

    // A change made on the model reaches the proxy: source row 11 is proxy row 9.
    model.setCurrentIndex(11); // zh_TW, "中国台湾地区"
    QCOMPARE(proxy.property("currentIndex").toInt(), 9);
    QCOMPARE(proxyChanged.count(), 3);

    // -1 on the proxy leaves the model's choice alone and emits nothing.
    proxy.setCurrentIndex(-1);
    QCOMPARE(model.currentIndex(), 11);
    proxy.setSourceModel(&model); // the same source again changes nothing
    QCOMPARE(proxyChanged.count(), 3);
}

void LanguageModelTest::proxyRefusesOtherModels()
{
    LanguageSortingProxyModel proxy;
    // Without a source, any mapping gives -1.
    QCOMPARE(proxy.mapFromSource(0), -1);
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^Can't set current index for LanguageSortingProxyModel, because "
                                          "LanguageListModel expected! Found source: .*Please, set valid source "
                                          "model first!$")));
    // Setting the index without a LanguageListModel source is only warned about.
    proxy.setCurrentIndex(0);

    QStringListModel words({ QStringLiteral("b"), QStringLiteral("a") });
    QTest::ignoreMessage(QtCriticalMsg,
        QRegularExpression(QStringLiteral("^Can't validate source model .* for LanguageSortingProxyModel, "
                                          "because LanguageListModel expected!$")));
    // A source of another type is logged as critical but still used: the proxy shows its two rows
    // and has no current index.
    proxy.setSourceModel(&words);
    QCOMPARE(proxy.currentIndex(), -1);
    QCOMPARE(proxy.count(), 2);
}

QObject* makeLanguageModelTest()
{
    // The caller owns the returned object.
    return new LanguageModelTest;
}

#include "LanguageModelTest.moc"
