/*
 * Tests the collector that copies the day's log file into a folder named after its base name, zips
 * that copy there as the log's name plus .zip, removes the copy and asks the desktop to open the
 * folder. init() starts logging into a new directory and routes file URLs to FolderCatcher, so
 * each open request is recorded instead of carried out. collect() emits collectLog and waits for
 * logCollected or error, keeping the error texts. The cases cover a first and a second collection,
 * a zip step that fails, three faults in the prepare step, a folder that cannot be shown, and
 * translated error texts.
 */
#include "LogCollector.h"
#include "QtTestSupport.h"

#include "Logging.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtGui/private/qzipreader_p.h>
#include <QTranslator>
#include <QUrl>

using Talvo::LogCollector;
namespace Logging = Talvo::Logging;

namespace {

// A mask of the nine owner, group and other bits, so the user bits set on the log stay out of the
// comparison of the zipped entry's permissions.
constexpr QFile::Permissions permissionBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // Returns an empty array when the file can't be opened, so a missing file compares as empty
    // content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Receives what the collector asks the desktop to open.
class FolderCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Set in init() as the handler of the file scheme, so each file URL that QDesktopServices is
    // asked to open lands here.
    void open(const QUrl& url) { urls << url; }
};

class LogCollectorTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void zipsTheDaysLog();
    void secondCollectionOfTheDay();
    void failedZipLeavesACopyTheNextOneReplaces();
    void prepareFailures_data();
    void prepareFailures();
    void folderNotShown();
    void errorTextsAreTranslated();

private:
    // Runs one collection and waits until its work has ended (or failed in the prepare step).
    void collect(LogCollector& collector);
    // The zip lies inside the folder, as the folder path plus "/" plus the log file name plus
    // ".zip".
    QString zipPath() const { return m_folder + QLatin1Char('/') + m_name + QStringLiteral(".zip"); }

    FolderCatcher m_catcher;
    QString m_log;
    QString m_name;
    QString m_folder;
    QStringList m_errors;
};

void LogCollectorTest::init()
{
    // Logging is turned off first so that enableLogging starts in this case's directory.
    Logging::disableLogging();
    const QString dir = freshDir(QStringLiteral("logs"));
    Logging::enableLogging(Logging::DebugLevel, (dir + QStringLiteral("/quenlow.log")).toStdString());
    Logging::info() << "first line";
    // The file name is read back from logFilePath rather than taken from the name passed in.
    m_log = QString::fromStdString(Logging::logFilePath());
    const QFileInfo log(m_log);
    QVERIFY(log.isFile());
    m_name = log.fileName();
    // QFileInfo::baseName is the part before the first dot, which is the name the collector's
    // folder takes.
    m_folder = dir + QLatin1Char('/') + log.baseName();
    m_errors.clear();
    m_catcher.urls.clear();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_catcher, "open");
}

void LogCollectorTest::cleanup()
{
    // The handler and logging are undone after each case; init() sets both up again.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    Logging::disableLogging();
}

void LogCollectorTest::collect(LogCollector& collector)
{
    // The spies are made before the emit so that neither signal can be missed.
    QSignalSpy collected(&collector, &LogCollector::logCollected);
    QSignalSpy errors(&collector, &LogCollector::error);
    emit collector.collectLog();
    // The work waits for the next event-loop turn.
    QCOMPARE(collected.count() + errors.count(), 0);
    // QTRY_VERIFY spins the event loop until one of the two signals arrives, up to its default
    // timeout.
    QTRY_VERIFY(collected.count() > 0 || errors.count() > 0);
    // The short wait lets a signal sent together with the first one, such as an error after
    // logCollected, still reach the spies.
    QTest::qWait(10);
    // Only each error's first argument, its text, is kept.
    for (const QList<QVariant>& error : qAsConst(errors))
        m_errors << error.at(0).toString();
}

void LogCollectorTest::zipsTheDaysLog()
{
    // The daily file's name holds one dot: the folder takes the part before it.
    QCOMPARE(m_name.count(QLatin1Char('.')), 1);
    QVERIFY(QFileInfo(m_folder).fileName() == m_name.section(QLatin1Char('.'), 0, 0));
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    // The user bits are added so the test can still read the file; the mask keeps them out of the
    // check below.
    QVERIFY(QFile::setPermissions(m_log, permissions | QFile::ReadUser | QFile::WriteUser));
    const QByteArray content = readFile(m_log);
    QVERIFY(content.contains("first line"));

    LogCollector collector;
    // The path is null, not merely empty, before any collection.
    QVERIFY(collector.getCurrentZipPath().isNull());
    collect(collector);
    QCOMPARE(m_errors, QStringList());

    QZipReader zip(zipPath());
    QCOMPARE(zip.status(), QZipReader::NoError);
    const QVector<QZipReader::FileInfo> entries = zip.fileInfoList();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].filePath, m_name);
    QVERIFY(entries[0].isFile);
    // The entry keeps exactly the log's owner and group bits.
    QCOMPARE(entries[0].permissions & permissionBits, permissions);
    QCOMPARE(zip.fileData(m_name), content);

    // The copy made for zipping is gone after a successful collection.
    QVERIFY(!QFileInfo::exists(m_folder + QLatin1Char('/') + m_name));
    // The current zip path names the folder, not the zip file inside it.
    QCOMPARE(collector.getCurrentZipPath(), m_folder);
    QCOMPARE(collector.property("currentZipPath").toString(), m_folder);
    QCOMPARE(m_catcher.urls, QList<QUrl> { QUrl::fromLocalFile(m_folder) });
}

