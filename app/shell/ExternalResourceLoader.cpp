#include "ExternalResourceLoader.h"

#include "ResourceFileChecker.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDirIterator>
#include <QResource>
#include <QUrl>

namespace Talvo {

const QString ExternalResourceLoader::injectResourcePrefix = QStringLiteral(":/inject");

struct ExternalResourceLoader::Data {
    QString applicationDir;

    QString resourcesDir() const { return applicationDir + QStringLiteral("/../Resources/"); }
    QString rccPath() const { return resourcesDir() + QStringLiteral("data.rcc"); }
};

ExternalResourceLoader::ExternalResourceLoader(QString applicationDir, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Data>())
{
    d->applicationDir = std::move(applicationDir);

    const QString path = d->rccPath();
    bool registered = false;
    if (QFileInfo::exists(path)) {
        // The resource system trusts the file's offsets and counts, and walks them when the package is
        // listed: a damaged file is refused here, as a file it could not register.
        // No map root: the entries keep their own paths below ":/inject".
        registered = ResourceFileChecker::checkFile(path) == ResourceFileChecker::Fault::None
            && QResource::registerResource(path);
        if (!registered)
            qWarning().noquote() << "Could not register" << path << "file";
    }
    if (!registered)
        qCritical("%s", qUtf8Printable(error()));
}

ExternalResourceLoader::~ExternalResourceLoader() = default;

QFileInfo ExternalResourceLoader::rccFile() const
{
    return QFileInfo(d->rccPath());
}

bool ExternalResourceLoader::isValid() const
{
    QDirIterator walk(injectResourcePrefix, QDirIterator::Subdirectories);
    return walk.hasNext() && !viewUrl().isEmpty() && !updateJsonUrl().isEmpty();
}

QString ExternalResourceLoader::error() const
{
    if (isValid())
        return QString();
    const QString path = d->rccPath();
    const QFileInfo file(path);
    if (!file.exists())
        return QStringLiteral("Can't find %1").arg(path);
    if (file.size() == 0)
        return QStringLiteral("%1 content is null or empty").arg(path);
    if (!QDirIterator(injectResourcePrefix, QDirIterator::Subdirectories).hasNext())
        return QStringLiteral("Prefix %1 can't be found in registered resource").arg(injectResourcePrefix);
    if (viewUrl().isEmpty())
        return QStringLiteral("Can't find view.qml in %1").arg(path);
    return QStringLiteral("Can't find update.json in %1").arg(path);
}

QString ExternalResourceLoader::viewUrl() const
{
    QDirIterator walk(injectResourcePrefix, { QStringLiteral("view.qml") }, QDir::Files, QDirIterator::Subdirectories);
    if (!walk.hasNext())
        return QString();
    // ":/inject/pages/view.qml" becomes "qrc:///inject/pages/view.qml".
    return QStringLiteral("qrc:///%1").arg(walk.next().mid(2));
}

QString ExternalResourceLoader::updateJsonUrl() const
{
    QDirIterator walk(injectResourcePrefix, { QStringLiteral("update.json") }, QDir::Files);
    return walk.hasNext() ? walk.next() : QString();
}

QString ExternalResourceLoader::translationsUrl() const
{
    return QStringLiteral("%1/Translations").arg(injectResourcePrefix);
}

void ExternalResourceLoader::showFile(QString filePath)
{
    // A URL built from the path, so that blanks, '#' and '?' in a name stay part of the path.
    QDesktopServices::openUrl(QUrl::fromLocalFile(d->resourcesDir() + filePath));
}

} // namespace Talvo
