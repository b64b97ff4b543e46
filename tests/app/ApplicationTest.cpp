// The identifier document and the forced restore over packages put beside a program, and the program's
// command-line modes run as a process of their own.

#include "Application.h"
#include "GlobalSingletons.h"
#include "LogCapture.h"
#include "ProgramEntry.h"
#include "QtTestSupport.h"

#include "asmedia/BrickedTamselDrive.h"
#include "Clock.h"
#include "host/FileSystemRoot.h"
#include "host/ProcessTable.h"
#include "Machine.h"
#include "scsi/KernelDrives.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QResource>

using Talvo::Application;

namespace {

// An unreadable or missing file gives an empty array rather than failing, so a digest over it
// still has a value.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A program laid out as in a bundle: <dir>/Contents/MacOS/<program>, the package in Contents/Resources.
// `package` names a built data.rcc, or nothing for a bundle without one.
struct Bundle {
    QString macOS;
    QString program;

    // An empty programFile writes placeholder bytes as the program, while a real one is copied so
    // the bundle can be run as a process.
    Bundle(const QString& name, const QString& package, const QString& programFile = QString())
    {
        const QString contents = freshDir(name) + QStringLiteral("/Contents");
        macOS = contents + QStringLiteral("/MacOS");
        QDir().mkpath(macOS);
        program = macOS + QStringLiteral("/Quenlow");
        if (programFile.isEmpty()) {
            QFile file(program);
            file.open(QIODevice::WriteOnly);
            file.write("program bytes");
        } else {
            QFile::copy(programFile, program);
        }
        // Without a package no Resources folder is made, so rcc() then names no file and packageId
        // gives an empty string.
        if (!package.isEmpty()) {
            QDir().mkpath(contents + QStringLiteral("/Resources"));
            QFile::copy(package, contents + QStringLiteral("/Resources/data.rcc"));
        }
    }
    // Loaders never unregister their package; the next case must not see this one under ":/inject".
    ~Bundle() { QResource::unregisterResource(macOS + QStringLiteral("/../Resources/data.rcc")); }

    QString rcc() const { return macOS + QStringLiteral("/../Resources/data.rcc"); }
};

// Groups the upper-case hex digest as 8-4-4-4-rest; an MD5 digest gives 32 digits, so the groups
// come out as 8-4-4-4-12.
QString uuidText(const QByteArray& digest)
{
    const QString hex = QString::fromLatin1(digest.toHex().toUpper());
    return QStringList { hex.mid(0, 8), hex.mid(8, 4), hex.mid(12, 4), hex.mid(16, 4), hex.mid(20) }.join('-');
}

// The expected identifier is the MD5 of the program's bytes followed directly by the package's
// bytes, so changing either file changes it.
QString packageId(const Bundle& bundle)
{
    if (!QFile::exists(bundle.rcc()))
        return QString();
    return uuidText(QCryptographicHash::hash(readAll(bundle.program) + readAll(bundle.rcc()), QCryptographicHash::Md5));
}

// The document expected for the "uuid" package, with "@ID@" replaced by packageId of the bundle
// before comparing.
const char* const uuidDocument = R"({
    "Chips": [
        {
            "FirmwareVersion": "1.0",
            "Group": "Bridge",
            "SubGroup": "S1",
            "firmware_update_id": "EC6C0066-C2CA-12B3-AA83-E2E5B77E8FE5"
        },
        {
            "Devices": [
                {
                    "Config": [
                        {
                            "PID": "0x0001",
                            "VID": "0x0abc"
                        }
                    ],
                    "FirmwareVersion": "2.0",
                    "SubGroup": "H1",
                    "firmware_update_id": "F26445C6-0C01-4D82-D07E-70E40EA8AA89"
                },
                {
                    "Config": [
                        {
                            "PID": "0x1083",
                            "VID": "0x2e7a"
                        },
                        {
                            "PID": "0x1083",
                            "VID": "0x2e7a"
                        }
                    ],
                    "FirmwareVersion": "2.0",
                    "SubGroup": "H1",
                    "firmware_update_id": "F26445C6-0C01-4D82-D07E-70E40EA8AA89"
                }
            ],
            "Group": "Hub"
        }
    ],
    "pellor_package_id": "@ID@"
}
)";

const char* const noChipsDocument = R"({
    "Chips": [
    ],
    "pellor_package_id": "@ID@"
}
)";

// With no package beside the program the document holds only an empty package identifier and no
// "Chips" key.
const char* const idOnlyDocument = R"({
    "pellor_package_id": ""
}
)";

QString testPackage(const char* name)
{
    return QStringLiteral(APP_TEST_PACKAGES "/%1/data.rcc").arg(QLatin1String(name));
}

// The program run as a process with its log under a HOME of its own; the log's text after it ended.
struct ProgramRun {
    // Stays -2 when the program does not finish within 30 s, which no expected status matches.
    int status = -2;
    QByteArray output;
    QString log;
};

