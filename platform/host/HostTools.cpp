/*
 * Serves simulated host tools (kextload, kextunload, kextstat, kextfind, launchctl, ioreg and
 * diskutil info) to other processes over an abstract Unix socket. It also rewrites commands so
 * they reach those tools under the file-system root. startHostTools links each tool path under the
 * root to a multi-call program, writes the socket's name to a file there and starts an acceptor
 * thread. Each connection gets its own thread, which reads an argument vector, runs it against the
 * shared State and writes back an exit status and text. Loaded extensions, refused identifiers,
 * launch jobs, delays, handlers and the request log all live in that State behind one mutex.
 * toolProgram, rootedCommand and rootedShellLine change nothing while the tools are stopped.
 */
#include "HostTools.h"

#include "disks/MountTable.h"
#include "FileSystemRoot.h"
#include "HostToolsWire.h"
#include "registry/Registry.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace platform::host {

namespace fs = std::filesystem;

namespace {

using hostwire::toolPaths;

// Real programs a root shell line may name; they act in the root through the paths it is handed.
const std::set<std::string>& realPrograms()
{
    // Absolute paths that namesOnlyKnownPrograms accepts in a shell line besides the tool paths
    // themselves.
    static const std::set<std::string> programs { "/bin/bash", "/bin/cp", "/bin/chmod", "/bin/rm", "/bin/mkdir",
        "/bin/echo", "/bin/grep", "/usr/bin/grep" };
    return programs;
}

using Clock = Talvo::Clock;

struct State {
    std::mutex mutex;
    // True between a successful start and the next stop; currentRoot reports the root only while
    // it is set.
    bool running = false;
    std::string root;
    int listener = -1;
    std::thread acceptor;
    std::vector<std::thread> answering;
    // Atomic because acceptLoop reads it without the mutex.
    std::atomic<bool> stopping { false };
    std::map<std::string, LoadedExtension> loaded;
    std::set<std::string> refused;
    std::map<std::string, std::string> jobs; // label -> property-list system path
    // A sleep applied to each request before it is answered, keyed by argv[0] as it arrives.
    std::map<std::string, Clock::Duration> delays;
    // Both handlers are copied under the mutex and called outside it, so a handler may call back
    // into this file's functions.
    std::function<void(const std::string&)> onLoad;
    std::function<bool(const std::string&)> onUnload;
    // Every request's argument vector in arrival order, whether or not the tool is known.
    std::vector<std::vector<std::string>> log;
};

// Never destroyed: a root command that may still run at exit looks up the root here, and a program that
// leaves by std::exit while the tools are served leaves their threads running on this state.
State& state()
{
    static State* s = new State;
    return *s;
}

std::string currentRoot()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Empty while the tools are stopped, which makes every rewriting function pass its input
    // through.
    return s.running ? s.root : std::string();
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A path a tool was handed, as a path of this machine's file system.
std::string realPath(const std::string& root, const std::string& path)
{
    // A path already under the root, a relative path and the empty path stay as they are. With
    // root "/r", "/Library/Extensions/A.kext" becomes "/r/Library/Extensions/A.kext".
    if (startsWith(path, root + "/") || path.empty() || path[0] != '/')
        return path;
    return root + path;
}

std::string systemPathOf(const std::string& root, const std::string& real)
{
    // The inverse of realPath: "/r/Library/Extensions/A.kext" gives "/Library/Extensions/A.kext",
    // and a path outside the root comes back unchanged.
    return startsWith(real, root + "/") ? real.substr(root.size()) : real;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The string value of a key in a property list ("" when absent).
std::string plistString(const std::string& text, const std::string& key)
{
    // Matches the first <key> followed, after whitespace, by a <string>. The value cannot contain
    // '<', and a key paired with another element type reads as absent.
    const std::regex pattern("<key>" + key + "</key>\\s*<string>([^<]*)</string>");
    std::smatch m;
    return std::regex_search(text, m, pattern) ? m[1].str() : std::string();
}

struct Bundle {
    std::string id;
    std::string version;
};

bool readBundle(const std::string& realBundle, Bundle& bundle)
{
    const std::string plist = realBundle + "/Contents/Info.plist";
    if (!fs::is_regular_file(plist))
        return false;
    const std::string text = readFile(plist);
    bundle.id = plistString(text, "CFBundleIdentifier");
    bundle.version = plistString(text, "CFBundleVersion");
    return !bundle.id.empty();
}

// Bundles directly inside a folder with the given identifier, as real paths in name order.
std::vector<std::string> bundlesWithId(const std::string& realFolder, const std::string& id)
{
    std::vector<std::string> found;
    std::error_code ec;
    // An iteration error ends the scan with what was found so far, and a missing folder gives an
    // empty list.
    for (fs::directory_iterator it(realFolder, ec), end; !ec && it != end; it.increment(ec)) {
        Bundle b;
        if (it->path().extension() == ".kext" && readBundle(it->path().string(), b) && b.id == id)
            found.push_back(it->path().string());
    }
    // When several bundles share an identifier, sorting makes the caller's front() the same one
    // every time, e.g. "A.kext" before "B.kext".
    std::sort(found.begin(), found.end());
    return found;
}

// The value of an option ("-b id"); empty when absent.
std::string option(const std::vector<std::string>& argv, const std::string& name)
{
    // Starts at 1 so argv[0] is never taken as an option, and stops one short so a trailing option
    // with no value reads as absent.
    for (std::size_t i = 1; i + 1 < argv.size(); ++i) {
        if (argv[i] == name)
            return argv[i + 1];
    }
    return std::string();
}

int loadBundle(const std::string& root, const std::string& realBundle, std::string& out)
{
    Bundle b;
    if (!readBundle(realBundle, b)) {
        out += "Can't create " + systemPathOf(root, realBundle) + ".\n";
        return 71;
    }
    State& s = state();
    std::function<void(const std::string&)> onLoad;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Refusal is checked before the loaded set, so it wins even for an identifier that is
        // already loaded.
        if (s.refused.count(b.id) != 0) {
            out += systemPathOf(root, realBundle)
                + " - (libkern/kext) system policy prevents loading; use System Preferences to allow.\n";
            return 27;
        }
        // Loading again reports success without calling onLoad a second time.
        if (s.loaded.count(b.id) != 0) {
            out += b.id + " is already loaded.\n";
            return 0;
        }
        s.loaded[b.id] = LoadedExtension { b.id, b.version, systemPathOf(root, realBundle) };
        // Called after the lock is released because the mutex is not recursive. A handler that
        // called loadedExtensions under it would deadlock.
        onLoad = s.onLoad;
    }
    if (onLoad)
        onLoad(b.id);
    out += systemPathOf(root, realBundle) + " successfully loaded (or already loaded).\n";
    return 0;
}

int kextload(const std::string& root, const std::vector<std::string>& argv, std::string& out)
{
    const std::string id = option(argv, "-b");
    if (!id.empty()) {
        // -b searches /Library/Extensions before /System/Library/Extensions and loads the first
        // match by name in the first folder that has one.
        for (const char* folder : { "/Library/Extensions", "/System/Library/Extensions" }) {
            const auto found = bundlesWithId(root + folder, id);
            if (!found.empty())
                return loadBundle(root, found.front(), out);
        }
        out += "No kernel extensions found with identifier " + id + ".\n";
        return 71;
    }
    for (std::size_t i = 1; i < argv.size(); ++i) {
        // -v takes a value, which is skipped so it is not read as the bundle path.
        if (argv[i] == "-v") {
            ++i;
            continue;
        }
        if (argv[i].empty() || argv[i][0] == '-')
            continue;
        // Only the first path argument is loaded; later ones are ignored.
        return loadBundle(root, realPath(root, argv[i]), out);
    }
    out += "No kernel extensions specified.\n";
    return 64;
}

int kextunload(const std::vector<std::string>& argv, std::string& out)
{
    // Without -b the identifier is empty, which is never loaded, so the request fails as not
    // found.
    const std::string id = option(argv, "-b");
    State& s = state();
    std::function<bool(const std::string&)> onUnload;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.loaded.count(id) == 0) {
            out += "(kernel) Kext " + id + " not found for unload request.\n";
            return 3;
        }
        onUnload = s.onUnload;
    }
    // A handler that returns false keeps the extension loaded.
    if (onUnload && !onUnload(id)) {
        out += "(kernel) Can't unload kext " + id + "; classes have instances.\n";
        return 1;
    }
    // Relocks after the handler; erasing an identifier that vanished meanwhile does nothing.
    std::lock_guard<std::mutex> lock(s.mutex);
    s.loaded.erase(id);
    return 0;
}

