// The marketing names of three product families, so that a page can name the drive it updates, and the
// engine's supported-device list for the page and the command line.

#include "UpdateManagerController.h"

#include "ProductIds.h"
#include "SharedEngine.h"
#include "UpdateManager.h"
#include "VendorIds.h"
#include "VidPidType.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

namespace Talvo {

namespace {

// USB identity to its name as UTF-8 text.
using AliasTable = std::map<VidPidType, const char*>;

// Every product of a family under the company's vendor identifier, with the family's name, except the
// console editions, which carry a name of their own.
template <std::size_t N>
AliasTable familyTable(const std::array<std::uint16_t, N>& products, const char* name,
    std::initializer_list<std::uint16_t> consoleEditions = {}, const char* consoleName = "")
{
    AliasTable table;
    for (std::uint16_t pid : products) {
        const bool console = std::find(consoleEditions.begin(), consoleEditions.end(), pid) != consoleEditions.end();
        table.insert({ VidPidType { MirraneVendorId, pid }, console ? consoleName : name });
    }
    return table;
}

// Built on first use, once, also when several threads ask at once; kept until the process ends.
const AliasTable& tamselAliases()
{
    static const AliasTable table = familyTable(TamselProductIds, "Nembrax Gaming HDD",
        { 0x2001, 0x2002, 0x2019, 0x201A, 0x2026, 0x2027, 0x204D, 0x204E, 0x204F, 0x2050 },
        "Nembrax Gaming HDD Console Edition");
    return table;
}

const AliasTable& tamsel2Aliases()
{
    static const AliasTable table = familyTable(Tamsel2ProductIds, "Nembrax Gaming Hard Drive");
    return table;
}

const AliasTable& quorrinAliases()
{
    static const AliasTable table = familyTable(
        QuorrinProductIds, "Nembrax Gaming Hub", { 0x2014, 0x2028 }, "Nembrax Gaming Hub Console Edition");
    return table;
}

// The chip identity (not the model's) of the first record the table names with a text.
QString aliasOf(const std::vector<NativeDeviceRecord>& records, const AliasTable& table)
{
    for (const NativeDeviceRecord& record : records) {
        const auto found = table.find(VidPidType { record.VID, record.PID });
        if (found != table.end() && found->second[0] != '\0')
            return QString::fromUtf8(found->second);
    }
    return QString();
}

} // namespace

QString UpdateManagerController::getTamselConnectedDeviceAlias() const
{
    return aliasOf(m_d->records, tamselAliases());
}

QString UpdateManagerController::getTamsel2ConnectedDeviceAlias() const
{
    return aliasOf(m_d->records, tamsel2Aliases());
}

QString UpdateManagerController::getQuorrinConnectedDeviceAlias() const
{
    return aliasOf(m_d->records, quorrinAliases());
}

QStringList UpdateManagerController::getSupportedDeviceList()
{
    const std::shared_ptr<SharedEngine> shared = sharedEngine();
    std::size_t count = 0;
    const char* const* list = nullptr;
    {
        // Waits for a device report in progress; the list stays valid for this thread's life.
        std::lock_guard<std::mutex> held(shared->lock);
        shared->lockedEngine();
        list = UpdateManager::supportedDeviceList(count);
    }
    QStringList devices;
    if (list == nullptr)
        return devices;
    for (std::size_t i = 0; i < count; ++i) {
        if (list[i] != nullptr)
            devices << QString::fromLatin1(list[i]);
    }
    return devices;
}

} // namespace Talvo
