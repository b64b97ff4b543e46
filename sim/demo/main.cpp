// The program over a simulated machine, with the demonstration playing the machine and the person.
//
//   quenlow-demo [--demo-folder DIR] [--walk] [--fault unplug-during-write | picture-while-sliding]
//                [--certificates DIR] [program options]
//
// First it lays out a file-system root of its own in DIR (default: a new folder in the temporary folder):
// the application bundle with the package and both driver bundles, HOME, the system's folders; then it
// runs the bundle's copy of itself there. That run plugs in one Talvo K6013 whose bridge runs an old
// firmware (served by the maker's older driver until Brisanth is installed), serves the kernel-extension
// tools with Brisanth not yet installed, grants the administrator's authorization, and sends every usage
// upload to an HTTPS server of its own on 127.0.0.1 (its key pair from --certificates, by default the
// build's test certificates); when that server cannot start, nothing runs. With a window-less program
// option (list, computeUUID, forceASM) the machine holds a Tamsel bridge that lost its firmware instead; after
// the forced restore, the one of them that writes firmware, it says what the bridge got.
// --walk goes through the pages by itself and writes one PNG per page into DIR/screenshots, and what it
// saw into DIR/report.json; it ends with 0 only when the bridge holds the package's image byte-exact and
// the last page shows its version. With the first fault, the drive comes loose during the first write:
// the walk tries again and ends with the window's close button. With the second, the walk takes each
// page's picture as soon as the page shows, while it may still slide in, and so fails.

#include "DemoMachine.h"
#include "Director.h"
#include "ProgramEntry.h"

#include "asmedia/BrickedTamselDrive.h"
#include "host/Applications.h"
#include "host/Authorization.h"
#include "host/FileSystemRoot.h"
#include "host/HostTools.h"
#include "LoopbackServer.h"
#include "Machine.h"
#include "scsi/KernelDrives.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QResource>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char kRootVariable[] = "QUENLOW_DEMO_ROOT";

struct Options {
    std::string folder;
    bool walk = false;
    bool unplugDuringWrite = false;
    bool picturesWhileSliding = false;
    std::string certificates = telemetrytest::LoopbackServer::certificateDir();
    std::vector<std::string> program; // the program's own arguments, its path first
    bool windowless = false;
    bool restore = false; // the forced restore, the one window-less mode that writes firmware
};

// The bundle of a program at Contents/MacOS in it.
std::string bundleOf(const fs::path& program)
{
    return program.parent_path().parent_path().parent_path().string();
}

bool parse(int argc, char** argv, Options& options)
{
    options.program.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--demo-folder" && i + 1 < argc) {
            options.folder = argv[++i];
        } else if (arg == "--certificates" && i + 1 < argc) {
            options.certificates = argv[++i];
        } else if (arg == "--walk") {
            options.walk = true;
        } else if (arg == "--fault" && i + 1 < argc && std::string(argv[i + 1]) == "unplug-during-write") {
            options.unplugDuringWrite = true;
            ++i;
        } else if (arg == "--fault" && i + 1 < argc && std::string(argv[i + 1]) == "picture-while-sliding") {
            options.picturesWhileSliding = true;
            ++i;
        } else if (arg == "--fault") {
            std::fprintf(stderr, "the faults are unplug-during-write and picture-while-sliding\n");
            return false;
        } else {
            options.program.push_back(arg);
            // The window-less modes of the program, with one or two dashes.
            const std::size_t name = arg.find_first_not_of('-');
            const std::string mode = name == std::string::npos || name == 0 || name > 2 ? "" : arg.substr(name);
            options.windowless |= mode == "list" || mode == "computeUUID" || mode == "forceASM";
            options.restore |= mode == "forceASM";
        }
    }
    return true;
}

