/*
 * Data-driven Qt Test cases for the static queries of CommandLineParser. Each row of
 * everyQuery_data lists the arguments after the program path and the answer each of the six
 * queries should give, and everyQuery runs every query on that same list. The rows show the rules:
 * options take one or two dashes, a value follows "=" or comes as the next argument, unknown
 * options, a case mismatch or a missing value make the whole list fail so that every query answers
 * false or empty, and positional arguments are allowed. programPathIsNeverAnOption checks that the
 * first element is skipped. makeCommandLineParserTest hands the test object to the caller.
 */
#include "CommandLineParser.h"

#include <QTest>

using Talvo::CommandLineParser;

class CommandLineParserTest : public QObject {
    Q_OBJECT

private slots:
    // Supplies one row per case: the arguments and the six expected answers, in column order.
    void everyQuery_data();
    void everyQuery();
    void programPathIsNeverAnOption();
};

void CommandLineParserTest::everyQuery_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program path
    QTest::addColumn<bool>("list");
    QTest::addColumn<QString>("computeUUID");
    QTest::addColumn<bool>("forceASM");
    QTest::addColumn<bool>("launchedByOstrel");
    QTest::addColumn<bool>("test");
    QTest::addColumn<QString>("locale");

    // A null QString, compared against the answers of queries that find no value.
    const QString none;
    QTest::newRow("nothing") << QStringList {} << false << none << false << false << false << none;
    QTest::newRow("-list") << QStringList { "-list" } << true << none << false << false << false << none;
    QTest::newRow("--list") << QStringList { "--list" } << true << none << false << false << false << none;
    QTest::newRow("-forceASM") << QStringList { "-forceASM" } << false << none << true << false << false << none;
    QTest::newRow("--forceASM") << QStringList { "--forceASM" } << false << none << true << false << false << none;
    QTest::newRow("-test") << QStringList { "-test" } << false << none << false << false << true << none;
    QTest::newRow("--launchedByOstrel") << QStringList { "--launchedByOstrel" } << false << none << false << true
                                        << false << none;
    QTest::newRow("-launchedByOstrel") << QStringList { "-launchedByOstrel" } << false << none << false << true << false
                                       << none;
    QTest::newRow("--computeUUID=file") << QStringList { "--computeUUID=/tmp/ids.json" } << false << "/tmp/ids.json"
                                        << false << false << false << none;
    QTest::newRow("-computeUUID file") << QStringList { "-computeUUID", "/tmp/ids.json" } << false << "/tmp/ids.json"
                                       << false << false << false << none;
    // An explicit empty value gives the same answer as no option at all.
    QTest::newRow("--computeUUID= (empty value)")
        << QStringList { "--computeUUID=" } << false << none << false << false << false << none;
    QTest::newRow("--locale=fr_FR") << QStringList { "--locale=fr_FR" } << false << none << false << false << false
                                    << "fr_FR";
    QTest::newRow("-locale fr_FR") << QStringList { "-locale", "fr_FR" } << false << none << false << false << false
                                   << "fr_FR";
    QTest::newRow("--locale de_DE --launchedByOstrel")
        << QStringList { "--locale=de_DE", "--launchedByOstrel" } << false << none << false << true << false << "de_DE";
    // Both modes are reported; the entry point decides which one runs (the list first).
    QTest::newRow("--list --forceASM") << QStringList { "--list", "--forceASM" } << true << none << true << false
                                       << false << none;
    // Arguments that are not options are skipped, so "-test" between two of them still counts.
    QTest::newRow("positional arguments are allowed")
        << QStringList { "somefile", "-test", "other" } << false << none << false << false << true << none;

    // A list that does not parse answers every question with false or empty.
    QTest::newRow("--computeUUID as the last argument")
        << QStringList { "--list", "--launchedByOstrel", "--computeUUID" } << false << none << false << false << false
        << none;
    QTest::newRow("-locale as the last argument")
        << QStringList { "-test", "-locale" } << false << none << false << false << false << none;
    // An option the parser does not know, like --help here, makes the list fail just as a missing
    // value does.
    QTest::newRow("--help is not ours") << QStringList { "--help", "--list", "--locale=de_DE" } << false << none
                                        << false << false << false << none;
    QTest::newRow("-x is not ours") << QStringList { "-forceASM", "-x" } << false << none << false << false << false
                                    << none;
    QTest::newRow("names are case-sensitive")
        << QStringList { "--LIST", "--launchedByOstrel" } << false << none << false << false << false << none;
}

void CommandLineParserTest::everyQuery()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, list);
    QFETCH(QString, computeUUID);
    QFETCH(bool, forceASM);
    QFETCH(bool, launchedByOstrel);
    QFETCH(bool, test);
    QFETCH(QString, locale);

    // The first element is read as the program path and never as an option, so the rows list only
    // what follows it.
    const QStringList all = QStringList { "/Applications/Quenlow.app/Contents/MacOS/Quenlow" } + arguments;
    QCOMPARE(CommandLineParser::hasSupportedDeviceListFlag(all), list);
    QCOMPARE(CommandLineParser::parseComputeUUID(all), computeUUID);
    QCOMPARE(CommandLineParser::hasForceFlag(all), forceASM);
    QCOMPARE(CommandLineParser::hasLaunchedFromOstrelFlag(all), launchedByOstrel);
    QCOMPARE(CommandLineParser::hasTestFlag(all), test);
    QCOMPARE(CommandLineParser::parseUserDefinedLocale(all), locale);
}

void CommandLineParserTest::programPathIsNeverAnOption()
{
    // The one element is the program path, so this list holds no options.
    QVERIFY(!CommandLineParser::hasSupportedDeviceListFlag({ "--list" }));
    // "--help" is in the program path's place, so it is skipped and raises no unknown-option
    // failure.
    QVERIFY(CommandLineParser::hasSupportedDeviceListFlag({ "--help", "--list" }));
    // A repeated flag is still accepted.
    QVERIFY(CommandLineParser::hasSupportedDeviceListFlag({ "--list", "--list" }));
}

QObject* makeCommandLineParserTest()
{
    // The caller owns the new object.
    return new CommandLineParserTest;
}

#include "CommandLineParserTest.moc"
