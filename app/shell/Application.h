#pragma once

#include <QObject>
#include <QString>

class QQmlEngine;
class QJSEngine;

namespace Talvo {

// The object the pages see as `App`: the program's name and version, plus the two command-line modes
// that run without a window.
class Application : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)

public:
    Application(QQmlEngine* engine, QJSEngine* scriptEngine, QObject* parent = nullptr);

    // Inline: the meta-object code reads them, and it is linked into every program of the library; the
    // rest of this class, and the start-up routines it needs, only into the programs that use it.
    static QString name() { return QStringLiteral("Quenlow"); }
    static QString version() { return QStringLiteral("1.4.0.53"); }

    // The identifiers under which the package next to the program appears in usage telemetry, as indented
    // JSON; empty when no file exists at `programPath`.
    static QString getCalculatedUUIDJson(const QString& programPath);
    // Restores the bridge of the package's device without a window; false when the package description
    // cannot be opened.
    static bool procesForcedUpdateASM(const QString& applicationDirPath);

private:
    QQmlEngine* m_engine;
    QJSEngine* m_scriptEngine;
};

} // namespace Talvo
