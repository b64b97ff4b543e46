#pragma once

#include "IUpdateTask.h"
#include "MemoryUpdate.h"
#include "VidPidType.h"

#include "scsi/ScsiDisk.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// How an update is cut at one of its commands: the device goes away before the command reaches it, or
// after it ran but before the host saw its status; or the command fails and the device stays.
enum class Cut { UnplugBefore, UnplugAfter, Fail };

struct Interruption {
    int position; // the command it hits, counted from 0
    Cut cut;
};

std::string describe(const Interruption& at);

// Every cut at each of `count` command positions; past `most` positions, `most` of them spread evenly
// from the first to the last.
std::vector<Interruption> interruptionsOf(int count, int most = 150);

// A chip's place on its disk taken by a stand-in that counts the commands reaching the chip and
// interrupts the one the interruption names. `unplug` takes the device off the machine; it runs on the
// command's thread, outside every lock of the chip.
class InterruptingBridge : public sim::ScsiBridgeModel {
public:
    InterruptingBridge(
        std::shared_ptr<sim::ScsiBridgeModel> chip, std::optional<Interruption> at, std::function<void()> unplug);

    sim::ScsiReply execute(const sim::ScsiCommand& command) override;
    int commands() const;

private:
    const std::shared_ptr<sim::ScsiBridgeModel> m_chip;
    const std::optional<Interruption> m_at;
    const std::function<void()> m_unplug;
    mutable std::mutex m_mutex;
    int m_commands = 0;
};

// What a task run to its end reported, and how long it took on the clock; `waitRanOut`: the engine logged a
// wait of the run that ran out (only a run whose log is read tells).
struct TaskRun {
    bool finished = false;
    Talvo::TaskResult result = Talvo::TaskResult::OtherError;
    std::chrono::nanoseconds took {};
    bool waitRanOut = false;
};

TaskRun runToEnd(Talvo::IUpdateTask& task);

// A family's device on a simulated machine, its commands cut as an interruption says.
class InterruptedDevice {
public:
    virtual ~InterruptedDevice() = default;
    // The commands that reached the device so far.
    virtual int commands() const = 0;
    // Whether the device holds the whole image, where its next start runs it.
    virtual bool holdsImage() const = 0;
    // Unplugged (when it is not already) and plugged back, as pulling and plugging the cable does; nothing
    // is cut after it.
    virtual void reconnect() = 0;
    // Whether the program can update the device once reconnected; a cut may leave a device that only its
    // maker's tools recover.
    virtual bool updatable() const { return true; }
};

// How to plug a family's device and make its update task, how much longer than a whole run a cut run may
// last on the clock (the longest the family's timeouts let a cut run wait beyond a whole run, with room), how
// fast the clock runs (a family whose runs mostly wait gets a faster clock), past how many command
// positions the cuts spread over a sample instead of every position, and whether each wait of its update
// that can run out says so in the engine's log (only then is a failure of the update after a reconnect told
// from a loaded machine's doing; where a wait runs out unsaid, as a HID report's, a drive search's or a
// session lock's does, every such failure is judged again).
struct Family {
    std::function<std::unique_ptr<InterruptedDevice>(std::optional<Interruption>)> plug;
    std::function<std::unique_ptr<Talvo::IUpdateTask>()> makeTask;
    std::chrono::seconds bound;
    double clockFactor = 50;
    int positions = 150;
    bool waitsLogged = false;
};

// Makes a task of the class for one device identity and the image in memory.
template <class Task>
std::function<std::unique_ptr<Talvo::IUpdateTask>()> taskOf(
    std::uint16_t vendorId, std::uint16_t productId, const std::vector<std::uint8_t>& image, int subGroup)
{
    return [vendorId, productId, &image, subGroup] {
        return std::make_unique<Task>(std::vector<Talvo::VidPidType> { { vendorId, productId } }, memoryUpdate(image),
            static_cast<Talvo::ChipSubGroupType>(subGroup));
    };
}

// Runs the family's update cut at every command of a clean run: success only over a device holding the
// whole image, every run within the bound, and the next update over the reconnected device succeeds
// (or, over a device the program cannot update any more, fails). A run is held to the bound, and an update
// after it whose wait ran out is judged again, on a clock on which the bound lasts seconds of real time,
// longer than a loaded machine holds a run back; with QUENLOW_CUT_PART ("part/parts"), only that range of
// the positions is cut.
void interruptEveryCommand(const Family& family);
