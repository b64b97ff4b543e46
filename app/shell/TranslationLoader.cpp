#include "TranslationLoader.h"

#include "TranslationFileChecker.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTranslator>

#include <climits>
#include <vector>

namespace Talvo {

struct TranslationLoader::Data {
    QDir folder;
    // The translator reads its catalogue in place: the buffer it was given, checked, lives as long as it.
    std::vector<uchar> catalogue;
    QTranslator translator;

    bool reloadTranslator(const QString& name);
    void removeTranslator();
};

void TranslationLoader::Data::removeTranslator()
{
    QCoreApplication::removeTranslator(&translator);
}

bool TranslationLoader::Data::reloadTranslator(const QString& name)
{
    removeTranslator();
    const QString path = QStringLiteral("%1.qm").arg(folder.filePath(name));
    const QFileInfo file(path);
    if (!file.exists()) {
        qWarning() << "Translation file does not exist:" << path;
        return false;
    }
    // An empty translation counts as loaded: the source texts show.
    if (file.size() < 32) {
        qWarning() << "Seems like translation is empty and can't be loaded:" << path;
        return true;
    }
    // Checked before the translator sees it: it trusts every offset in the catalogue.
    Catalogue read = readCatalogue(path);
    if (read.size == 0 || !translator.load(read.buffer.data(), read.size)) {
        qWarning() << "Translations was not successfully loaded from:" << path;
        return false;
    }
    catalogue.swap(read.buffer);
    if (!QCoreApplication::installTranslator(&translator)) {
        qWarning() << "Translator installation is failed...";
        return false;
    }
    qWarning() << "Reload translation with" << name << "from" << path << "successfully finished";
    return true;
}

TranslationLoader::TranslationLoader(QString folder, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Data>())
{
    d->folder.setPath(folder);
}

TranslationLoader::~TranslationLoader()
{
    d->removeTranslator();
}

TranslationLoader::Catalogue TranslationLoader::readCatalogue(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > INT_MAX - TranslationFileChecker::kZerosAfter)
        return {};
    const qint64 size = file.size();
    // Zero-filled: the bytes after the file's are the zeros the check asks for.
    Catalogue catalogue { std::vector<uchar>(std::size_t(size) + TranslationFileChecker::kZerosAfter), int(size) };
    if (file.read(reinterpret_cast<char*>(catalogue.buffer.data()), size) != size
        || TranslationFileChecker::check(catalogue.buffer.data(), size) != TranslationFileChecker::Fault::None)
        return {};
    return catalogue;
}

QString TranslationLoader::defaultName()
{
    return QStringLiteral("en_US");
}

QStringList TranslationLoader::availableLocales() const
{
    QStringList names;
    // Case-sensitive: the loader asks for "<name>.qm", so "fr_FR.QM" could be listed but never loaded.
    const QFileInfoList files
        = d->folder.entryInfoList({ QStringLiteral("*.qm") }, QDir::Files | QDir::CaseSensitive, QDir::Name);
    for (const QFileInfo& file : files)
        names << file.completeBaseName();
    if (names.isEmpty())
        names << defaultName();
    return names;
}

bool TranslationLoader::init(const QString& locale) const
{
    const QStringList available = availableLocales();
    if (available.isEmpty())
        return false;
    QString name = locale.isEmpty() ? osLocale() : locale;
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    qWarning() << "Detect locale for translation loader" << name;

    auto use = [this](const QString& entry) {
        QLocale::setDefault(QLocale(entry));
        return d->reloadTranslator(entry);
    };
    // The entry's own spelling is loaded: names in resources are case-sensitive, so the requested
    // spelling of a case-insensitive match would not be found there.
    for (const QString& entry : available) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return use(entry);
    }
    if (name.size() >= 2) {
        const QString language = name.left(2);
        for (const QString& entry : available) {
            if (entry.left(2).compare(language, Qt::CaseInsensitive) == 0)
                return use(entry);
        }
        const QString country = name.right(2);
        for (const QString& entry : available) {
            if (entry.size() >= 2 && entry.right(2).compare(country, Qt::CaseInsensitive) == 0)
                return use(entry);
        }
    }
    qWarning() << "Can't find suitable translations in qrc for" << name;
    return false;
}

QString TranslationLoader::osLocale()
{
    QProcess script;
    script.start(QStringLiteral("/usr/bin/osascript"), { QStringLiteral("-l"), QStringLiteral("AppleScript") },
        QIODevice::ReadWrite);
    QString name;
    if (script.waitForStarted(-1)) {
        script.write(QByteArrayLiteral("user locale of (get system info)"));
        script.closeWriteChannel();
        script.waitForFinished(-1);
        // Decoded up to the first NUL byte.
        name = QString::fromUtf8(script.readAll().trimmed().constData());
    }
    if (name.isEmpty())
        name = QLocale().name();
    return name;
}

QString TranslationLoader::osLanguage(const QString& locale)
{
    return locale.size() < 2 ? QString() : locale.left(2);
}

QString TranslationLoader::osCountry(const QString& locale)
{
    return locale.size() < 2 ? QString() : locale.right(2);
}

} // namespace Talvo
