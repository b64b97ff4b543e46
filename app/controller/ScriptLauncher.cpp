/*
 * Starts a program with each list value as one argument.
 */
#include "ScriptLauncher.h"

#include <QStringList>

namespace Talvo {

ScriptLauncher::ScriptLauncher(QObject* parent)
    : QProcess(parent)
{
}

void ScriptLauncher::start(QString program, QVariantList arguments)
{
    QStringList list;
    list.reserve(arguments.size());
    // Each QVariant contributes its toString text.
    for (const QVariant& argument : qAsConst(arguments))
        list << argument.toString();
    QProcess::start(program, list, QIODevice::ReadWrite);
}

} // namespace Talvo