// Lays out the root and runs the bundle's copy of this program in it.
int launch(const Options& options, char** argv)
{
    std::string folder = options.folder;
    if (folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quenlow-demo.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            return 2;
        }
        folder = pattern;
    }
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        std::fprintf(stderr, "cannot find this program: %s\n", ec.message().c_str());
        return 2;
    }
    demo::DemoFolders folders;
    if (!demo::layOutRoot(folder, bundleOf(self), folders))
        return 2;
    std::printf("demo: the demonstration's folder is %s; its file-system root %s, HOME %s\n", folders.folder.c_str(),
        folders.root.c_str(), folders.home.c_str());
    std::fflush(stdout);
    // The account's own folders stay untouched: Mesa finds its shader cache through the user database's
    // home unless told otherwise.
    setenv("HOME", folders.home.c_str(), 1);
    setenv("XDG_CACHE_HOME", (folders.home + "/.cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folders.home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folders.home + "/.local/share").c_str(), 1);
    setenv("MESA_SHADER_CACHE_DIR", (folders.home + "/.cache/mesa_shader_cache").c_str(), 1);
    setenv("TMPDIR", (folders.root + "/tmp").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folders.root + "/run").c_str(), 1);
    setenv(kRootVariable, folders.root.c_str(), 1);
    if (chdir(folders.home.c_str()) != 0) {
        std::perror("chdir");
        return 2;
    }
    const std::string copy = folders.bundle + "/Contents/MacOS/" + self.filename().string();
    std::vector<std::string> args { copy, "--demo-folder", folders.folder };
    for (int i = 1; argv[i] != nullptr; ++i)
        args.push_back(argv[i]);
    // The run starts in HOME: a relative folder given here would lead elsewhere there.
    args.insert(args.end(), { "--certificates", fs::absolute(options.certificates).string() });
    std::vector<char*> pointers;
    for (std::string& arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    execv(copy.c_str(), pointers.data());
    std::perror("execv");
    return 2;
}

int runProgram(std::vector<std::string> args)
{
    std::vector<char*> pointers;
    for (std::string& arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    return Talvo::programMain(static_cast<int>(args.size()), pointers.data());
}

// What the loopback server received: every event of every upload, in the order the events happened.
QJsonArray receivedEvents(telemetrytest::LoopbackServer& server)
{
    std::vector<QJsonObject> events;
    for (const auto& request : server.requests()) {
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        for (const QJsonValue& event : body.value(QStringLiteral("payload")).toArray())
            events.push_back(event.toObject());
    }
    std::stable_sort(events.begin(), events.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(QStringLiteral("timestamp")).toDouble() < b.value(QStringLiteral("timestamp")).toDouble();
    });
    QJsonArray out;
    for (const QJsonObject& event : events) {
        QJsonObject shown;
        for (const char* key : { "activity_id", "view_id", "view_state", "widget_name", "event_type", "action",
                 "status", "failure_reason", "current_firmware_version" }) {
            if (event.contains(QLatin1String(key)))
                shown.insert(QLatin1String(key), event.value(QLatin1String(key)));
        }
        out.append(shown);
        std::printf("loopback server received: %s\n", QJsonDocument(shown).toJson(QJsonDocument::Compact).constData());
    }
    return out;
}

QByteArray packageFile(const std::string& bundle, const QString& path)
{
    // The package's own copy in the bundle, under a prefix of the demonstration's.
    static const bool registered
        = QResource::registerResource(QString::fromStdString(bundle + "/Contents/Resources/data.rcc"), "/demo");
    QFile file(QStringLiteral(":/demo/inject/") + path);
    return registered && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString hexVersion(const sim::ASMediaBridge::Version& version)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(version.data()), int(version.size())).toHex());
}

// The version as the pages show it: 211028.00.03.00.
QString shownVersion(const QString& hex)
{
    return QStringLiteral("%1.%2.%3.%4").arg(hex.left(6), hex.mid(6, 2), hex.mid(8, 2), hex.mid(10, 2)).toUpper();
}

demo::DemoMachine* g_machine = nullptr;
demo::Director::Settings g_settings;
demo::Director::Record g_record;

// Runs when the program makes its application object; the director goes with that object.
void startDirector()
{
    if (g_machine != nullptr)
        new demo::Director(*g_machine, g_settings, g_record, QCoreApplication::instance());
}

int runWindowless(const Options& options)
{
    sim::Machine machine;
    sim::KernelDrives kernelDrives(machine);
    sim::BrickedTamselDrive tamsel(machine, kernelDrives, "TS1");
    const int status = runProgram(options.program);
    if (!options.restore)
        return status;
    // The restore image of the bundle's package, when it has one (the Tamsel package does).
    const std::string bundle = bundleOf(options.program[0]);
    const QByteArray image = packageFile(bundle, QStringLiteral("restore/tamsel_fw.bin"));
    const bool restored
        = !image.isEmpty() && tamsel.bridge->holdsFirmware(std::vector<std::uint8_t>(image.begin(), image.end()));
    std::printf("simulated bridge 0x174C:0x1153: %zu bytes of firmware written%s, exit status %d\n",
        tamsel.bridge->flashedImage().size(), restored ? ", the package's restore image byte-exact" : "", status);
    return status;
}

