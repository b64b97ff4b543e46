#include "BrisanthModule.h"

#include "com_mirrane_IOSED01.h"
#include "com_mirrane_IOSEDUserClient01.h"

const kernel::ModuleRecord& brisanthModule()
{
    static const kernel::ModuleRecord record {
        "com.mirrane.Brisanth",
        "1.0.0d1",
        { &com_mirrane_IOSED01::gMetaClass, &com_mirrane_IOSEDUserClient01::gMetaClass },
    };
    return record;
}
