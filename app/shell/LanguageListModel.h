#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QQmlEngine;

namespace Talvo {

// The languages of the first translation folder under their native names, and the current language,
// which every folder's loader installs and the QML engine is retranslated to.
class LanguageListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(QString qtLicense READ qtLicense NOTIFY currentIndexChanged)

public:
    enum Roles { LanguageNameRole = Qt::UserRole + 1 };

    explicit LanguageListModel(const QStringList& folders, QObject* parent = nullptr);
    ~LanguageListModel() override;

    bool init(const QString& locale);
    bool setCurrentIndex(int index);
    int currentIndex() const;
    void setupEngine(QQmlEngine* engine) const;
    QString qtLicense() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE int roleForName(const QString& roleName) const;
    Q_INVOKABLE QVariantMap get(int row) const;
    Q_INVOKABLE QVariant get(int row, const QString& roleName) const;

signals:
    void countChanged();
    void currentIndexChanged();

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace Talvo
