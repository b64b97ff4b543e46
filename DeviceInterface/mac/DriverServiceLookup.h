#pragma once

#include <string>
#include <vector>

// Finding the kernel extension's driver service of a disk in the registry. Each lookup takes one nub
// class of _PARENT_SERVICE_NAMES; callers try the classes in order and keep the first result. A
// returned service carries one registry reference for the caller.

extern const char* const _PARENT_SERVICE_NAMES[3];

// The driver's class name and the serial-number property it publishes on its service.
extern const char* const kKextDriverClass;
extern const char* const kKextSerialProperty;

unsigned int findDriverServiceByBSDName(const char* nubClass, const std::string& bsdName);
// Also accepts the serial published with its characters in reverse order.
unsigned int findDriverServiceBySerial(const char* nubClass, const std::string& serial);
// The serial must match exactly; empty when not found or when the disk has no BSD name.
std::string findBSDNameBySerial(const char* nubClass, const std::string& serial);
// Appends the BSD names of the disks below nubs of nubClass that the driver serves, each once.
void enumerateDriverDisks(const char* nubClass, std::vector<std::string>& names);
