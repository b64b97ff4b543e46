#pragma once

#include <memory>

namespace Talvo {

class Application;
class ExternalResourceLoader;
class BundledUpdateJsonParser;
class SystemDriverManager;
class LanguageListModel;
class UpdateManagerController;
class CommandLineParser;
class DravikDetector;
namespace Telemetry {
class TelemetryManager;
class TelemetryClickHandler;
class TelemetryViewHandler;
class TelemetryUserActionHandler;
} // namespace Telemetry

// The objects the pages reach through the SDK.Core module. Each construction of the application object
// creates them afresh (the application object's start-up routines); its destruction deletes most of
// them; the rest go when the next run replaces them or at process exit.
extern std::unique_ptr<Application> s_application;
extern std::unique_ptr<ExternalResourceLoader> s_externalResourceLoader;
extern std::unique_ptr<BundledUpdateJsonParser> s_updateJsonParser;
extern std::unique_ptr<SystemDriverManager> s_systemDriverManager;
extern std::unique_ptr<LanguageListModel> s_languageListModel;
extern std::unique_ptr<UpdateManagerController> s_updateManagerController;
extern std::unique_ptr<CommandLineParser> s_commandLineParser;
extern std::unique_ptr<Telemetry::TelemetryManager> s_telemetryManager;
extern std::unique_ptr<Telemetry::TelemetryClickHandler> s_telemetryClickHandler;
extern std::unique_ptr<Telemetry::TelemetryViewHandler> s_telemetryViewHandler;
extern std::unique_ptr<Telemetry::TelemetryUserActionHandler> s_telemetryUserActionHandler;
extern std::unique_ptr<DravikDetector> s_dravikDetector;

// Deletes whatever the holders still hold, in the order of their exit-time deleters (the detector first,
// App last). A run that ends the process calls it first: the update controller's device watch is then
// stopped while the device libraries it enumerates through are still alive.
void releaseSingletons();

// True while the first windowed run starts: only that run identifies the client and the package to
// telemetry and hands the telemetry manager to the update controller.
extern bool firstRun;

} // namespace Talvo