int kextstat(std::string& out)
{
    out += "Index Refs Address            Size       Wired      Name (Version) UUID <Linked Against>\n";
    out += "    1   78 0                  0          0          com.apple.kpi.bsd (19.6.0) <>\n";
    out += "    2    8 0                  0          0          com.apple.kpi.iokit (19.6.0) <>\n";
    int index = 150;
    // Listed in bundle-identifier order, as loadedExtensions walks the map, with indices counting
    // up from 150.
    for (const LoadedExtension& e : loadedExtensions()) {
        char line[64];
        std::snprintf(line, sizeof line, "  %3d    0 0xffffff7f80a00000 0x5000     0x5000     ", index++);
        out += line + e.bundleId + " (" + e.version + ") 5E1C7B1A-2F4B-3C9D-8E6A-0B1D2C3E4F50 <2 1>\n";
    }
    return 0;
}

int kextfind(const std::string& root, const std::vector<std::string>& argv, std::string& out)
{
    const std::string folder = option(argv, "-search-item");
    const std::string id = option(argv, "-b");
    if (folder.empty() || id.empty()) {
        out += "kextfind: no search item or identifier given\n";
        return 64;
    }
    // The folder is mapped into the root and each match is printed as a system path, one per line.
    // No match still exits 0.
    for (const std::string& bundle : bundlesWithId(realPath(root, folder), id))
        out += systemPathOf(root, bundle) + "\n";
    return 0;
}

