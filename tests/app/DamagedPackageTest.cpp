// The windowed program with a damaged package beside it: every damaged file ends on the "Invalid resource
// file" page, none ends the program. Each run is this binary again, laid out in a bundle of its own with the
// file as its data.rcc, running the program's entry and naming the first page it shows (or, with damaged
// catalogues, the package's page).

#include "CatalogueLayout.h"
#include "ProgramEntry.h"
#include "QtTestSupport.h"
#include "ResourceFileBuilder.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

const char kShowPage[] = "--show-first-page";
// The run limits its address space to the number of bytes that follows.
const char kAddressSpace[] = "--address-space=";
// A run of the sample package needs about 850 MiB of address space (threads' stacks and allocation arenas
// are reserved, not used); unpacking a package's 256 MiB or 1 GiB entry goes past this.
constexpr qint64 kAddressSpaceLimit = qint64(1536) << 20;
constexpr int kPageLimitMs = 60000;

// The page shown in the window's page loader: the current page of its swipe view.
QObject* currentPage()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        auto* loader = quick ? quick->property("viewLoader").value<QObject*>() : nullptr;
        auto* view = loader ? loader->property("item").value<QObject*>() : nullptr;
        if (view == nullptr)
            continue;
        const QVariant current = view->property("currentItem");
        auto* page = current.isValid() ? current.value<QObject*>() : view;
        if (page && !page->objectName().isEmpty())
            return page;
    }
    return nullptr;
}

QString pageShown()
{
    QObject* page = currentPage();
    return page ? page->objectName() : QString();
}

