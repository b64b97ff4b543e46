#pragma once

#include <string>

namespace sim {

// A kernel-extension bundle at `path` as its build lays it out: Contents/Info.plist with its identifier
// and, unless `version` is empty, its CFBundleVersion, and the executable Contents/MacOS/Brisanth. The
// driver itself runs inside the simulated machine; the bundle only has to be there.
void writeKextBundle(const std::string& path, const std::string& bundleId, const std::string& version);

} // namespace sim
