#pragma once

#include "IDriverLoader.h"

#include <QPointer>
#include <QString>

#include <memory>

class QThread;

namespace Talvo {

// Installs and removes the kernel extension through which the drive-attached bridge families reach their
// disks, counts the drives it serves and announces every whole-disk arrival and removal.
class ASMediaUSBtoSATAbridgeDriverLoader : public IDriverLoader {
    Q_OBJECT
    Q_PROPERTY(int connectedDeviceCount READ connectedDeviceCount NOTIFY statusChanged)
    Q_PROPERTY(QString osVersion READ getOsVersion CONSTANT)

public:
    class Data;

    explicit ASMediaUSBtoSATAbridgeDriverLoader(const QString& bundlePath, QObject* parent = nullptr);
    ~ASMediaUSBtoSATAbridgeDriverLoader() override;

    Type driverType() const override;
    QString initError() const override;
    QString deInitError() const override;
    int initErrorCode() const override;
    int deInitErrorCode() const override;

    int connectedDeviceCount() const;
    static bool isAlreadyInitialized();
    static QString getOsVersion();

    // Waits for a running installation and takes its outcome, so that nothing of it runs beside a removal
    // or after the loader has gone.
    void waitForInstallation();

public slots:
    void init() override;
    void deInit() override;

signals:
    void statusChanged();

private:
    void takeOutcome(const Data& run);

    std::unique_ptr<Data> m_data;
    QPointer<QThread> m_run;
    std::shared_ptr<Data> m_runData;
};

} // namespace Talvo
