#pragma once

#include <QProcess>
#include <QString>
#include <QVariantList>

namespace Talvo {

// Lets a page start a system tool. No shell is involved: the program is the executable's path and each
// element of the list is one argument. Failures come through the process's own signals.
class ScriptLauncher : public QProcess {
    Q_OBJECT

public:
    explicit ScriptLauncher(QObject* parent = nullptr);

    Q_INVOKABLE void start(QString program, QVariantList arguments);
};

} // namespace Talvo
