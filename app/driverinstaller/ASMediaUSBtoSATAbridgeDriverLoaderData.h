#pragma once

#include "ASMediaUSBtoSATAbridgeDriverLoader.h"
#include "KextIdentities.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <memory>

namespace Talvo {

class DriveHotPlugRemovalHandler;

// One record of the loader's state. The loader owns one (the only one with an observer); every
// installation run makes its own from the same bundle path and the loader copies its outcome.
class ASMediaUSBtoSATAbridgeDriverLoader::Data {
public:
    explicit Data(const QString& bundlePath);
    ~Data();

    QString bundlePath;
    bool loadResult = false;
    bool unloadResult = false;
    QString loadError;
    QString unloadError;
    int loadErrorCode = 0;
    int unloadErrorCode = 0;
    std::unique_ptr<DriveHotPlugRemovalHandler> observer;

    // Runs a root step and records its outcome in the load error fields; true when it succeeded.
    bool runFromAdmin(const QString& program, const QStringList& arguments);
    // A root step: "/bin/bash" "-cp" with the line, the paths handed to it as "$1", "$2" ... so that no
    // path ever becomes part of the line.
    bool runRootLine(const QString& line, const QStringList& paths = {});

    // Probes.
    QFileInfo getBundledDriverInfo(DriverVersion version) const;
    static bool getServiceRegisterStatus(DriverVersion version);
    static QStringList getConnectedDrivesNative(DriverVersion version);
    static QStringList getConnectedVolumesNative(DriverVersion version, bool mountedOnly);
    static int calcInstanceCountViaIOREG(DriverVersion version);
    static QStringList findViaIOREG(DriverVersion version);
    static QStringList filterDrivesViaIOREG(DriverVersion version);
    static QStringList filterVolumesViaIOREG(DriverVersion version, bool mountedOnly);

    // Installation.
    void install();
    bool load(DriverVersion version, const QFileInfo& target);
    bool load_copyKextBundle(const QFileInfo& source, const QFileInfo& target);
    bool load_applyChmodToKextBundle(const QFileInfo& target);
    bool load_applyChownToKextBundle(const QFileInfo& target);
    bool load_kextLoad(const QFileInfo& target);
    bool load_writePlist(DriverVersion version, const QFileInfo& target);
    bool load_spctlDisable();
    bool load_spctlEnable();
    static bool forceRebuildingKextCache();
    static void rebuildKextCacheThread();

    // Removal.
    bool unload(DriverVersion version);
    bool unload_launchctlUnload(DriverVersion version);
    bool unload_removePlist(DriverVersion version);
    static bool unload_detachDiskAndVolumes(DriverVersion version);
    bool unload_kextUnload(DriverVersion version, bool wholeExtension);
    bool unload_removeKext(const QString& path);
};

} // namespace Talvo
