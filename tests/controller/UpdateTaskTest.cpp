// The task wrapper over the engine's ASMedia drive task, the engine's pass-through, the kernel
// extension and simulated bridges; waits run on the scaled clock.

#include "UpdateTask.h"
#include "QtTestSupport.h"

#include "asmedia/ASMediaDrive.h"
#include "Clock.h"
#include "IUpdateTask.h"
#include "Machine.h"
#include "scsi/KernelDrives.h"
#include "UpdateTask_ASMediaUSBtoSATAbridge.h"

#include <QSignalSpy>

#include <sstream>

using Talvo::IUpdateTask;
using Talvo::TaskResult;
using Talvo::TaskStatus;
using Talvo::UpdateErrorCodes;
using Talvo::UpdateTask;

namespace {

constexpr std::uint16_t kVid = 0x174C;
constexpr std::uint16_t kFirstPid = 0x55AA;
constexpr std::uint16_t kSecondPid = 0x55AB;
constexpr std::uint16_t kAbsentPid = 0x0BAD;

// Drives behind ASMedia bridges on a simulated machine whose disks run the kernel extension.
class Rig {
public:
    Rig()
        : m_kernelDrives(m_machine)
        , m_image(sim::ASMediaBridge::makeFirmwareBinary(4096, { 0x21, 0x05, 0x11, 0x07, 0x08, 0xAF }))
    {
    }

    void plug(std::uint16_t productId)
    {
        const std::string serial = "SER" + std::to_string(productId);
        auto bridge = std::make_shared<sim::ASMediaBridge>(sim::ASMediaBridge::chipOfSubGroup(5),
            sim::ASMediaBridge::makeConfig(serial, "Mirrane", "Drive", kVid, productId),
            sim::ASMediaBridge::Version { 0x12, 0x34, 0x56, 0x01, 0x02, 0x03 });
        sim::DriveSpec spec;
        spec.vendorId = kVid;
        spec.productId = productId;
        spec.serial = serial;
        spec.size = 1ull << 30;
        m_drives.push_back(std::make_unique<sim::ASMediaDrive>(m_machine, m_kernelDrives, bridge, spec));
    }

    // A task for the drive of the given product identifier; it fails when no such drive is plugged.
    IUpdateTask* task(std::uint16_t productId) const
    {
        std::ostringstream address;
        address << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(m_image.data());
        const nlohmann::json update { { "MemoryPtr", address.str() }, { "MemorySize", m_image.size() } };
        return new Talvo::UpdateTask_ASMediaUSBtoSATAbridge(
            { { kVid, productId } }, update, static_cast<Talvo::ChipSubGroupType>(5));
    }

private:
    sim::Machine m_machine;
    sim::KernelDrives m_kernelDrives;
    std::vector<std::unique_ptr<sim::ASMediaDrive>> m_drives;
    const std::vector<std::uint8_t> m_image;
};

} // namespace

class UpdateTaskTest : public QObject {
    Q_OBJECT

private slots:
    void init() { m_fast = std::make_unique<Talvo::ScopedClockFactor>(20.0); }
    void cleanup() { m_fast.reset(); }
    void chained_data();
    void chained();
    void delayedStart_data();
    void delayedStart();
    void withoutTask();
    void startTwiceAndSecondTaskReplaced();
    void deletedWhileRunning();

private:
    std::unique_ptr<Talvo::ScopedClockFactor> m_fast;
};

void UpdateTaskTest::chained_data()
{
    QTest::addColumn<bool>("firstSucceeds");
    QTest::addColumn<bool>("secondSucceeds");
    QTest::addColumn<int>("switches");
    QTest::addColumn<int>("changes");
    QTest::addColumn<bool>("secondStarted");
    QTest::addColumn<bool>("hasError");

    // A successful drive task calls back six times (status 1, 2, 3, error, result, status 4), a task
    // that finds no drive four times (status 1, 2, result, status 4). The last callback of a successful
    // task switches instead of signalling a change.
    QTest::newRow("both succeed") << true << true << 2 << 5 + 5 << true << false;
    QTest::newRow("second fails") << true << false << 1 << 5 + 4 << true << true;
    QTest::newRow("first fails") << false << true << 0 << 4 << false << true;
    QTest::newRow("both fail") << false << false << 0 << 4 << false << true;
}

