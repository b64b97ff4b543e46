#pragma once

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QVersionNumber>

// The two generations of the storage kernel extension, their identities, and the probes that tell where
// one is installed, which version is installed or loaded and whether it is loaded.
namespace Talvo {

enum class DriverVersion : int { Old = 0, Current = 1 };
enum class Architecture : int { Intel = 0, ARM = 1 };

Architecture getArchitecture();

// Every identity is empty for a generation other than the two.
QString getBundledKextName(DriverVersion version, Architecture architecture);
QString getKextName(DriverVersion version);
QString getKextBundleId(DriverVersion version);
QString getKextClassId(DriverVersion version);
QVersionNumber getBundledKextVersion(DriverVersion version);
QVersionNumber getMinimumSupportedKextVersion(DriverVersion version);

// Installed location from the extension search of "/Library/Extensions", then "/tmp"; it need not exist.
// The location is a system path (see systemFile).
QFileInfo findInstalledKext(DriverVersion version);
QVersionNumber getLoadedKextVersion(DriverVersion version);
QVersionNumber getInstalledKextVersion(DriverVersion version);
// Whether the generation is listed as loaded; when it is not, one privileged load attempt by bundle
// identifier is made and the listing read again.
bool verifyKextLoaded(DriverVersion version);
// The loaded-extension listing alone: no load attempt.
bool isKextListedAsLoaded(DriverVersion version);
void syncFileSystems();

// A system path ("/Library/Extensions/...") as this machine's file: the same path unless a file-system
// root is set.
QFileInfo systemFile(const QString& systemPath);
// Whether a location given as a system path names an existing file.
bool systemExists(const QFileInfo& location);

// What a user's tool writes to its standard output, up to a first NUL byte, as Latin-1.
QString toolOutputText(const QByteArray& output);
// Runs a tool as the user and waits for it (msecs < 0: without a limit); its standard output as text.
QString runUserTool(const QString& program, const QStringList& arguments, int msecs = -1);
// Runs a tool piped into a second process started from a command line; the second's output as text.
QString runUserPipe(const QString& program, const QStringList& arguments, const QString& commandLine);

} // namespace Talvo