int runWindowed(const Options& options, const std::string& root, telemetrytest::LoopbackServer& server)
{
    const std::string folder = fs::path(root).parent_path().string();
    const std::string bundle = bundleOf(options.program[0]);
    // The person grants the administrator's rights when asked; the drive-management application does
    // not run.
    platform::host::setAuthorizationAnswer(platform::host::AuthorizationAnswer::Grant);
    platform::host::resetApplications();
    demo::DemoMachine machine;
    if (options.unplugDuringWrite)
        machine.unplugDuringFirmwareWrite();
    g_machine = &machine;
    g_settings.walk = options.walk;
    g_settings.closeByWindowButton = options.unplugDuringWrite;
    g_settings.picturesWhileSliding = options.picturesWhileSliding;
    g_settings.screenshots = QString::fromStdString(folder + "/screenshots");
    if (options.walk)
        fs::create_directories(folder + "/screenshots");
    std::printf("demo: one Talvo K6013 is plugged in; its bridge runs firmware 210315.00.02.00\n");
    std::fflush(stdout);

    qAddPreRoutine(startDirector);
    const int status = runProgram(options.program);

    const QByteArray image = packageFile(bundle, QStringLiteral("firmware/K6013_ASM1153E_211028.bin"));
    const QJsonObject package = QJsonDocument::fromJson(packageFile(bundle, QStringLiteral("update.json"))).object();
    const QString packageVersion
        = package
              .value(QStringLiteral("Chips"))[0][QStringLiteral("ChipVariants")][0][QStringLiteral("FirmwareVersion")]
              .toString();
    const bool imageExact
        = !image.isEmpty() && machine.bridge().holdsFirmware(std::vector<std::uint8_t>(image.begin(), image.end()));
    const QString running = hexVersion(machine.bridge().runningVersion());
    std::printf("demo: program exit status %d; the bridge holds %s; it runs %s\n", status,
        imageExact ? "the package's image byte-exact" : "no complete copy of the package's image",
        qPrintable(shownVersion(running)));

    QJsonObject report;
    report.insert(QStringLiteral("status"), status);
    report.insert(QStringLiteral("imageExact"), imageExact);
    report.insert(QStringLiteral("runningVersion"), running);
    report.insert(QStringLiteral("packageVersion"), packageVersion);
    QJsonArray steps;
    for (const auto& command : platform::host::privilegedCommandLog()) {
        QJsonArray argv;
        for (const std::string& arg : command.argv)
            argv.append(QString::fromStdString(arg));
        steps.append(argv);
    }
    report.insert(QStringLiteral("rootSteps"), steps);
    QJsonArray loaded;
    for (const auto& extension : platform::host::loadedExtensions())
        loaded.append(QString::fromStdString(extension.path));
    report.insert(QStringLiteral("loadedExtensions"), loaded);
    report.insert(QStringLiteral("uploads"), receivedEvents(server));

    int result = status;
    if (options.walk) {
        report.insert(QStringLiteral("pages"), g_record.pages);
        report.insert(QStringLiteral("shownVersion"), g_record.shownVersion);
        report.insert(QStringLiteral("shownError"), g_record.shownError);
        report.insert(QStringLiteral("badPictures"), QJsonArray::fromStringList(g_record.badPictures));
        const bool shown = g_record.shownVersion == packageVersion && !packageVersion.isEmpty();
        result = status == 0 && imageExact && shown && !g_record.timedOut && g_record.badPictures.isEmpty() ? 0 : 1;
        if (!g_record.badPictures.isEmpty())
            std::printf("demo: no good picture of %s\n", qPrintable(g_record.badPictures.join(QStringLiteral(", "))));
        std::printf("demo: the last page showed version \"%s\"; the screenshots are in %s/screenshots\n",
            qPrintable(g_record.shownVersion), folder.c_str());
    }
    QFile out(QString::fromStdString(folder + "/report.json"));
    if (out.open(QIODevice::WriteOnly))
        out.write(QJsonDocument(report).toJson());
    g_machine = nullptr;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
        return 2;
    if (options.walk && std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "the walk takes its pictures on a display: run it under xvfb-run -a\n");
        return 2;
    }
    const char* root = std::getenv(kRootVariable);
    if (root == nullptr || *root == '\0')
        return launch(options, argv);
    unsetenv(kRootVariable);

    // Without the loopback server the uploads would keep the service's real endpoints.
    telemetrytest::LoopbackServer server(telemetrytest::LoopbackServer::Certificate::Trusted, options.certificates);
    if (!server.routeLibraryHere()) {
        std::fprintf(stderr,
            "demo: the usage uploads' loopback server cannot start: no readable key pair in %s; the "
            "demonstration does not run, so that no upload leaves the machine\n",
            options.certificates.c_str());
        return 2;
    }
    if (!platform::host::setFileSystemRoot(root) || !platform::host::startHostTools(QUENLOW_HOST_TOOLS)) {
        std::fprintf(stderr, "cannot serve the system's tools under %s\n", root);
        return 2;
    }
    const int status = options.windowless ? runWindowless(options) : runWindowed(options, root, server);
    platform::host::stopHostTools();
    return status;
}
