#include "BLAuthentication.h"

#include <host/ProcessTable.h>
#include <host/SystemLog.h>
#include <host/Workspace.h>

namespace host = platform::host;

namespace {

constexpr const char* kAdminRight = "system.privilege.admin";
// The right's value, which is the tool path, is cut to this length.
constexpr std::size_t kMaxRightValue = 1023;
// Arguments past this count are dropped; for example, 25 arguments reach the tool as the first 19.
constexpr std::size_t kMaxArguments = 19;

std::vector<std::string> limited(const std::vector<std::string>& arguments)
{
    return std::vector<std::string>(
        arguments.begin(), arguments.begin() + static_cast<long>(std::min(arguments.size(), kMaxArguments)));
}

// Example: "/bin/kill" gives "kill", and a path with no slash is returned whole.
std::string programName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

BLAuthentication::BLAuthentication()
{
    // The authorization service must outlive this instance, whose destruction at exit gives the right
    // up: asking it once here makes it older, so it goes later.
    host::liveAuthorizations();
}

// Created on the first call and destroyed at process exit, where the destructor gives the right
// up.
BLAuthentication& BLAuthentication::sharedInstance()
{
    static BLAuthentication instance;
    return instance;
}

BLAuthentication::~BLAuthentication()
{
    deauthenticate();
}

BLAuthenticationDelegate* BLAuthentication::delegate() const
{
    return _delegate;
}

void BLAuthentication::setDelegate(BLAuthenticationDelegate* observer)
{
    _delegate = observer;
}

bool BLAuthentication::copyRights(const std::string& toolPath, unsigned flags)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The handle is created once, on demand. If creation fails it stays 0, so the next call tries
    // again.
    if (_authorizationRef == 0 && host::createAuthorization(_authorizationRef) != host::AuthorizationStatus::Success)
        return false;
    return host::copyRight(_authorizationRef, kAdminRight, toolPath.substr(0, kMaxRightValue), flags)
        == host::AuthorizationStatus::Success;
}

bool BLAuthentication::isAuthenticated(const std::string& toolPath)
{
    // Without the interaction flag the system never prompts, so this only reports a right already
    // held.
    return copyRights(toolPath, host::AuthorizationFlagExtendRights);
}

bool BLAuthentication::fetchPassword(const std::string& toolPath)
{
    const bool granted
        = copyRights(toolPath, host::AuthorizationFlagInteractionAllowed | host::AuthorizationFlagExtendRights);
    // The observer hears only of a granted right, but the window is brought back whether or not
    // the prompt succeeded.
    if (granted && _delegate != nullptr)
        _delegate->authenticationDidAuthorize(this);
    returnAppToFront();
    return granted;
}

bool BLAuthentication::authenticate(const std::string& toolPath)
{
    if (isAuthenticated(toolPath))
        return true;
    // Its result is ignored: the silent check that follows decides, so a grant is confirmed before
    // it is trusted.
    fetchPassword(toolPath);
    return isAuthenticated(toolPath);
}

void BLAuthentication::deauthenticate()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // With no handle there is nothing to free, and the observer gets no deauthorize message.
        if (_authorizationRef == 0)
            return;
        host::freeAuthorization(_authorizationRef, host::AuthorizationFlagDestroyRights);
        _authorizationRef = 0;
    }
    if (_delegate != nullptr)
        _delegate->authenticationDidDeauthorize(this);
}

host::AuthorizationStatus BLAuthentication::launch(
    const std::string& toolPath, const std::vector<std::string>& arguments, std::string* output, int& exitStatus)
{
    host::AuthorizationRef ref = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Only the handle is copied under the lock, so a long tool run does not block other
        // callers.
        ref = _authorizationRef;
    }
    return host::executeWithPrivileges(ref, toolPath, limited(arguments), output, exitStatus);
}