// In the run: once a page is shown, name it on the output and end the run.
void reportFirstPage()
{
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [poll] {
        const QString page = pageShown();
        if (page.isEmpty())
            return;
        poll->stop();
        std::printf("page %s\n", qPrintable(page));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    poll->start(50);
    QTimer::singleShot(kPageLimitMs, QCoreApplication::instance(), [] { QCoreApplication::exit(3); });
}

// The address sanitizer reserves far more address space than any limit could allow: there the run has none, and
// only its time is bounded.
void limitAddressSpace(qint64 bytes)
{
#ifndef __SANITIZE_ADDRESS__
    const rlimit limit { rlim_t(bytes), rlim_t(bytes) };
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        qFatal("cannot limit the address space");
#else
    Q_UNUSED(bytes);
#endif
}

// Bytes changed in the sample package as it was built (tests/app/packages/sample-as-built.rcc): sixteen
// positions after the header drawn at random from seeds; each of these ended the program with SIGSEGV
// before the package was checked.
struct Mutation {
    const char* name;
    std::vector<std::pair<int, int>> bytes; // offset, new value
};

const std::vector<Mutation>& crashingMutations()
{
    static const std::vector<Mutation> mutations {
        { "random bytes, seed 1003",
            { { 873, 173 }, { 2188, 16 }, { 2903, 116 }, { 7280, 31 }, { 9693, 163 }, { 10998, 117 }, { 11820, 0 },
                { 13266, 71 }, { 14662, 200 }, { 14812, 175 }, { 14879, 16 }, { 15200, 123 }, { 15606, 197 },
                { 16320, 31 }, { 16473, 137 }, { 16492, 207 } } },
        { "random bytes, seed 1096",
            { { 78, 103 }, { 2755, 225 }, { 2955, 109 }, { 3794, 48 }, { 3998, 137 }, { 5106, 52 }, { 6771, 11 },
                { 8873, 20 }, { 9968, 143 }, { 12622, 149 }, { 13370, 163 }, { 13702, 63 }, { 14000, 252 },
                { 15252, 127 }, { 15643, 253 }, { 16492, 232 } } },
        { "random bytes, seed 1111",
            { { 2763, 21 }, { 3083, 190 }, { 3515, 245 }, { 4673, 146 }, { 4866, 177 }, { 5827, 159 }, { 6165, 111 },
                { 6498, 64 }, { 7154, 235 }, { 8970, 181 }, { 11106, 221 }, { 11308, 61 }, { 11955, 241 },
                { 14398, 70 }, { 14677, 5 }, { 16542, 228 } } },
        { "random bytes, seed 1115",
            { { 692, 219 }, { 1063, 34 }, { 1300, 251 }, { 1305, 149 }, { 1432, 163 }, { 2686, 100 }, { 4154, 187 },
                { 6471, 172 }, { 7077, 61 }, { 7137, 20 }, { 8857, 229 }, { 9055, 91 }, { 9417, 73 }, { 10380, 9 },
                { 13270, 230 }, { 16573, 17 } } },
        { "random bytes, seed 1136",
            { { 1105, 169 }, { 1119, 208 }, { 1506, 149 }, { 2197, 117 }, { 3516, 156 }, { 3719, 143 }, { 5453, 206 },
                { 8649, 168 }, { 9421, 62 }, { 10354, 9 }, { 10417, 96 }, { 10521, 23 }, { 11336, 176 }, { 12276, 59 },
                { 16397, 96 }, { 16542, 55 } } },
        { "random bytes, seed 1198",
            { { 2746, 66 }, { 3173, 249 }, { 5063, 65 }, { 5188, 48 }, { 5698, 85 }, { 9598, 36 }, { 9909, 38 },
                { 10399, 188 }, { 11820, 228 }, { 11855, 56 }, { 12374, 102 }, { 13497, 230 }, { 13521, 243 },
                { 13552, 55 }, { 15620, 48 }, { 16519, 238 } } },
    };
    return mutations;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// --- Damaged catalogues: the package's page opened in the real program ----------------------------------

const char kShowPackagePage[] = "--show-package-page";

// In the run: once the data policies are shown, open the package's page as the page flow does after them,
// then name that page and its title and end the run.
void reportPackagePage()
{
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [poll] {
        QObject* page = currentPage();
        if (page == nullptr)
            return;
        if (page->objectName() == QLatin1String("DataPolicies")) {
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                if (window->property("viewLoader").isValid())
                    QMetaObject::invokeMethod(window, "showExternalResources");
            }
            return;
        }
        poll->stop();
        std::printf(
            "page %s: %s\n", qPrintable(page->objectName()), page->property("title").toString().toUtf8().constData());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    poll->start(50);
    QTimer::singleShot(kPageLimitMs, QCoreApplication::instance(), [] { QCoreApplication::exit(3); });
}

// The sample package with one of its catalogues changed where rcc stored it (uncompressed, no checksum):
// the length of every message's source text set to 1 GiB, four bytes a message. The translator compares
// a looked-up text with the one stored, reading its last byte first.
QByteArray withDamagedCatalogue(const QByteArray& package, const QString& locale)
{
    const QByteArray catalogue = readAll(QStringLiteral(QUENLOW_PACKAGES_DIR "/sample-translations/%1.qm").arg(locale));
    const int at = package.indexOf(catalogue);
    if (at < 0 || package.indexOf(catalogue, at + 1) >= 0)
        qFatal("%s.qm is not stored once, uncompressed, in the sample package", qPrintable(locale));
    QByteArray damaged = catalogue;
    int changed = 0;
    for (const catalogue::Message& message : catalogue::messages(catalogue)) {
        for (const catalogue::Field& field : message.fields) {
            if (field.tag == catalogue::SourceText) {
                catalogue::write32(damaged, field.lengthAt, 0x40000000);
                ++changed;
            }
        }
    }
    if (changed == 0)
        qFatal("%s.qm holds no source text", qPrintable(locale));
    return QByteArray(package).replace(at, damaged.size(), damaged);
}

} // namespace

class DamagedPackageTest : public QObject {
    Q_OBJECT

private slots:
    void firstPage_data();
    void firstPage();
    void packagePage_data();
    void packagePage();
    void oversizedPackage_data();
    void oversizedPackage();
};

void DamagedPackageTest::firstPage_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QString>("page");
    const QString invalid = QStringLiteral("InvalidResourceFile");
    // A program that loads its package asks for the data policies first (no drive-management application runs).
    const QString loaded = QStringLiteral("DataPolicies");

    const QByteArray asBuilt = readAll(QStringLiteral(APP_TEST_SOURCE_PACKAGES "/sample-as-built.rcc"));
    QTest::newRow("sample package") << readAll(QStringLiteral(QUENLOW_PACKAGES_DIR "/sample/data.rcc")) << loaded;
    QTest::newRow("sample package as built for the table") << asBuilt << loaded;
    for (const Mutation& mutation : crashingMutations()) {
        QByteArray damaged = asBuilt;
        for (const auto& [offset, value] : mutation.bytes) {
            QVERIFY2(damaged.at(offset) != char(value), mutation.name);
            damaged[offset] = char(value);
        }
        QTest::newRow(mutation.name) << damaged << invalid;
    }
    const QStringList structured { "tree offset past the end", "names offset past the end", "truncated inside the tree",
        "truncated after the header", "folder holds itself", "name offset outside the names",
        "data length past the end", "zlib: stated size of 2 GiB", "zstd: stated size changed" };
    for (const resourcefile::Damage& damage : resourcefile::structuredDamage() + resourcefile::compressionDamage()) {
        if (!structured.contains(QLatin1String(damage.name)))
            continue;
        resourcefile::Built built = resourcefile::build();
        damage.apply(built);
        QTest::newRow(damage.name) << built.bytes << invalid;
    }
}

