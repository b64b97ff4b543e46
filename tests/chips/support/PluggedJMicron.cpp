/*
 * Supplies the default drive identity and builds the rig; m_kernelDrives and m_drive take
 * m_machine, so the members must stay declared after it, as they are.
 */
#include "PluggedJMicron.h"

#include "VendorIds.h"

DriveIdentity PluggedJMicron::talvoIdentity()
{
    Identity identity;
    identity.vendorId = Talvo::TalvoVendorId;
    identity.productId = 0x10CD;
    identity.serial = "JMS0001";
    identity.productName = "NVMe Drive";
    return identity;
}

PluggedJMicron::PluggedJMicron(std::shared_ptr<sim::JMicronBridge> bridge, const Identity& identity)
    : m_identity(identity)
    , m_kernelDrives(m_machine)
    , m_drive(m_machine, m_kernelDrives, std::move(bridge), driveSpecOf(identity))
{
}