bool BLAuthentication::report(host::AuthorizationStatus launched, int exitStatus)
{
    if (launched != host::AuthorizationStatus::Success)
        host::systemLog(
            "Error " + std::to_string(static_cast<int>(launched)) + " in AuthorizationExecuteWithPrivileges");
    // A tool that started but failed has not done its work either.
    const bool ok = launched == host::AuthorizationStatus::Success && exitStatus == 0;
    // The observer receives exactly one of the two execute messages per launch.
    if (_delegate != nullptr) {
        if (ok)
            _delegate->authenticationDidExecute(this);
        else
            _delegate->authenticationFailedExecute(this);
    }
    return ok;
}

bool BLAuthentication::executeCommand(const std::string& toolPath, const std::vector<std::string>& arguments)
{
    if (!authenticate(toolPath))
        return false;
    int exitStatus = 0;
    const host::AuthorizationStatus launched = launch(toolPath, arguments, nullptr, exitStatus);
    returnAppToFront();
    return report(launched, exitStatus);
}

bool BLAuthentication::executeCommandSynced(
    const std::string& toolPath, const std::vector<std::string>& arguments, std::string* output)
{
    // Cleared first, so a failed authentication hands back an empty string.
    if (output != nullptr)
        output->clear();
    // Captured before any prompt, so only an app that was already in front is brought back.
    const bool wasFrontmost = isAppFrontmost();
    if (!authenticate(toolPath)) {
        if (wasFrontmost)
            returnAppToFront();
        return false;
    }
    int exitStatus = 0;
    std::string printed;
    const host::AuthorizationStatus launched = launch(toolPath, arguments, &printed, exitStatus);
    if (wasFrontmost)
        returnAppToFront();
    // Output is passed on after any successful launch, even when the tool exits non-zero.
    if (launched == host::AuthorizationStatus::Success && output != nullptr)
        *output = std::move(printed);
    return report(launched, exitStatus);
}

int BLAuthentication::getPID(const std::string& processName)
{
    if (processName.empty())
        return 0;
    std::vector<host::ProcessEntry> processes;
    // If the process table cannot be read, the failure is logged, a beep sounds, and no PID is
    // returned.
    if (!host::readProcessTable(processes)) {
        host::systemLog("Error opening pipe: " + processName);
        host::beep();
        return 0;
    }
    // The program's own name or its whole path must equal the name; a process that merely mentions it
    // in its arguments is not it.
    for (const host::ProcessEntry& p : processes) {
        // Example: "kill" and "/bin/kill" both match a process whose executable is "/bin/kill".
        // Entries with a PID of 0 or less are skipped.
        if (p.pid > 0 && (programName(p.executable) == processName || p.executable == processName))
            return p.pid;
    }
    return 0;
}

bool BLAuthentication::killProcess(const std::string& processName, int signal)
{
    // The process name serves as the tool path for the right, and the result is not checked here;
    // executeCommand authenticates again for /bin/kill.
    if (!isAuthenticated(processName))
        authenticate(processName);
    const int pid = getPID(processName);
    if (pid < 1) {
        host::systemLog("Error killing process " + std::to_string(pid) + ", invalid PID.");
        if (_delegate != nullptr)
            _delegate->authenticationFailedKill(this);
        return false;
    }
    // Example: signal 9 and PID 312 run "/bin/kill -9 312". executeCommand has already sent its
    // own execute message to the observer.
    const bool delivered = executeCommand("/bin/kill", { "-" + std::to_string(signal), std::to_string(pid) });
    if (_delegate != nullptr) {
        if (delivered)
            _delegate->authenticationDidKill(this);
        else
            _delegate->authenticationFailedKill(this);
    }
    return delivered;
}

bool BLAuthentication::isAppFrontmost()
{
    return host::frontmostApplication() == host::ownBundleIdentifier();
}

void BLAuthentication::returnAppToFront()
{
    // Runs later on the main thread and does nothing when the app has no windows. Otherwise it
    // makes window 0 key if needed, orders it front, and activates the app.
    host::mainQueue().post([] {
        if (host::ownWindowCount() == 0)
            return;
        const int first = 0;
        if (host::keyWindow() != first)
            host::makeKeyWindow(first);
        host::orderFront(first);
        host::activateIgnoringOtherApps();
    });
}
