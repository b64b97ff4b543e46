#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Talvo::Telemetry {

// The firmware's SMBIOS table and its structures.
class MachineSMBIOS {
public:
    struct Structure {
        int type = 0;
        std::vector<uint8_t> formatted; // the formatted area, its 4-byte header included
        std::vector<std::string> strings; // string number n is strings[n - 1]
    };

    // The raw table; empty when the firmware offers none.
    static std::vector<char> getSystemFirmware();
    // The structures in table order. A structure whose header, formatted area or string set runs past the
    // end of the table ends the list; those before it are kept.
    static std::vector<Structure> Dump(const std::vector<char>& table);
};

} // namespace Talvo::Telemetry
