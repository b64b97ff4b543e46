/*
 * Fills the shared bytes of a 12-byte ATA PASS-THROUGH block: the opcode, the protocol byte, and
 * the ComId split low byte then high byte.
 */
#include "DeviceCdbFunc.h"

DeviceCdbFunc::~DeviceCdbFunc() = default;

void DeviceCdbFunc::defaultFillInCdb(unsigned char* cdb, int protocol, int comId)
{
    cdb[0] = 0xA1; // ATA PASS-THROUGH (12)
    cdb[3] = static_cast<unsigned char>(protocol);
    cdb[6] = static_cast<unsigned char>(comId & 0xFF);
    // Example: comId 0x0102 gives cdb[6] = 0x02 and cdb[7] = 0x01, and only the low 8 bits of each
    // part are kept.
    cdb[7] = static_cast<unsigned char>((comId >> 8) & 0xFF);
}

void DeviceCdbFuncDefault::fillInCdb(unsigned char* cdb, unsigned char protocol, unsigned short comId)
{
    defaultFillInCdb(cdb, protocol, comId);
}