ProgramRun runProgram(const QString& program, const QStringList& arguments)
{
    const QString home = freshDir(QStringLiteral("home"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program writes its log under HOME, so pointing HOME at this folder lets the log be read
    // back after the run.
    environment.insert(QStringLiteral("HOME"), home);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(home);
    process.start(program, arguments);
    ProgramRun run;
    if (!process.waitForFinished(30000))
        return run;
    run.status = process.exitCode();
    run.output = process.readAllStandardOutput();
    // Every log matching "Harlowen*.log" is appended, so the run's text is found whichever of them
    // it went to.
    QDirIterator logs(home + QStringLiteral("/Library/Application Support/Dravik/Log"), { "Harlowen*.log" });
    while (logs.hasNext())
        run.log += QString::fromUtf8(readAll(logs.next()));
    return run;
}

} // namespace

class ApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void identifierDocument_data();
    void identifierDocument();
    void missingProgramGivesEmptyDocument();
    void forcedRestore();
    void programModes_data();
    void programModes();
    void identifierModeWritesTheDocument();
    void identifierDocumentWithoutProgramFile();
    void identifierFileThatCannotBeOpened();
    void emptyArgumentVector();
};

void ApplicationTest::identifierDocument_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one- and two-variant chips, a chip without variants") << testPackage("uuid") << uuidDocument;
    QTest::newRow("device without chips") << testPackage("nochips") << noChipsDocument;
    QTest::newRow("no package beside the program") << QString() << idOnlyDocument;
}

void ApplicationTest::identifierDocument()
{
    QFETCH(QString, package);
    QFETCH(QString, expected);
    const Bundle bundle(QStringLiteral("bundle"), package);
    const QString id = packageId(bundle);
    // A bundle with a package must give a non-empty identifier, or the substituted document would
    // match the no-package case.
    QVERIFY(package.isEmpty() || !id.isEmpty());
    QCOMPARE(Application::getCalculatedUUIDJson(bundle.program), expected.replace(QStringLiteral("@ID@"), id));
}

void ApplicationTest::missingProgramGivesEmptyDocument()
{
    const Bundle bundle(QStringLiteral("bundle"), testPackage("uuid"));
    // A missing file beside the program and a bare name that names no file in the working
    // directory both give an empty string, not a document.
    QCOMPARE(Application::getCalculatedUUIDJson(bundle.macOS + QStringLiteral("/Missing")), QString());
    QCOMPARE(Application::getCalculatedUUIDJson(QStringLiteral("Quenlow")), QString());
}

// The bridge of the package's device restored without a window, over the engine, the kernel extension and
// a simulated bridge that lost its firmware; without the bridge the restore fails, without a package it is
// not attempted.
void ApplicationTest::forcedRestore()
{
    Talvo::ScopedClockFactor fast(20.0);
    // Every host file access in the restore goes under a fresh root; an empty root is set again at
    // the end.
    QVERIFY(platform::host::setFileSystemRoot(freshDir(QStringLiteral("root")).toStdString()));
    LogCapture log("restore");
    {
        const Bundle bundle(QStringLiteral("tamsel"), testPackage("tamsel"));
        // No simulated bridge is connected yet, so the restore has nothing to flash and must fail.
        QVERIFY(!Application::procesForcedUpdateASM(bundle.macOS));
    }
    {
        sim::Machine machine;
        sim::KernelDrives kernelDrives(machine);
        sim::BrickedTamselDrive tamsel(machine, kernelDrives, "TS1");

        const Bundle bundle(QStringLiteral("tamsel"), testPackage("tamsel"));
        QVERIFY(Application::procesForcedUpdateASM(bundle.macOS));
        // Success alone is not enough: the bricked bridge must actually have received an image.
        QVERIFY(!tamsel.bridge->flashedImage().empty());
    }
    {
        const Bundle empty(QStringLiteral("empty"), QString());
        QVERIFY(!Application::procesForcedUpdateASM(empty.macOS));
    }
    const QString text = QString::fromStdString(log.text());
    QVERIFY(text.contains(QStringLiteral("Applications path is ")));
    platform::host::setFileSystemRoot("");
}

void ApplicationTest::programModes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("package");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("logged");

    // The list rows only require this marker to appear somewhere in the log.
    const QString supported = QStringLiteral("[error] ");
    QTest::newRow("list") << QStringList { "--list" } << QString() << 0 << supported;
    // A single-dash "-list" is still the list mode, and a later "--forceASM" must not run a
    // restore, since the status is 0.
    QTest::newRow("list before forced restore") << QStringList { "-list", "--forceASM" } << QString() << 0 << supported;
    QTest::newRow("list before identifier document")
        << QStringList { "--list", "--computeUUID", "ids.json" } << QString() << 0 << supported;
    // The restore's outcome is the exit status: no package, or no bricked bridge connected, is a failure.
    QTest::newRow("forced restore without package")
        << QStringList { "--forceASM" } << QString() << 1 << QStringLiteral("Applications path is ");
    QTest::newRow("forced restore without bricked bridge")
        << QStringList { "--forceASM" } << QStringLiteral(QUENLOW_PACKAGES_DIR "/sample/data.rcc") << 1
        << QStringLiteral("Terminating ...");
}