int launchctl(const std::string& root, const std::vector<std::string>& argv, std::string& out)
{
    State& s = state();
    const std::string verb = argv.size() > 1 ? argv[1] : std::string();
    if (verb == "list") {
        out += "PID\tStatus\tLabel\n-\t0\tcom.apple.syslogd\n";
        for (const std::string& label : launchJobs())
            out += "-\t0\t" + label + "\n";
        return 0;
    }
    if ((verb == "load" || verb == "unload") && argv.size() > 2) {
        // The property list is taken as the last word, so any words between the verb and it are
        // ignored.
        const std::string plist = argv.back();
        const std::string label = plistString(readFile(realPath(root, plist)), "Label");
        if (label.empty()) {
            out += plist + ": No such file or directory\nPath had bad ownership/permissions\n";
            return 1;
        }
        std::lock_guard<std::mutex> lock(s.mutex);
        if (verb == "load")
            s.jobs[label] = systemPathOf(root, plist);
        else
            s.jobs.erase(label);
        return 0;
    }
    out += "Usage: launchctl <subcommand> ... | help [subcommand]\n";
    return 64;
}

std::string describeValue(const Value* v)
{
    switch (v->kind()) {
    case ValueKind::Number: {
        std::int64_t n = 0;
        v->numberValue(NumberType::SInt64, n);
        return std::to_string(n);
    }
    case ValueKind::String:
        return "\"" + v->utf8() + "\"";
    case ValueKind::Bool:
        return v->boolValue() ? "Yes" : "No";
    case ValueKind::Data:
        return "<" + std::to_string(v->bytes().size()) + " bytes>";
    case ValueKind::Array:
        return "(" + std::to_string(v->count()) + " elements)";
    case ValueKind::Dictionary:
        return "{" + std::to_string(v->count()) + " entries}";
    }
    return std::string();
}

