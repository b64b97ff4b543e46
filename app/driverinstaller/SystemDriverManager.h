#pragma once

#include "IDriverLoader.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <map>
#include <memory>
#include <vector>

namespace Talvo {

// Tells the pages whether the kernel extension is ready and which drivers are still required, and creates
// loaders, keeping every one it creates until it is destroyed itself. A standalone run removes at its end
// the temporary installation of every loader whose last installation recorded no error code.
class SystemDriverManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList requiredDrivers READ requiredDrivers NOTIFY statusChanged)

public:
    SystemDriverManager(const QString& bundlePath, bool standalone, QObject* parent = nullptr);
    ~SystemDriverManager() override;

    Q_INVOKABLE Talvo::IDriverLoader* create(Talvo::IDriverLoader::Type driverType) const;
    Q_INVOKABLE static bool isAlreadyInitialized();
    Q_INVOKABLE static bool isInitializationAllowed();
    QVariantList requiredDrivers() const;

signals:
    void statusChanged();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

bool checkAlreadyLInitialized(IDriverLoader::Type type);
std::vector<IDriverLoader::Type> allDriverTypes();
std::vector<IDriverLoader::Type> requiredDriverTypes();

} // namespace Talvo