void ApplicationTest::programModes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, package);
    QFETCH(int, status);
    QFETCH(QString, logged);
    const Bundle bundle(QStringLiteral("program"), package, QStringLiteral(QUENLOW_PROGRAM));
    const ProgramRun run = runProgram(bundle.program, arguments);
    QCOMPARE(run.status, status);
    QVERIFY2(run.log.contains(logged), qPrintable(run.log));
    // Every mode writes to its log only, never to standard output.
    QVERIFY(run.output.isEmpty());
    // No row may leave the document beside the program; in the list rows the identifier option is
    // not carried out.
    QVERIFY(!QFile::exists(bundle.macOS + QStringLiteral("/ids.json")));
    // Matches both "--list" and "-list"; the simulated listing must name the drive in this form.
    if (arguments.first().endsWith(QStringLiteral("list")))
        QVERIFY(run.log.contains(QStringLiteral("Tamsel 0x2B61_0x2021\n")));
}

void ApplicationTest::identifierModeWritesTheDocument()
{
    const Bundle bundle(QStringLiteral("program"), testPackage("uuid"), QStringLiteral(QUENLOW_PROGRAM));
    // The relative target name resolves in the run's working directory, which runProgram sets to
    // its home folder.
    const QString target = testTmp() + QStringLiteral("/home/ids.json");
    // The "=" form of the option; the PATH run below uses the form with a separate argument.
    const ProgramRun run = runProgram(bundle.program, { "--computeUUID=ids.json" });
    QCOMPARE(run.status, 0);
    const QString document = QString::fromUtf8(readAll(target));
    QCOMPARE(document, QString::fromLatin1(uuidDocument).replace(QStringLiteral("@ID@"), packageId(bundle)));
    // The log must also carry the document written, so a run's result can be read from its log.
    QVERIFY(run.log.contains(document.trimmed()));

    // Started through PATH by its bare name, which names no file in the working directory: the document is
    // still that of the program's own file.
    const QString elsewhere = freshDir(QStringLiteral("elsewhere"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), testTmp() + QStringLiteral("/home"));
    environment.insert(QStringLiteral("PATH"), bundle.macOS + QStringLiteral(":/usr/bin:/bin"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(elsewhere);
    // exec through the shell starts the program with the bare name as argv[0], from a folder
    // holding no such file, so the program must find its own file some other way.
    process.start(QStringLiteral("/bin/sh"), { "-c", QStringLiteral("exec Quenlow --computeUUID out.json") });
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(readAll(elsewhere + QStringLiteral("/out.json"))), document);
}

// No program file to digest (it was removed after the start): status 1, and the target keeps what it held.
void ApplicationTest::identifierDocumentWithoutProgramFile()
{
    const QString home = freshDir(QStringLiteral("home"));
    const QByteArray oldHome = qgetenv("HOME");
    // programMain runs in this process, so HOME is changed here and put back afterwards.
    qputenv("HOME", home.toLocal8Bit());
    const QString target = home + QStringLiteral("/ids.json");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    // The running program's path names a file that does not exist, so there is nothing to digest.
    platform::host::setRunningProgramPath((home + QStringLiteral("/Quenlow (deleted)")).toStdString());
    char name[] = "Quenlow";
    char option[] = "--computeUUID";
    QByteArray targetBytes = target.toLocal8Bit();
    // argv ends in a null pointer after the three arguments that argc counts.
    char* argv[] = { name, option, targetBytes.data(), nullptr };
    const int status = Talvo::programMain(3, argv);
    // Both overrides are restored before the checks, since a failing QCOMPARE returns at once and
    // would leave them in place for later cases.
    platform::host::setRunningProgramPath(std::nullopt);
    qputenv("HOME", oldHome);
    QCOMPARE(status, 1);
    QCOMPARE(readAll(target), QByteArray("kept"));
}

void ApplicationTest::identifierFileThatCannotBeOpened()
{
    const Bundle bundle(QStringLiteral("program"), testPackage("uuid"), QStringLiteral(QUENLOW_PROGRAM));
    // The target's folder does not exist, so the document cannot be written: status 255, though
    // the log still holds the computed document.
    const ProgramRun run = runProgram(bundle.program, { "--computeUUID", "no/such/folder/ids.json" });
    QCOMPARE(run.status, 255);
    QVERIFY(run.log.contains(QStringLiteral("\"pellor_package_id\"")));
}

void ApplicationTest::emptyArgumentVector()
{
    char* none[] = { nullptr };
    // Both an argument vector with no entries and a null vector give status 1 without touching
    // argv[0].
    QCOMPARE(Talvo::programMain(0, none), 1);
    QCOMPARE(Talvo::programMain(1, nullptr), 1);
}

int main(int argc, char** argv)
{
    // The application object must exist before the program's code under test, which uses Qt
    // widgets and resources.
    QApplication app(argc, argv);
    // The application object made the program's singletons; the update controller's device watch would
    // report on the simulated machines of these tests from its own thread while they are taken down.
    Talvo::releaseSingletons();
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ApplicationTest.moc"
