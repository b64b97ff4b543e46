/*
 * Builds the two things a loader needs from the kernel extension: a module record naming its
 * driver and user-client classes, and the driver's matching personality dictionary.
 */
#include "BrisanthModule.h"

#include "com_mirrane_IOSED01.h"
#include "com_mirrane_IOSEDUserClient01.h"

#include <kernel/Values.h>

const kernel::ModuleRecord& brisanthModule()
{
    // A function-local static, built once on the first call; every later call returns the same
    // record.
    static const kernel::ModuleRecord record {
        "com.mirrane.Brisanth",
        "1.0.0d1",
        { &com_mirrane_IOSED01::gMetaClass, &com_mirrane_IOSEDUserClient01::gMetaClass },
    };
    return record;
}

kernel::Dictionary* brisanthPersonality()
{
    kernel::Dictionary* d = kernel::Dictionary::withCapacity(5);
    const auto text = [d](const char* key, const char* value) {
        kernel::String* s = kernel::String::withCString(value);
        d->setObject(key, s);
        s->release();
    };
    text("CFBundleIdentifier", "com.mirrane.IOSED01");
    // IOClass and IOUserClientClass take the names the class metadata reports, so they follow the
    // classes listed in the record above.
    text("IOClass", com_mirrane_IOSED01::gMetaClass.name());
    text("IOProviderClass", "IOSCSILogicalUnitNub");
    text("IOUserClientClass", com_mirrane_IOSEDUserClient01::gMetaClass.name());
    kernel::Number* score = kernel::Number::withNumber(20000, 32);
    d->setObject("IOProbeScore", score);
    score->release();
    return d;
}
