/*
 * Sorts a LanguageListModel by its languageName role and translates the current index between
 * proxy rows, which the selector shows, and source rows, which the list model keeps. Setting a
 * source triggers onSourceModelChanged, which forwards the source's currentIndexChanged, picks the
 * sort role and sorts. Any change in the source invalidates the proxy so the order is rebuilt.
 */
#include "LanguageSortingProxyModel.h"

#include "LanguageListModel.h"

#include <QDebug>

namespace Talvo {

LanguageSortingProxyModel::LanguageSortingProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    connect(this, &QAbstractItemModel::rowsInserted, this, &LanguageSortingProxyModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &LanguageSortingProxyModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &LanguageSortingProxyModel::countChanged);
    // layoutChanged is forwarded too, so the count is read again after a re-sort.
    connect(this, &QAbstractItemModel::layoutChanged, this, &LanguageSortingProxyModel::countChanged);
    setDynamicSortFilter(true);
    connect(this, &QAbstractProxyModel::sourceModelChanged, this, &LanguageSortingProxyModel::onSourceModelChanged);
}

int LanguageSortingProxyModel::count() const
{
    return rowCount();
}

int LanguageSortingProxyModel::currentIndex() const
{
    // With source rows en_US and de_DE and English current, Deutsch sorts first, so source row 0
    // becomes proxy row 1; with no current language the result is -1.
    const auto* languages = qobject_cast<const LanguageListModel*>(sourceModel());
    if (!languages)
        return -1;
    return mapFromSource(languages->currentIndex());
}

void LanguageSortingProxyModel::setCurrentIndex(int proxyRow)
{
    auto* languages = qobject_cast<LanguageListModel*>(sourceModel());
    if (!languages) {
        qWarning() << "Can't set current index for LanguageSortingProxyModel, because LanguageListModel expected! "
                      "Found source: "
                   << sourceModel() << "Please, set valid source model first!";
        return;
    }
    // Negative rows are ignored; a row past the end maps to -1, which LanguageListModel rejects
    // with a log message.
    if (proxyRow >= 0)
        languages->setCurrentIndex(mapToSource(proxyRow));
}

void LanguageSortingProxyModel::setSourceModel(QAbstractItemModel* model)
{
    // Returning early for the same model keeps the connections below from being made twice; the
    // base call emits sourceModelChanged, which runs onSourceModelChanged.
    if (model == sourceModel())
        return;
    QSortFilterProxyModel::setSourceModel(model);
    if (!model)
        return;
    connect(model, &QAbstractItemModel::rowsInserted, this, &QSortFilterProxyModel::invalidate);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &QSortFilterProxyModel::invalidate);
    connect(model, &QAbstractItemModel::modelReset, this, &QSortFilterProxyModel::invalidate);
    connect(model, &QAbstractItemModel::layoutChanged, this, &QSortFilterProxyModel::invalidate);
}

void LanguageSortingProxyModel::onSourceModelChanged()
{
    QAbstractItemModel* model = sourceModel();
    if (!model)
        return;
    auto* languages = qobject_cast<LanguageListModel*>(model);
    if (!languages) {
        qCritical() << "Can't validate source model" << model
                    << "for LanguageSortingProxyModel, because LanguageListModel expected!";
        return;
    }
    connect(languages, &LanguageListModel::currentIndexChanged, this, &LanguageSortingProxyModel::currentIndexChanged);
    setSortRole(languages->roleForName(QStringLiteral("languageName")));
    sort(0, Qt::AscendingOrder);
    // Emitted because sorting can move the current language to a different proxy row.
    emit currentIndexChanged();
}

// Same as the base class; declared here so QML can call the mappings.
QModelIndex LanguageSortingProxyModel::mapToSource(const QModelIndex& proxyIndex) const
{
    return QSortFilterProxyModel::mapToSource(proxyIndex);
}

QModelIndex LanguageSortingProxyModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    return QSortFilterProxyModel::mapFromSource(sourceIndex);
}

int LanguageSortingProxyModel::mapToSource(int proxyRow) const
{
    // A row outside the proxy gives an invalid index and so -1.
    const QModelIndex source = mapToSource(index(proxyRow, 0));
    return source.isValid() ? source.row() : -1;
}

int LanguageSortingProxyModel::mapFromSource(int sourceRow) const
{
    if (!sourceModel())
        return -1;
    const QModelIndex proxy = mapFromSource(sourceModel()->index(sourceRow, 0));
    return proxy.isValid() ? proxy.row() : -1;
}

QVariant LanguageSortingProxyModel::sourceData(const QModelIndex& sourceIndex, const QString& roleName) const
{
    if (!sourceModel())
        return QVariant();
    // A name the source does not know becomes role 0, the display role, which LanguageListModel
    // answers with an invalid value.
    return sourceModel()->data(sourceIndex, sourceModel()->roleNames().key(roleName.toUtf8(), 0));
}

QVariant LanguageSortingProxyModel::sourceData(const QModelIndex& sourceIndex, int role) const
{
    return sourceModel() ? sourceModel()->data(sourceIndex, role) : QVariant();
}

int LanguageSortingProxyModel::roleForName(const QString& roleName) const
{
    // The proxy reports the source's role names, so this matches LanguageListModel::roleForName
    // but returns -1 without a warning.
    return roleNames().key(roleName.toUtf8(), -1);
}

QVariantMap LanguageSortingProxyModel::get(int row) const
{
    QVariantMap values;
    if (row < 0 || row >= rowCount())
        return values;
    const auto names = roleNames();
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
        values.insert(QString::fromUtf8(it.value()), data(index(row, 0), it.key()));
    return values;
}

QVariant LanguageSortingProxyModel::get(int row, const QString& roleName) const
{
    return data(index(row, 0), roleForName(roleName));
}

} // namespace Talvo
