#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the system tells an application about the machine it runs on: the user's Application Support
// folder, the platform UUID, the kernel's names (uname), the Ethernet hardware addresses (interface list)
// and the firmware's and kernel's description files (DMI, processor, mounts, block devices). Production
// reads Linux; tests set each fact or point the files at a folder of their own. Process-wide, thread-safe.
namespace platform::host {

// Folder that stands for "/" when machine files are read (/etc/machine-id, /sys, /proc); empty: "/".
void setMachineRoot(const std::string& root);
// Reads a machine file, at most `limit` bytes; nullopt when it cannot be read.
std::optional<std::string> readMachineFile(const std::string& absolutePath, size_t limit = 1 << 20);
// Names of the entries of a machine folder, sorted; empty when it cannot be listed.
std::vector<std::string> listMachineFolder(const std::string& absolutePath);

// The platform UUID: the application's own hash of /etc/machine-id (Talvo::MachineIdentity); empty when the
// file is missing or malformed.
std::string platformUuid();

struct KernelNames {
    std::string nodeName;
    std::string machine; // "x86_64", "aarch64" ...
};
// uname; nullopt when it fails.
std::optional<KernelNames> kernelNames();
void setKernelNames(std::optional<KernelNames> names); // tests; reset with resetMachineFacts

using HardwareAddress = std::array<uint8_t, 6>;
// The link-level addresses of the Ethernet interfaces in interface-list order; nullopt when the list fails.
std::optional<std::vector<HardwareAddress>> ethernetAddresses();
void setEthernetAddresses(std::optional<std::vector<HardwareAddress>> addresses);

// Back to the machine's own facts.
void resetMachineFacts();

} // namespace platform::host
