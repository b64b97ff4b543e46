/*
 * Lays a bundle out on disk. The directories are created first so that both file streams can open,
 * then the property list and a placeholder executable naming the bundle are written.
 */
#include "KextBundle.h"

#include <filesystem>
#include <fstream>

namespace sim {

void writeKextBundle(const std::string& path, const std::string& bundleId, const std::string& version)
{
    std::filesystem::create_directories(path + "/Contents/MacOS");
    std::ofstream plist(path + "/Contents/Info.plist");
    plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
          << "\t<key>CFBundleIdentifier</key>\n\t<string>" << bundleId << "</string>\n";
    // An empty version leaves the CFBundleVersion key out entirely rather than writing an empty
    // value.
    if (!version.empty())
        plist << "\t<key>CFBundleVersion</key>\n\t<string>" << version << "</string>\n";
    plist << "</dict>\n</plist>\n";
    std::ofstream(path + "/Contents/MacOS/Brisanth") << "x86_64 build of " << bundleId;
}

} // namespace sim