void listEntry(registry::ObjectHandle entry, const std::string& indent, std::string& out)
{
    std::string name;
    std::string className;
    registry::getName(entry, name);
    registry::getClassName(entry, className);
    out += indent + "+-o " + name + "  <class " + className + ", id 0x" + std::to_string(entry)
        + ", registered, matched, active, busy 0 (0 ms), retain 8>\n";
    std::vector<registry::ObjectHandle> children;
    registry::getChildren(entry, children);
    // A node with children draws a "|" line down the left of its property block so that the tree's
    // branches join up.
    const std::string inner = indent + (children.empty() ? "    " : "  | ");
    out += inner + "{\n";
    if (Value* props = registry::copyProperties(entry)) {
        for (const auto& [key, value] : props->entries())
            out += inner + "  \"" + key + "\" = " + describeValue(value) + "\n";
        // The property dictionary and each child handle are released once they have been listed;
        // each level indents by two more spaces.
        props->release();
    }
    out += inner + "}\n" + inner + "\n";
    for (registry::ObjectHandle child : children) {
        listEntry(child, indent + "  ", out);
        registry::release(child);
    }
}

int ioreg(const std::vector<std::string>& argv, std::string& out)
{
    const std::string className = option(argv, "-c");
    std::vector<registry::ObjectHandle> found;
    // A missing -c or a failed match prints nothing but still exits 0.
    if (className.empty() || registry::getMatchingServices(registry::matchingForClass(className), found) != 0)
        return 0;
    for (registry::ObjectHandle entry : found) {
        listEntry(entry, "", out);
        registry::release(entry);
    }
    return 0;
}

int diskutilInfo(const std::vector<std::string>& argv, std::string& out)
{
    if (argv.size() != 3 || argv[1] != "info") {
        out += "Usage: diskutil info <disk>\n";
        return 1;
    }
    std::string name = argv[2];
    // Accepts "disk2" or "/dev/disk2"; both end up as the bare name.
    if (startsWith(name, "/dev/"))
        name = name.substr(5);
    bool mounted = false;
    for (const disks::MountInfo& m : disks::mounts())
        mounted = mounted || m.mountedFrom == "/dev/" + name;
    const registry::ObjectHandle media = registry::getMatchingService(registry::matchingForBSDName(name));
    // A disk is known if the registry has media with that BSD name or the mount table shows it
    // mounted. The command fails only when neither holds.
    if (media == 0 && !mounted) {
        out += "Could not find disk: " + argv[2] + "\n";
        return 1;
    }
    if (media != 0)
        registry::release(media);
    out += "   Device Identifier:         " + name + "\n   Device Node:               /dev/" + name
        + "\n   Mounted:                   " + (mounted ? "Yes" : "No") + "\n";
    return 0;
}

int runTool(const std::string& root, const std::vector<std::string>& argv, std::string& out)
{
    const std::string& tool = argv[0];
    Clock::Duration delay {};
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Logged before the delay and dispatch, so unknown tools and slow ones appear at once.
        s.log.push_back(argv);
        const auto it = s.delays.find(tool);
        if (it != s.delays.end())
            delay = it->second;
    }
    // The sleep runs outside the lock, so other requests are answered meanwhile.
    if (delay > Clock::Duration::zero())
        Clock::sleepFor(delay);
    if (tool == "kextload")
        return kextload(root, argv, out);
    if (tool == "kextunload")
        return kextunload(argv, out);
    if (tool == "kextstat")
        return kextstat(out);
    if (tool == "kextfind")
        return kextfind(root, argv, out);
    if (tool == "launchctl")
        return launchctl(root, argv, out);
    if (tool == "ioreg")
        return ioreg(argv, out);
    if (tool == "diskutil")
        return diskutilInfo(argv, out);
    return 0; // kextcache, chown and sync: recorded only
}

void answer(int connection, const std::string& root)
{
    std::vector<std::string> argv;
    std::string out;
    // 70 goes back when the request cannot be read or is empty. A reply is always written, and
    // this thread closes the connection.
    int status = 70;
    if (hostwire::readRequest(connection, argv) && !argv.empty())
        status = runTool(root, argv, out);
    hostwire::writeReply(connection, status, out);
    ::close(connection);
}

