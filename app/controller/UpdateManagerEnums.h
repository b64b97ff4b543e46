#pragma once

#include <QObject>

namespace Talvo {

// The controller's stages, published to QML.
class UpdateManagerEnums {
    Q_GADGET

public:
    enum class StageType {
        Stage_NotStarted = 0,
        Stage_TargetDeviceFinding = 1,
        Stage_TargetDeviceFirmwareValidation = 2,
        Stage_TargetDeviceFirmwareUpdating = 3,
    };
    Q_ENUM(StageType)

    UpdateManagerEnums() = delete;
};

// The task wrapper's error codes, numbered like the engine's chip update errors.
class UpdateErrorCodes {
    Q_GADGET

public:
    enum class ErrorCodes {
        Success = 0,
        ChipReadOnlyMode = 1,
        JsonInvalidOrEmpty = 2,
        FirmwareInvalidOrEmpty = 3,
        InvalidDrive = 4,
        ChipSignatureInvalidOrEmpty = 5,
        WriteConfigurationFailed = 6,
        WriteFirmwareFailed = 7,
        NXPButonNotPressed = 8,
        FirmwareWriteCheckFailed = 9,
        UnknownError = 10,
    };
    Q_ENUM(ErrorCodes)

    UpdateErrorCodes() = delete;
};

// Which connected package chips filterBundledTargetChipByStatus gives.
enum class ChipFirmwareStatus {
    UpToDate = 0, // connected version equals the package's
    UpdateRequired = 1, // connected version differs
};

} // namespace Talvo

Q_DECLARE_METATYPE(Talvo::UpdateManagerEnums::StageType)