void UpdateTaskTest::chained()
{
    QFETCH(bool, firstSucceeds);
    QFETCH(bool, secondSucceeds);
    QFETCH(int, switches);
    QFETCH(int, changes);
    QFETCH(bool, secondStarted);
    QFETCH(bool, hasError);

    Rig rig;
    rig.plug(kFirstPid);
    rig.plug(kSecondPid);
    IUpdateTask* first = rig.task(firstSucceeds ? kFirstPid : kAbsentPid);
    IUpdateTask* second = rig.task(secondSucceeds ? kSecondPid : kAbsentPid);
    UpdateTask wrapper(first);
    wrapper.addSecondTask(second);
    QSignalSpy switched(&wrapper, &UpdateTask::switchedToAnotherTask);
    QSignalSpy changed(&wrapper, &UpdateTask::changed);

    QVERIFY(wrapper.startImmediately());
    QTRY_VERIFY_WITH_TIMEOUT((secondStarted ? second : first)->getStatus() == TaskStatus::Finished, 10000);
    // The switch's repeated start of a finished task returns at once; the spies saw everything.
    QTRY_COMPARE_WITH_TIMEOUT(switched.count() + changed.count(), switches + changes, 10000);
    QCOMPARE(switched.count(), switches);
    QCOMPARE(changed.count(), changes);
    QCOMPARE(second->getStatus() != TaskStatus::Idle, secondStarted);
    QVERIFY(wrapper.finished());
    QVERIFY(wrapper.started());
    QCOMPARE(wrapper.hasError(), hasError);
    QCOMPARE(wrapper.hasUpdatingError(), hasError);
    QVERIFY(!wrapper.hasInputDataError());
    QCOMPARE(wrapper.progress(), 100.0f);
    QCOMPARE(wrapper.errorCode(), UpdateErrorCodes::ErrorCodes::Success);
    QCOMPARE(wrapper.errorDescription(), QString(""));
}

void UpdateTaskTest::delayedStart_data()
{
    QTest::addColumn<int>("msec");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("startsAtOnce");

    QTest::newRow("negative") << -1 << false << false;
    QTest::newRow("zero") << 0 << true << true;
    QTest::newRow("2 s") << 2000 << true << false;
}

void UpdateTaskTest::delayedStart()
{
    QFETCH(int, msec);
    QFETCH(bool, result);
    QFETCH(bool, startsAtOnce);
    // Ticks of 50 ms real time in a countdown of a real second: a loaded machine still delivers the first
    // one long before the end.
    Talvo::ScopedClockFactor slower(2.0);

    Rig rig;
    rig.plug(kFirstPid);
    IUpdateTask* task = rig.task(kFirstPid);
    UpdateTask wrapper(task);
    QSignalSpy changed(&wrapper, &UpdateTask::changed);
    QCOMPARE(wrapper.startAfterTimeout(msec), result);
    QCOMPARE(wrapper.started(), startsAtOnce);
    if (msec < 0) {
        QTest::qWait(50);
        QVERIFY(!wrapper.started());
        QCOMPARE(changed.count(), 0);
        return;
    }
    if (msec > 0) {
        // Ticks of 100 ms count down (1.0 each) until one finds the time up and starts: nineteen on time,
        // fewer when the machine is slow, at most 21 when timers fire up to 5 % early.
        QTRY_VERIFY_WITH_TIMEOUT(wrapper.started(), 10000);
        QCOMPARE(task->getStatus() == TaskStatus::Idle, false);
        QVERIFY2(
            wrapper.progress() >= 1.0f && wrapper.progress() <= 21.0f, qPrintable(QString::number(wrapper.progress())));
    }
    const float shown = wrapper.progress();
    QTRY_VERIFY_WITH_TIMEOUT(wrapper.finished(), 10000);
    QVERIFY(!wrapper.hasError());
    // The countdown stays on show once it moved; the task's own progress only when it did not.
    QCOMPARE(wrapper.progress(), msec > 0 ? shown : 100.0f);
}

