#include "ScsiNub.h"

namespace kernel {

KERNEL_DEFINE_ABSTRACT_CLASS(ScsiNub, Service)

} // namespace kernel
