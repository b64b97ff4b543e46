#pragma once

#include <string>

namespace Talvo {
namespace MachineIdentity {

// This application's identifier for the machine, from the text of its machine-id file (32 hexadecimal
// digits on the first line, surrounding white space ignored). The machine id itself must not leave the
// machine, nor let two applications' data be joined: its 16 bytes key an HMAC-SHA-256 of this
// application's own 16-byte identifier; the first 16 bytes of the digest, marked as a random (version 4,
// RFC 4122 variant) UUID, are written as upper-case 8-4-4-4-12 text. Empty for any other text.
std::string applicationUuid(const std::string& machineIdText);

} // namespace MachineIdentity
} // namespace Talvo
