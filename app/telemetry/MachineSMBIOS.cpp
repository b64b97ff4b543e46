/*
 * Reads the firmware's SMBIOS table from the kernel's DMI file and splits it into structures. Each
 * structure is a formatted area whose length is its second byte (4 at least), followed by a string
 * set of zero-terminated strings closed by one more zero. Dump walks the table from offset 0 and
 * keeps each structure that fits, stopping at the first that does not.
 */
#include "MachineSMBIOS.h"

#include "host/MachineFacts.h"

#include <cstring>

namespace Talvo::Telemetry {

std::vector<char> MachineSMBIOS::getSystemFirmware()
{
    const auto table = platform::host::readMachineFile("/sys/firmware/dmi/tables/DMI");
    return table ? std::vector<char>(table->begin(), table->end()) : std::vector<char>();
}

std::vector<MachineSMBIOS::Structure> MachineSMBIOS::Dump(const std::vector<char>& table)
{
    std::vector<Structure> structures;
    const size_t size = table.size();
    size_t at = 0;
    while (at < size) {
        if (size - at < 4)
            break;
        // Read as unsigned so that a length byte above 127 counts as, e.g., 200 and not as a
        // negative number.
        const size_t length = static_cast<uint8_t>(table[at + 1]);
        if (length < 4 || size - at < length)
            break;
        Structure s;
        s.type = static_cast<uint8_t>(table[at]);
        s.formatted.assign(
            table.begin() + static_cast<std::ptrdiff_t>(at), table.begin() + static_cast<std::ptrdiff_t>(at + length));
        size_t next = at + length;
        if (next >= size)
            break;
        // A zero right after the formatted area means an empty string set, stored as two zero
        // bytes. So a length-4 structure at offset 100 leaves the next one at 106, and the check
        // below drops it when those two bytes run past the end.
        if (table[next] == 0) {
            next += 2;
        } else {
            bool ended = false;
            while (next < size) {
                // Each zero ends one string, and a zero found right where a string would start
                // closes the set; with no zero left, the set never closes.
                const void* zero = std::memchr(table.data() + next, 0, size - next);
                if (!zero)
                    break;
                const size_t end = static_cast<size_t>(static_cast<const char*>(zero) - table.data());
                if (end == next) {
                    ended = true;
                    ++next;
                    break;
                }
                s.strings.emplace_back(table.data() + next, end - next);
                next = end + 1;
            }
            if (!ended)
                break;
        }
        if (next > size)
            break;
        structures.push_back(std::move(s));
        at = next;
    }
    return structures;
}

} // namespace Talvo::Telemetry