void acceptLoop()
{
    State& s = state();
    while (!s.stopping) {
        pollfd p { s.listener, POLLIN, 0 };
        // A 50 ms poll lets the loop notice stopping within about that long instead of blocking in
        // accept.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int connection = ::accept4(s.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        std::lock_guard<std::mutex> lock(s.mutex);
        // Threads are stored under the lock so stopHostTools can take them all and join them.
        s.answering.emplace_back(answer, connection, s.root);
    }
}

// Where a shell line names a path of its own: every word that starts with a slash.
bool namesOnlyKnownPrograms(const std::string& line)
{
    const std::string before = " \t\n;|&()\"'`=";
    const std::string after = " \t\n;|&()\"'`";
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A slash starts a word only at the line's start or after a separator. '=' counts as one,
        // so "X=/path" is checked, while a slash inside a word, as in "a/b", is not.
        if (line[i] != '/' || (i > 0 && before.find(line[i - 1]) == std::string::npos))
            continue;
        const std::size_t end = line.find_first_of(after, i);
        const std::string word = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
        bool tool = false;
        for (const auto& [name, path] : toolPaths())
            tool = tool || path == word;
        // Any other absolute path, even a plain file such as "/tmp/x", rejects the line. Paths
        // must therefore reach the line as positional arguments, which rootedCommand checks.
        if (!tool && realPrograms().count(word) == 0)
            return false;
        i = end == std::string::npos ? line.size() : end;
    }
    return true;
}

// Single-quoted for a shell.
std::string quoted(const std::string& text)
{
    std::string q = "'";
    // Each single quote closes the quoting, adds an escaped quote and reopens it: "it's" becomes
    // 'it'\''s'.
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Shell functions named after the tools' system paths, calling their links.
std::string prelude(const std::string& root)
{
    std::string text;
    for (const auto& [name, path] : toolPaths())
        text += path + " () { " + quoted(root + path) + " \"$@\"; }\n";
    return text;
}

} // namespace

bool startHostTools(const std::string& multiCallProgram)
{
    // Stopping first makes a second start replace a running one.
    stopHostTools();
    const std::string root = fileSystemRoot();
    // With no root there is no place for the links, so the tools cannot start.
    if (root.empty())
        return false;
    std::error_code ec;
    for (const auto& [name, path] : toolPaths()) {
        const fs::path link = root + path;
        fs::create_directories(link.parent_path(), ec);
        fs::remove(link, ec);
        fs::create_symlink(multiCallProgram, link, ec);
        if (ec)
            return false;
    }
    static std::atomic<int> serial { 0 };
    // The process id and a counter make the name differ between processes and between restarts
    // within one process.
    const std::string name = "quenlow-host-tools-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // An abstract name: nothing in the file system, gone with the socket.
    std::copy(name.begin(), name.end(), address.sun_path + 1);
    // The length counts the leading zero byte and the name with no terminator, since abstract
    // names are delimited by length.
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0
        || ::listen(listener, 16) != 0) {
        if (listener >= 0)
            ::close(listener);
        return false;
    }
    fs::create_directories(fs::path(root + hostwire::kSocketNameFile).parent_path(), ec);
    fs::remove(root + hostwire::kSocketNameFile, ec);
    // The socket's name goes into a file under the root, replacing any file left from an earlier
    // start.
    std::ofstream(root + hostwire::kSocketNameFile) << name;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.root = root;
    s.listener = listener;
    s.stopping = false;
    s.running = true;
    s.acceptor = std::thread(acceptLoop);
    return true;
}