void UpdateTaskTest::withoutTask()
{
    UpdateTask wrapper(nullptr);
    QCOMPARE(wrapper.progress(), 0.0f);
    QVERIFY(!wrapper.started() && !wrapper.finished() && !wrapper.hasError());
    QVERIFY(!wrapper.hasInputDataError() && !wrapper.hasUpdatingError());
    QCOMPARE(wrapper.errorCode(), UpdateErrorCodes::ErrorCodes::UnknownError);
    QCOMPARE(int(wrapper.errorCode()), 10);
    QVERIFY(wrapper.errorDescription().isNull());
    QVERIFY(!wrapper.startImmediately());
    QVERIFY(!wrapper.startAfterTimeout(0));
    QVERIFY(!wrapper.startAfterTimeout(-5));
    QVERIFY(!wrapper.stop());
    QVERIFY(!wrapper.switchToSecondTask());
    // A positive delay counts down with nothing to start. The countdown's first tick must come before its
    // end even on a loaded machine: five real seconds of countdown, a tick every 10 ms.
    const Talvo::ScopedClockFactor slower(10.0);
    QSignalSpy changed(&wrapper, &UpdateTask::changed);
    QVERIFY(wrapper.startAfterTimeout(50000));
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, 10000);
    QTest::qWait(100);
    QCOMPARE(wrapper.progress(), 0.0f);
    Talvo::emitSignal(nullptr);
}

void UpdateTaskTest::startTwiceAndSecondTaskReplaced()
{
    Rig rig;
    IUpdateTask* task = rig.task(kAbsentPid);
    UpdateTask wrapper(task);
    QVERIFY(wrapper.startImmediately());
    QVERIFY(!wrapper.startImmediately());
    QVERIFY(wrapper.stop());
    QVERIFY(wrapper.finished());
    QVERIFY(wrapper.hasUpdatingError());
    QVERIFY(!wrapper.switchToSecondTask());

    // Replacing a second task deletes the one set before; the sanitizer builds see a double free or a leak.
    UpdateTask chained(rig.task(kAbsentPid));
    chained.addSecondTask(rig.task(kAbsentPid));
    chained.addSecondTask(rig.task(kAbsentPid));
}

// Deleting the wrapper while its first task runs, and while the first task's worker is inside the switch
// to the second: the deletion waits for the workers and no callback reaches a deleted task (the
// sanitizer builds report any that does).
void UpdateTaskTest::deletedWhileRunning()
{
    Rig rig;
    rig.plug(kFirstPid);
    rig.plug(kSecondPid);
    for (int round = 0; round < 12; ++round) {
        const bool inSwitch = round % 2 == 1;
        auto wrapper = std::make_unique<UpdateTask>(rig.task(kFirstPid));
        wrapper->addSecondTask(rig.task(kSecondPid));
        std::atomic<bool> switching { false };
        std::atomic<bool> deleting { false };
        connect(
            wrapper.get(), &UpdateTask::switchedToAnotherTask, this,
            [&] {
                if (switching.exchange(true) || !inSwitch)
                    return;
                while (!deleting)
                    QThread::usleep(100);
                QThread::msleep(50); // the deletion has started meanwhile
            },
            Qt::DirectConnection);
        QVERIFY(wrapper->startImmediately());
        if (inSwitch)
            QTRY_VERIFY_WITH_TIMEOUT(switching.load(), 10000);
        else
            QThread::usleep(static_cast<unsigned long>(round * 1000));
        deleting = true;
        wrapper.reset();
    }
}

QObject* makeUpdateTaskTest()
{
    return new UpdateTaskTest;
}

#include "UpdateTaskTest.moc"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return runTestObjects(argc, argv, { makeUpdateTaskTest });
}
