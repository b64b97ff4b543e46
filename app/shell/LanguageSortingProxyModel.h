#pragma once

#include <QSortFilterProxyModel>
#include <QVariantMap>

namespace Talvo {

// The language list sorted by native name for the language selector; the current index is given in
// proxy rows and passed through to the LanguageListModel below.
class LanguageSortingProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)

public:
    explicit LanguageSortingProxyModel(QObject* parent = nullptr);

    int count() const;
    int currentIndex() const;
    void setCurrentIndex(int proxyRow);

    void setSourceModel(QAbstractItemModel* model) override;
    Q_INVOKABLE QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    Q_INVOKABLE QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    Q_INVOKABLE int mapToSource(int proxyRow) const;
    Q_INVOKABLE int mapFromSource(int sourceRow) const;

    Q_INVOKABLE QVariant sourceData(const QModelIndex& sourceIndex, const QString& roleName) const;
    Q_INVOKABLE QVariant sourceData(const QModelIndex& sourceIndex, int role) const;
    Q_INVOKABLE int roleForName(const QString& roleName) const;
    Q_INVOKABLE QVariantMap get(int row) const;
    Q_INVOKABLE QVariant get(int row, const QString& roleName) const;

signals:
    void countChanged();
    void currentIndexChanged();

private:
    void onSourceModelChanged();
};

} // namespace Talvo
