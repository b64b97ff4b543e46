#pragma once

#include <QFileInfo>
#include <QObject>
#include <QString>

#include <memory>

namespace Talvo {

// Finds the package's resource file (data.rcc in the bundle's resources folder), registers it and tells
// the pages where the package's page, description and translations lie below ":/inject". Nothing is
// cached: every property is worked out when it is read.
class ExternalResourceLoader : public QObject {
    Q_OBJECT
    Q_PROPERTY(QFileInfo rccFile READ rccFile CONSTANT)
    Q_PROPERTY(bool valid READ isValid CONSTANT)
    Q_PROPERTY(QString error READ error CONSTANT)
    Q_PROPERTY(QString viewUrl READ viewUrl CONSTANT)
    Q_PROPERTY(QString updateJsonUrl READ updateJsonUrl CONSTANT)

public:
    static const QString injectResourcePrefix;

    explicit ExternalResourceLoader(QString applicationDir, QObject* parent = nullptr);
    ~ExternalResourceLoader() override;

    QFileInfo rccFile() const;
    bool isValid() const;
    QString error() const;
    QString viewUrl() const;
    QString updateJsonUrl() const;
    QString translationsUrl() const;

    // Opens a document of the resources folder with the desktop's default application.
    Q_INVOKABLE void showFile(QString filePath);

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace Talvo
