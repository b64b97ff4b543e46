#pragma once

#include <Machine.h>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Qt's messages, captured for every test (the installer reports through them).
void installMessageCapture();
QStringList capturedMessages();
// The thread that reported the first captured message starting with `start`; null once it was deleted.
QPointer<QThread> threadThatReported(const QString& start);
void clearCapturedMessages();

constexpr const char* kCurrentId = "com.mirrane.IOSED01";
constexpr const char* kOldId = "com.Talvo.ScsiType00";
constexpr const char* kCurrentClass = "com_mirrane_IOSED01";
constexpr const char* kOldClass = "com_Talvo_ScsiType00";

// A machine for the installer: a fresh file-system root with the system's folders, the host tools served
// there, an application bundle carrying both builds of the current driver, and a simulated machine whose
// drives get the current driver's class when it is loaded.
class InstallerRig : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // The real path of a system path.
    std::string real(const std::string& systemPath) const { return m_root + systemPath; }
    // A kernel-extension bundle at a system path, with its Info.plist (version empty: no CFBundleVersion).
    void writeKext(const std::string& systemPath, const std::string& bundleId, const std::string& version) const;
    // Plugs a drive with one mounted volume; with the driver's class when asked.
    std::shared_ptr<sim::PlainDrive> plugDrive(bool withDriver);
    // Every root step's argument vector, the program first, in order.
    std::vector<std::vector<std::string>> rootSteps() const;
    // Tool runs whose name is `tool`.
    std::size_t toolRuns(const std::string& tool) const;
    // Waits for the detached cache rebuild of an installation under "/Library/Extensions".
    bool waitForCacheRebuild() const;

    std::string m_root;
    QString m_bundle = QStringLiteral("/Applications/Quenlow.app");
    std::unique_ptr<sim::Machine> m_machine;
};
