#pragma once

#include <QObject>
#include <QString>

namespace Talvo {

// A driver that the program installs on request and removes; the outcome comes by signal, error text
// and error code (0 none, -1 the installer's own refusal, 27 the system's policy refused the load,
// -404040 no administrator rights, -100500 no exit status from a root step, else the failed command's
// exit status).
class IDriverLoader : public QObject {
    Q_OBJECT
    Q_PROPERTY(Type driverType READ driverType CONSTANT)
    Q_PROPERTY(QString driverTypeStr READ driverTypeStr CONSTANT)
    Q_PROPERTY(QString initError READ initError NOTIFY initCompleted)
    Q_PROPERTY(int initErrorCode READ initErrorCode NOTIFY initCompleted)
    Q_PROPERTY(QString deInitError READ deInitError NOTIFY deInitCompleted)
    Q_PROPERTY(int deInitErrorCode READ deInitErrorCode NOTIFY deInitCompleted)

public:
    enum class Type { Undefined = 0, ASMediaUSBtoSATABridgeDriver = 1 };
    Q_ENUM(Type)

    using QObject::QObject;
    virtual ~IDriverLoader();

    virtual void init() = 0;
    virtual void deInit() = 0;
    virtual Type driverType() const = 0;
    virtual QString initError() const = 0;
    virtual QString deInitError() const = 0;
    virtual int initErrorCode() const = 0;
    virtual int deInitErrorCode() const = 0;

    QString driverTypeStr() const;

signals:
    void initCompleted(bool result);
    void deInitCompleted(bool result);
};

} // namespace Talvo

Q_DECLARE_METATYPE(Talvo::IDriverLoader*)
