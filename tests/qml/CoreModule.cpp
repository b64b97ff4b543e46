/*
 * Registers the SDK.Core QML module with singletons that hand out the fields of whichever
 * CoreObjects was passed last. Registration runs once per process, but each provider reads
 * g_objects only when an engine first asks for that singleton, so a test can pass new objects
 * before making a new engine. The objects are kept in C++ ownership, so engines do not delete
 * them, and the CoreObjects must outlive every engine that used it. The two recorders keep each
 * telemetry call, in order, for the tests to read.
 */
#include "CoreModule.h"

#include "LanguageSortingProxyModel.h"
#include "ScriptLauncher.h"

#include <QQmlEngine>

namespace {

// Must be set before any engine asks for a singleton, since every provider dereferences it.
CoreObjects* g_objects = nullptr;

template <typename T, typename Pick> void singleton(const char* name, Pick pick)
{
    // pick returns the object to hand out; an empty unique_ptr yields nullptr, which is returned
    // as it is, without setting ownership.
    qmlRegisterSingletonType<T>("SDK.Core", 1, 0, name, [pick](QQmlEngine*, QJSEngine*) -> QObject* {
        QObject* object = pick(*g_objects);
        if (object)
            QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
        return object;
    });
}

} // namespace

QStringList ClickRecorder::widgets() const
{
    QStringList names;
    for (const Click& click : clicks)
        names << click.widget;
    return names;
}

// Always accepts the event. The button defaults to 0 when a caller passes only three arguments.
bool ClickRecorder::addEvent(int x_coord, int y_coord, QString widget_name, int button)
{
    clicks.push_back({ x_coord, y_coord, widget_name, button });
    return true;
}

bool ViewRecorder::addEvent(QString view_id)
{
    views << view_id;
    return true;
}

void registerCoreModule(CoreObjects* objects)
{
    g_objects = objects;
    // QML types are registered process-wide, so a second call only changes the objects that
    // g_objects points to.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    using namespace Talvo;
    singleton<TestApplication>("App", [](CoreObjects& o) { return &o.app; });
    singleton<ExternalResourceLoader>("ExternalResourceLoader", [](CoreObjects& o) { return o.resources.get(); });
    singleton<LanguageListModel>("LanguageListModel", [](CoreObjects& o) { return o.languages.get(); });
    singleton<TestCommandLine>("CommandLineParser", [](CoreObjects& o) { return &o.commandLine; });
    singleton<BundledUpdateJsonParser>("BundledUpdateJsonParser", [](CoreObjects& o) { return o.package.get(); });
    singleton<SystemDriverManager>("SystemDriverManager", [](CoreObjects& o) { return o.drivers.get(); });
    singleton<ClickRecorder>("TelemetryClickHandler", [](CoreObjects& o) { return &o.clicks; });
    singleton<ViewRecorder>("TelemetryViewHandler", [](CoreObjects& o) { return &o.views; });
    qmlRegisterType<LanguageSortingProxyModel>("SDK.Core", 1, 0, "LanguageSortingProxyModel");
    singleton<DravikDetector>("DravikDetector", [](CoreObjects& o) { return o.dravik.get(); });
    qmlRegisterUncreatableType<IDriverLoader>("SDK.Core", 1, 0, "IDriverLoader", QStringLiteral("made by the manager"));
    qmlRegisterType<ScriptLauncher>("SDK.Core", 1, 0, "ScriptLauncher");
}
