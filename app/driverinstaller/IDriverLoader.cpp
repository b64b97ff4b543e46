#include "IDriverLoader.h"

#include <QMetaEnum>

namespace Talvo {

IDriverLoader::~IDriverLoader() = default;

QString IDriverLoader::driverTypeStr() const
{
    return QString::fromLatin1(QMetaEnum::fromType<Type>().valueToKey(static_cast<int>(driverType())));
}

} // namespace Talvo