void LogCollectorTest::secondCollectionOfTheDay()
{
    LogCollector collector;
    collect(collector);
    Logging::info() << "second line";
    collect(collector);
    QCOMPARE(m_errors, QStringList());

    QZipReader zip(zipPath());
    QCOMPARE(zip.fileInfoList().size(), 1);
    const QByteArray zipped = zip.fileData(m_name);
    // The second zip replaces the first and holds the log as it is now, with both lines.
    QCOMPARE(zipped, readFile(m_log));
    QVERIFY(zipped.contains("second line"));
    QVERIFY(!QFileInfo::exists(m_folder + QLatin1Char('/') + m_name));
    // Each collection asks once to open the folder.
    QCOMPARE(m_catcher.urls.size(), 2);
}

void LogCollectorTest::failedZipLeavesACopyTheNextOneReplaces()
{
    // A folder where the zip should go makes the zip step fail after the copy was made.
    QVERIFY(QDir().mkpath(zipPath()));
    LogCollector collector;
    collect(collector);
    QCOMPARE(m_errors, QStringList { "Failed to zip log file!" });
    QCOMPARE(m_catcher.urls.size(), 1); // the folder is still shown
    // A failed zip leaves the current zip path null.
    QVERIFY(collector.getCurrentZipPath().isNull());
    const QString copy = m_folder + QLatin1Char('/') + m_name;
    QVERIFY(QFileInfo(copy).isFile());

    // The next collection zips the log as it is now, not the copy left behind.
    QVERIFY(QDir(zipPath()).removeRecursively());
    Logging::info() << "line after the failure";
    m_errors.clear();
    collect(collector);
    QCOMPARE(m_errors, QStringList());
    QZipReader zip(zipPath());
    const QByteArray zipped = zip.fileData(m_name);
    QVERIFY(zipped.contains("line after the failure"));
    QCOMPARE(zipped, readFile(m_log));
    // The successful run also removes the copy left behind.
    QVERIFY(!QFileInfo::exists(copy));
}

void LogCollectorTest::prepareFailures_data()
{
    QTest::addColumn<QString>("fault");
    // Each row breaks one thing that the prepare step needs.
    QTest::newRow("logging off") << "off";
    QTest::newRow("log file removed") << "removed";
    QTest::newRow("a file where the folder should be") << "file";
}

void LogCollectorTest::prepareFailures()
{
    QFETCH(QString, fault);
    if (fault == QLatin1String("off")) {
        Logging::disableLogging();
    } else if (fault == QLatin1String("removed")) {
        QVERIFY(QFile::remove(m_log));
    } else {
        // Opening for writing creates an empty file at the folder's path. It is closed when
        // blocker leaves this block.
        QFile blocker(m_folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    LogCollector collector;
    QSignalSpy collected(&collector, &LogCollector::logCollected);
    collect(collector);
    // Every fault gives the same prepare error and stops before logCollected, the open request and
    // the zip.
    QCOMPARE(m_errors, QStringList { "Failed to prepare log file for compression!" });
    QCOMPARE(collected.count(), 0);
    QVERIFY(m_catcher.urls.isEmpty());
    QVERIFY(collector.getCurrentZipPath().isNull());
    QVERIFY(!QFileInfo::exists(zipPath()));
}

void LogCollectorTest::folderNotShown()
{
    // Without a handler the offscreen desktop opens nothing: the zip is there, the folder not shown.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // The offscreen platform warns that it can't open documents; ignoreMessage expects that
    // warning so it does not fail the case.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not support .*openDocument")));
    LogCollector collector;
    QSignalSpy collected(&collector, &LogCollector::logCollected);
    collect(collector);
    QCOMPARE(m_errors, QStringList { "Failed to show zip folder!" });
    // The zip step still succeeds and is signalled; only the show step reports an error.
    QCOMPARE(collected.count(), 1);
    QVERIFY(QFileInfo(zipPath()).isFile());
}

void LogCollectorTest::errorTextsAreTranslated()
{
    QTranslator german;
    QVERIFY(german.load(QStringLiteral(":/Translations/de_DE.qm")));
    QVERIFY(QCoreApplication::installTranslator(&german));
    Logging::disableLogging();
    LogCollector collector;
    collect(collector);
    // The translator can be removed before the comparison because the error text was already
    // captured in German.
    QCoreApplication::removeTranslator(&german);
    // Logging off makes the prepare step fail, so this is the German form of that step's message.
    QCOMPARE(m_errors, QStringList { "Die Protokolldatei konnte nicht zum Komprimieren vorbereitet werden!" });
}

QObject* makeLogCollectorTest()
{
    // The caller takes ownership of the returned test object.
    return new LogCollectorTest;
}

#include "LogCollectorTest.moc"
