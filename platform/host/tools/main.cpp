// The multi-call program behind the system tools of the platform model (see HostTools.h): started through
// a link named after a tool, it hands its arguments to the process serving the file-system root it lies
// in, prints the answer and exits with the tool's status.

#include "host/HostToolsWire.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace wire = platform::host::hostwire;

int fail(const std::string& tool, const std::string& why)
{
    std::fprintf(stderr, "%s: %s\n", tool.c_str(), why.c_str());
    return 70;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string self = argc > 0 ? argv[0] : "";
    const std::string tool = self.substr(self.find_last_of('/') + 1);
    const auto known = wire::toolPaths().find(tool);
    if (known == wire::toolPaths().end())
        return fail(tool, "not a tool of this machine");
    const std::string& path = known->second;
    // The link lies at the tool's system path below the root it serves.
    if (self.size() <= path.size() || self.compare(self.size() - path.size(), path.size(), path) != 0)
        return fail(tool, "started outside a file-system root");
    const std::string root = self.substr(0, self.size() - path.size());
    std::string name;
    std::getline(std::ifstream(root + wire::kSocketNameFile), name);
    if (name.empty())
        return fail(tool, "no machine serves " + root);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (name.size() + 1 >= sizeof address.sun_path)
        return fail(tool, "bad socket name");
    name.copy(address.sun_path + 1, name.size());
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
        return fail(tool, "the machine does not answer");
    std::vector<std::string> request { tool };
    for (int i = 1; i < argc; ++i)
        request.emplace_back(argv[i]);
    std::int32_t status = 0;
    if (!wire::writeRequest(fd, request) || !wire::readAll(fd, &status, sizeof status))
        return fail(tool, "the machine broke off");
    char chunk[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
        wire::writeAll(STDOUT_FILENO, chunk, static_cast<std::size_t>(n));
    ::close(fd);
    return status;
}
