#pragma once

#include <QString>

namespace Talvo {

// The program's entry: checks the argument vector, starts the log and runs one of the run modes (the
// supported-device list, the identifier document, the forced restore or the windowed application).
int programMain(int argc, char** argv);

// One run of the QML engine over `pageUrl` inside a fresh application object. `languageIndex` carries the
// chosen language from one run to the next.
int runAppWithPage(int& argc, char** argv, const QString& pageUrl, int& languageIndex, bool isFirstRun);

// Raises the soft limit on open files to the hard limit, but to 10240 at most.
void raiseOpenFileLimit();

} // namespace Talvo