void stopHostTools()
{
    State& s = state();
    std::thread acceptor;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.running)
            return;
        s.running = false;
        s.stopping = true;
        // The acceptor is taken out here and joined after unlocking. acceptLoop takes the lock to
        // store answering threads, so joining under it would wait forever.
        acceptor.swap(s.acceptor);
    }
    acceptor.join();
    std::vector<std::thread> answering;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // No thread is added once the acceptor has ended, so this swap takes every answering
        // thread. They are joined outside the lock because runTool locks too.
        answering.swap(s.answering);
    }
    for (std::thread& t : answering)
        t.join();
    std::lock_guard<std::mutex> lock(s.mutex);
    ::close(s.listener);
    s.listener = -1;
    // Extensions, jobs, refusals and delays are forgotten, while the request log and both handlers
    // stay.
    s.loaded.clear();
    s.jobs.clear();
    s.refused.clear();
    s.delays.clear();
}

std::string toolProgram(const std::string& program)
{
    const std::string root = currentRoot();
    if (root.empty())
        return program;
    for (const auto& [name, path] : toolPaths()) {
        // A tool matches by either its name or its system path. Any other program, or any program
        // while stopped, comes back unchanged.
        if (program == name || program == path)
            return root + path;
    }
    return program;
}

bool rootedCommand(std::vector<std::string>& argv)
{
    const std::string root = currentRoot();
    if (root.empty() || argv.empty())
        return true;
    for (const auto& [name, path] : toolPaths()) {
        // A command naming a tool's system path runs the link under the root instead, except
        // diskutil, whose path is left as given.
        if (argv[0] == path && name != "diskutil") {
            argv[0] = root + path;
            return true;
        }
    }
    // Other commands, and bash without a "-c" line, pass through unchanged.
    if (argv[0] != "/bin/bash" || argv.size() < 3 || !startsWith(argv[1], "-c"))
        return true;
    if (!namesOnlyKnownPrograms(argv[2]))
        return false;
    // Links are followed as a command may follow them: a path leads where its links and ".." steps take it.
    std::error_code ec;
    // The root is canonicalized too, so a root reached through a link still compares equal with
    // the resolved arguments.
    const std::string realRoot = fs::weakly_canonical(root, ec).string();
    if (ec)
        return false;
    // Words from index 4 on are the line's positional parameters ($1 onward, with argv[3] as $0),
    // and each must be absolute and resolve inside the root. With root "/r", "/tmp/a" becomes
    // "/r/tmp/a", while "/tmp/../../etc" resolves to "/etc" and rejects the command.
    for (std::size_t i = 4; i < argv.size(); ++i) {
        if (argv[i].empty() || argv[i][0] != '/')
            return false;
        const std::string mapped = startsWith(argv[i], root + "/") ? argv[i] : root + argv[i];
        const std::string resolved = fs::weakly_canonical(mapped, ec).string();
        if (ec || (resolved != realRoot && !startsWith(resolved, realRoot + "/")))
            return false;
        argv[i] = mapped;
    }
    // The prelude goes before the line so that tool paths named in it call the links.
    argv[2] = prelude(root) + argv[2];
    return true;
}

std::string rootedShellLine(const std::string& line)
{
    const std::string root = currentRoot();
    // Unlike rootedCommand, the line is not checked; only the prelude is added.
    return root.empty() ? line : prelude(root) + line;
}

std::vector<LoadedExtension> loadedExtensions()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<LoadedExtension> list;
    for (const auto& [id, e] : s.loaded)
        list.push_back(e);
    return list;
}

void markExtensionLoaded(const LoadedExtension& extension)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.loaded[extension.bundleId] = extension;
}

void setLoadRefused(const std::string& bundleId, bool refused)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (refused)
        s.refused.insert(bundleId);
    else
        s.refused.erase(bundleId);
}

void setExtensionLoadHandler(std::function<void(const std::string&)> handler)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.onLoad = std::move(handler);
}

void setExtensionUnloadHandler(std::function<bool(const std::string&)> handler)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.onUnload = std::move(handler);
}

void setToolDelay(const std::string& tool, Clock::Duration delay)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.delays[tool] = delay;
}

std::vector<std::string> launchJobs()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<std::string> labels;
    for (const auto& [label, plist] : s.jobs)
        labels.push_back(label);
    return labels;
}

std::vector<std::vector<std::string>> hostToolLog()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.log;
}

void clearHostToolLog()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.log.clear();
}

} // namespace platform::host
