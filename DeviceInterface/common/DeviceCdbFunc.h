#pragma once

// Completes the 12-byte ATA PASS-THROUGH (12) block of the security and identify commands, so that a
// bridge needing another layout can bring its own filler.
class DeviceCdbFunc {
public:
    virtual ~DeviceCdbFunc();
    virtual void fillInCdb(unsigned char* cdb, unsigned char protocol, unsigned short comId) = 0;

protected:
    static void defaultFillInCdb(unsigned char* cdb, int protocol, int comId);
};

class DeviceCdbFuncDefault : public DeviceCdbFunc {
public:
    void fillInCdb(unsigned char* cdb, unsigned char protocol, unsigned short comId) override;
};
