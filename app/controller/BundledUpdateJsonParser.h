#pragma once

#include "PackageRecord.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QResource>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Talvo {

// Reads the package description (update.json) once and keeps it. Validation gives the description's
// first fault as one English sentence; nothing is cached, every read validates again.
class BundledUpdateJsonParser : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool valid READ isValid NOTIFY statusChanged)
    Q_PROPERTY(QString error READ error NOTIFY statusChanged)
    Q_PROPERTY(QByteArray content READ content NOTIFY contentChanged)
    Q_PROPERTY(QString brandName READ brandName NOTIFY contentChanged)

public:
    explicit BundledUpdateJsonParser(const QString& path);
    ~BundledUpdateJsonParser() override;

    bool setContent(const QByteArray& text);

    bool isValid() const;
    QString error() const;
    QByteArray content() const;
    const char* rawContent() const;
    QString brandName() const;

    std::optional<PackageRecord> getRecord() const;
    std::vector<PackageChip> getChips() const;
    std::string getWinType() const;

    // The firmware image named by the variant's `Update`.`Bin`: the one file below ":/inject" whose
    // resource path is the name or ends with it after a '/', regardless of case. No such file, or more
    // than one, gives an invalid resource.
    static QResource findBinResource(const QJsonObject& variant);

signals:
    void statusChanged();
    void contentChanged();

private:
    static std::optional<PackageChipVariant> readVariant(const QJsonObject& object);

    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace Talvo
