/*
 * Turns every hot-plug arrival and removal from the drive, HID, volume and DFU observers, and
 * every change the watcher sees in the volumes folder, into one deviceListChanged signal. The
 * constructor builds nothing: init creates Data, so the observers and the watcher belong to the
 * thread that calls init, and a second call replaces the first set.
 */
#include "DeviceChangeDetector.h"

#include "host/FileSystemRoot.h"
#include "observers/DfuHotPlugRemovalHandler.h"
#include "observers/DriveHotPlugRemovalHandler.h"
#include "observers/HIDHotPlugRemovalHandler.h"
#include "observers/VolumeHotPlugRemovalHandler.h"

#include <QFileSystemWatcher>
#include <QStringList>

namespace Talvo {

namespace {

// The volumes folder as the host resolves it, once without and once with a trailing slash; both
// paths go to the watcher.
QStringList volumesPaths()
{
    return { QString::fromStdString(platform::host::systemPath("/Volumes")),
        QString::fromStdString(platform::host::systemPath("/Volumes/")) };
}

} // namespace

// Members go in reverse order: the watcher first, then the DFU, volume, drive and HID observers.
struct DeviceChangeDetector::Data {
    HIDHotPlugRemovalHandler hid;
    DriveHotPlugRemovalHandler drive;
    VolumeHotPlugRemovalHandler volume;
    DfuHotPlugRemovalHandler dfu;
    QFileSystemWatcher volumesWatcher { volumesPaths() };
};

DeviceChangeDetector::DeviceChangeDetector(QObject* parent)
    : QObject(parent)
{
}

DeviceChangeDetector::~DeviceChangeDetector() = default;

// Every handler drops what it is told and only emits, so a burst of device events gives a burst of
// signals.
void DeviceChangeDetector::init()
{
    m_data = std::make_unique<Data>();
    Data& data = *m_data;
    const auto changed = [this] { emit deviceListChanged(); };
    data.drive.registerArrivalHandler(changed);
    data.drive.registerRemovalHandler(changed);
    // The string arguments the HID handlers receive are ignored.
    data.hid.registerArrivalHandler(0, 0, [changed](const std::wstring&, const std::wstring&) { changed(); });
    data.hid.registerRemovalHandler([changed](const std::wstring&) { changed(); });
    data.volume.registerArrivalHandler(changed);
    data.volume.registerRemovalHandler(changed);
    data.dfu.registerArrivalHandler(changed);
    data.dfu.registerRemovalHandler(changed);
    // directoryChanged carries the changed path, which deviceListChanged takes no part of.
    connect(
        &data.volumesWatcher, &QFileSystemWatcher::directoryChanged, this, &DeviceChangeDetector::deviceListChanged);
}

} // namespace Talvo