namespace {

// Runs this binary in a bundle of its own with the package as its data.rcc and the arguments given, and
// keeps what it printed; fails when it crashed or did not end normally.
void runInBundle(const QByteArray& package, const QStringList& arguments, QString& printed)
{
    // The bundle: <run>/MacOS/<this program> and <run>/Resources/data.rcc.
    const QString run = freshDir(QStringLiteral("runs/%1").arg(QTest::currentDataTag()));
    QDir(run).mkpath(QStringLiteral("MacOS"));
    QDir(run).mkpath(QStringLiteral("Resources"));
    QDir(run).mkpath(QStringLiteral("home/tmp"));
    const QString program
        = run + QStringLiteral("/MacOS/") + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (::link(QFile::encodeName(QCoreApplication::applicationFilePath()).constData(),
            QFile::encodeName(program).constData())
        != 0)
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    QFile rcc(run + QStringLiteral("/Resources/data.rcc"));
    QVERIFY(rcc.open(QIODevice::WriteOnly));
    QCOMPARE(rcc.write(package), qint64(package.size()));
    rcc.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), run + QStringLiteral("/home"));
    environment.insert(QStringLiteral("TMPDIR"), run + QStringLiteral("/home/tmp"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(run + QStringLiteral("/home"));
    process.start(program, arguments);
    QVERIFY(process.waitForStarted());
    QVERIFY2(process.waitForFinished(kPageLimitMs + 15000), "the program neither showed a page nor ended");
    const QByteArray errors = process.readAllStandardError().right(3000);
    QVERIFY2(process.exitStatus() == QProcess::NormalExit,
        qPrintable(
            QStringLiteral("the program crashed (%1)\n%2").arg(process.exitCode()).arg(QString::fromUtf8(errors))));
    QCOMPARE(process.exitCode(), 0);
    printed = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

void DamagedPackageTest::firstPage()
{
    QFETCH(QByteArray, package);
    QFETCH(QString, page);
    QString printed;
    runInBundle(package, { QString::fromLatin1(kShowPage) }, printed);
    if (!QTest::currentTestFailed())
        QCOMPARE(printed, QStringLiteral("page ") + page);
}

void DamagedPackageTest::packagePage_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("shown");
    const QString english = QStringLiteral("page SampleWaitForDrive: Connect your Talvo K6013");
    const QString german = QStringLiteral("page SampleWaitForDrive: Schließen Sie Ihr Talvo K6013 an");

    const QByteArray sample = readAll(QStringLiteral(QUENLOW_PACKAGES_DIR "/sample/data.rcc"));
    QTest::newRow("catalogues as built, English") << sample << QString() << english;
    QTest::newRow("catalogues as built, German") << sample << QStringLiteral("de_DE") << german;
    // A catalogue that fails its check is left out: the language shows the texts of the page itself.
    QTest::newRow("damaged en_US.qm, English")
        << withDamagedCatalogue(sample, QStringLiteral("en_US")) << QString() << english;
    QTest::newRow("damaged de_DE.qm, German")
        << withDamagedCatalogue(sample, QStringLiteral("de_DE")) << QStringLiteral("de_DE") << english;
}

void DamagedPackageTest::packagePage()
{
    QFETCH(QByteArray, package);
    QFETCH(QString, locale);
    QFETCH(QString, shown);
    QStringList arguments { QString::fromLatin1(kShowPackagePage) };
    if (!locale.isEmpty())
        arguments << QStringLiteral("--locale=") + locale;
    QString printed;
    runInBundle(package, arguments, printed);
    if (!QTest::currentTestFailed())
        QCOMPARE(printed, shown);
}

// Packages past the limits of what may be unpacked, in a run whose address space is limited: a run that
// unpacked them would end on a failed allocation, and one that only spent its time on them would show no page
// within the page limit.
void DamagedPackageTest::oversizedPackage_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QString>("page");
    using namespace resourcefile;
    const QByteArray quarter = zlibOfZeros(256);

    // Within the limit: registered, and checked in bounded memory (its description is not a usable one).
    QTest::newRow("3 files share a payload of 256 MiB")
        << sharedPayloadPackage(3, quarter) << QStringLiteral("InvalidJSONFile");
    QTest::newRow("400 files share a payload of 256 MiB")
        << sharedPayloadPackage(400, quarter) << QStringLiteral("InvalidResourceFile");

    QVector<Entry> description;
    for (const Entry& entry : sampleEntries())
        description.append(entry.name == QLatin1String("update.json")
                ? Entry { entry.name, QByteArray(), Packing::Zlib, zlibOfZeros(1024) }
                : entry);
    QTest::newRow("description unpacking to 1 GiB")
        << build(description).bytes << QStringLiteral("InvalidResourceFile");
    // A walk of its folders would take the memory, or hold the start for minutes.
    QTest::newRow("sample package with 10,000 nested folders")
        << readAll(QStringLiteral(APP_TEST_PACKAGES "/deep-folders/data.rcc")) << QStringLiteral("InvalidResourceFile");
}

void DamagedPackageTest::oversizedPackage()
{
    QFETCH(QByteArray, package);
    QFETCH(QString, page);
    QString printed;
    runInBundle(package,
        { QString::fromLatin1(kShowPage),
            QStringLiteral("%1%2").arg(QLatin1String(kAddressSpace)).arg(kAddressSpaceLimit) },
        printed);
    if (!QTest::currentTestFailed())
        QCOMPARE(printed, QStringLiteral("page ") + page);
}

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], kShowPage) == 0) {
        if (argc == 3 && std::strncmp(argv[2], kAddressSpace, std::strlen(kAddressSpace)) == 0)
            limitAddressSpace(std::strtoll(argv[2] + std::strlen(kAddressSpace), nullptr, 10));
        qAddPreRoutine(reportFirstPage);
        return Talvo::programMain(1, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], kShowPackagePage) == 0) {
        // The program sees its own path and the arguments after the mode.
        std::vector<char*> program { argv[0] };
        program.insert(program.end(), argv + 2, argv + argc);
        program.push_back(nullptr);
        qAddPreRoutine(reportPackagePage);
        return Talvo::programMain(argc - 1, program.data());
    }
    QCoreApplication app(argc, argv);
    DamagedPackageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DamagedPackageTest.moc"
