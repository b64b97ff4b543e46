/*
 * Lists the locales offered by the first translation folder under their native names and keeps the
 * current language in step across all folders. Changing the current index installs that locale in
 * each folder's loader in turn and retranslates the engine the QML provider registered, then
 * notifies views. init picks the starting language from a requested locale, falling back to the
 * default.
 */
#include "LanguageListModel.h"

#include "TranslationLoader.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QQmlEngine>

#include <vector>

namespace Talvo {

// locales comes from the first loader only, and currentIndex stays -1 until a selection is made.
// engine is mutable because setupEngine is const; as a QPointer it becomes null when that engine
// is destroyed, which skips retranslation.
struct LanguageListModel::Data {
    std::vector<std::unique_ptr<TranslationLoader>> loaders;
    QStringList locales;
    int currentIndex = -1;
    mutable QPointer<QQmlEngine> engine;

    static const QHash<QString, QString>& supportLanguages();
    static QString nativeName(const QString& locale);
};

const QHash<QString, QString>& LanguageListModel::Data::supportLanguages()
{
    static const QHash<QString, QString> table {
        { QStringLiteral("de_DE"), QStringLiteral("Deutsch") },
        { QStringLiteral("en_US"), QStringLiteral("English") },
        { QStringLiteral("es_ES"), QStringLiteral("Español") },
        { QStringLiteral("fr_FR"), QStringLiteral("Français") },
        { QStringLiteral("it_IT"), QStringLiteral("Italiano") },
        { QStringLiteral("ja_JP"), QStringLiteral("日本語") },
        { QStringLiteral("ko_KR"), QStringLiteral("한국어") },
        { QStringLiteral("nl_NL"), QStringLiteral("Dutch") },
        { QStringLiteral("pt_BR"), QStringLiteral("Português") },
        { QStringLiteral("ru_RU"), QStringLiteral("Русский") },
        { QStringLiteral("zh_CN"), QStringLiteral("中华人民共和国") },
        { QStringLiteral("zh_TW"), QStringLiteral("中国台湾地区") },
    };
    return table;
}

QString LanguageListModel::Data::nativeName(const QString& locale)
{
    const auto& table = supportLanguages();
    const auto found = table.constFind(locale);
    if (found != table.constEnd())
        return found.value();
    // Locales outside the table fall back to Qt's English name for the language, for example sv_SE
    // gives Swedish.
    return QLocale::languageToString(QLocale(locale).language());
}

LanguageListModel::LanguageListModel(const QStringList& folders, QObject* parent)
    : QAbstractListModel(parent)
    , d(std::make_unique<Data>())
{
    for (const QString& folder : folders)
        d->loaders.push_back(std::make_unique<TranslationLoader>(folder));
    if (!d->loaders.empty())
        d->locales = d->loaders.front()->availableLocales();
    // The base model has no count signal, so every change to the row set is forwarded to
    // countChanged.
    connect(this, &QAbstractItemModel::rowsInserted, this, &LanguageListModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &LanguageListModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &LanguageListModel::countChanged);
}

LanguageListModel::~LanguageListModel() = default;

bool LanguageListModel::init(const QString& locale)
{
    if (d->loaders.empty())
        return false;
    // If neither the requested nor the default locale is listed, row stays -1 and setCurrentIndex
    // logs it and returns false; choosing the row that is already current also returns false.
    int row = d->locales.indexOf(locale);
    if (row < 0)
        row = d->locales.indexOf(TranslationLoader::defaultName());
    return setCurrentIndex(row);
}

bool LanguageListModel::setCurrentIndex(int index)
{
    if (index == d->currentIndex)
        return false;
    if (index < 0 || index >= d->locales.size()) {
        qCritical() << "Language index not in range:" << index;
        return false;
    }
    d->currentIndex = index;
    const QString& locale = d->locales.at(index);
    // Loaders switch in folder order, and the first failure ends the change before retranslation
    // and the signal.
    for (const auto& loader : d->loaders) {
        if (!loader->init(locale))
            return false;
    }
    if (d->engine)
        d->engine->retranslate();
    emit currentIndexChanged();
    return true;
}

int LanguageListModel::currentIndex() const
{
    return d->currentIndex;
}

void LanguageListModel::setupEngine(QQmlEngine* engine) const
{
    d->engine = engine;
}

QString LanguageListModel::qtLicense() const
{
    if (d->currentIndex < 0 || d->currentIndex >= d->locales.size())
        return QString();
    // The first two letters pick the file, so pt_BR reads qt_pt.txt; a language without its own
    // file gets the English text.
    QString path = QStringLiteral(":/resources/licenses/qt_%1.txt").arg(d->locales.at(d->currentIndex).left(2));
    if (!QFile::exists(path))
        path = QStringLiteral(":/resources/licenses/qt_en.txt");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

int LanguageListModel::rowCount(const QModelIndex&) const
{
    return d->locales.size();
}

QVariant LanguageListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= d->locales.size()) {
        qCritical() << "Language index not in range:" << index;
        return QVariant();
    }
    if (role != LanguageNameRole) {
        qCritical() << "unknown role: " << role;
        return QVariant();
    }
    return Data::nativeName(d->locales.at(index.row()));
}

QHash<int, QByteArray> LanguageListModel::roleNames() const
{
    static const QHash<int, QByteArray> names { { LanguageNameRole, QByteArrayLiteral("languageName") } };
    return names;
}

// Searches the single role linearly: languageName gives Qt::UserRole + 1, and any other name gives
// -1 after a warning.
int LanguageListModel::roleForName(const QString& roleName) const
{
    const QByteArray name = roleName.toUtf8();
    const auto names = roleNames();
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        if (it.value() == name)
            return it.key();
    }
    qWarning() << "Missing role:" << roleName;
    return -1;
}

QVariantMap LanguageListModel::get(int row) const
{
    QVariantMap values;
    if (row < 0 || row >= rowCount()) {
        qCritical() << "error:"
                    << "row" << row << "not in range!";
        return values;
    }
    const auto names = roleNames();
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
        values.insert(QString::fromUtf8(it.value()), data(index(row), it.key()));
    return values;
}

QVariant LanguageListModel::get(int row, const QString& roleName) const
{
    // An unknown role name becomes -1, which data() rejects with an invalid value after logging.
    return data(index(row), roleForName(roleName));
}

} // namespace Talvo
