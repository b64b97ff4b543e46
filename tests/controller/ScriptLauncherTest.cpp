/*
 * Tests a launcher that starts a program with a list of variant arguments: each argument reaches
 * the program as its own text, an empty list starts it with none, and a missing program reports a
 * start failure. The test object is created by makeScriptLauncherTest.
 */
#include "ScriptLauncher.h"
#include "QtTestSupport.h"

#include <QSignalSpy>

using Talvo::ScriptLauncher;

class ScriptLauncherTest : public QObject {
    Q_OBJECT

private slots:
    void argumentsAsTexts();
    void noArguments();
    void missingProgram();
};

void ScriptLauncherTest::argumentsAsTexts()
{
    ScriptLauncher launcher;
    // printf repeats its format once per argument: each line is one argument as the program got it.
    QMetaObject::invokeMethod(&launcher, "start", Q_ARG(QString, "/usr/bin/printf"),
        Q_ARG(QVariantList, (QVariantList { "<%s>\n", 3, "two words", "$HOME;id", true })));
    QVERIFY(launcher.waitForFinished(10000));
    QCOMPARE(launcher.exitCode(), 0);
    // The number 3 arrives as "3", true as "true", and "$HOME;id" arrives unexpanded as one
    // argument.
    QCOMPARE(launcher.readAllStandardOutput(), QByteArray("<3>\n<two words>\n<$HOME;id>\n<true>\n"));
}

void ScriptLauncherTest::noArguments()
{
    // cat without arguments copies its input: started without arguments, open for writing and reading.
    ScriptLauncher launcher;
    launcher.start(QStringLiteral("/bin/cat"), QVariantList());
    QVERIFY(launcher.waitForStarted(10000));
    QCOMPARE(launcher.arguments(), QStringList());
    // 16 is the byte length of "through the pipe".
    QCOMPARE(launcher.write("through the pipe"), qint64(16));
    // Closing the write channel gives cat the end of its input; without it, cat would not exit and
    // the wait below would time out.
    launcher.closeWriteChannel();
    QVERIFY(launcher.waitForFinished(10000));
    QCOMPARE(launcher.exitCode(), 0);
    QCOMPARE(launcher.readAllStandardOutput(), QByteArray("through the pipe"));
}

void ScriptLauncherTest::missingProgram()
{
    // Registering the enum lets QSignalSpy store the signal's argument.
    qRegisterMetaType<QProcess::ProcessError>();
    ScriptLauncher launcher;
    QSignalSpy failed(&launcher, &QProcess::errorOccurred);
    launcher.start(QStringLiteral("/no/such/program"), QVariantList { 1 });
    // QTRY keeps the event loop running until the error signal has been counted.
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).value<QProcess::ProcessError>(), QProcess::FailedToStart);
    QCOMPARE(launcher.state(), QProcess::NotRunning);
}

QObject* makeScriptLauncherTest()
{
    return new ScriptLauncherTest;
}

#include "ScriptLauncherTest.moc"
