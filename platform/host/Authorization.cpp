#include "Authorization.h"

#include "Commands.h"
#include "HostTools.h"

#include <map>
#include <mutex>
#include <set>

namespace platform::host {

namespace {

constexpr const char* kAdminRight = "system.privilege.admin";

struct Reference {
    std::set<std::string> rights;
};

struct State {
    std::mutex mutex;
    std::map<AuthorizationRef, Reference> references;
    // Handed out and then incremented, so freed numbers are not reused.
    AuthorizationRef next = 1;
    AuthorizationAnswer answer = AuthorizationAnswer::Grant;
    int prompts = 0;
    std::vector<PrivilegedCommand> log;
};

// Never destroyed, for the same reason as the command log: a root command may end while the process exits.
State& state()
{
    static State* s = new State;
    return *s;
}

} // namespace

AuthorizationStatus createAuthorization(AuthorizationRef& ref)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ref = s.next++;
    s.references.emplace(ref, Reference {});
    return AuthorizationStatus::Success;
}

AuthorizationStatus freeAuthorization(AuthorizationRef ref, unsigned)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Rights live only in their reference here, so freeing it destroys them with or without the flag.
    return s.references.erase(ref) != 0 ? AuthorizationStatus::Success : AuthorizationStatus::InvalidReference;
}

AuthorizationStatus copyRight(AuthorizationRef ref, const std::string& right, const std::string&, unsigned flags)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.references.find(ref);
    if (it == s.references.end())
        return AuthorizationStatus::InvalidReference;
    // The checks run in this order, so a held right wins even with no flags. A right granted once
    // never prompts again for the same reference.
    if (it->second.rights.count(right) != 0)
        return AuthorizationStatus::Success;
    if ((flags & AuthorizationFlagExtendRights) == 0)
        return AuthorizationStatus::Denied;
    if ((flags & AuthorizationFlagInteractionAllowed) == 0)
        return AuthorizationStatus::InteractionNotAllowed;
    // Only a call carrying both flags counts as a prompt, whatever the answer turns out to be.
    ++s.prompts;
    switch (s.answer) {
    case AuthorizationAnswer::Grant:
        it->second.rights.insert(right);
        return AuthorizationStatus::Success;
    // A refusal stores nothing, so a later call with both flags prompts again.
    case AuthorizationAnswer::Refuse:
        return AuthorizationStatus::Denied;
    case AuthorizationAnswer::Cancel:
        break;
    }
    return AuthorizationStatus::Canceled;
}

AuthorizationStatus executeWithPrivileges(AuthorizationRef ref, const std::string& toolPath,
    const std::vector<std::string>& arguments, std::string* output, int& exitStatus)
{
    exitStatus = 0;
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto it = s.references.find(ref);
        if (it == s.references.end())
            return AuthorizationStatus::InvalidReference;
        if (it->second.rights.count(kAdminRight) == 0)
            return AuthorizationStatus::Denied;
    }
    // Checked after the right, so a reference without the admin right gets Denied even for a
    // relative tool path.
    if (toolPath.empty() || toolPath[0] != '/')
        return AuthorizationStatus::ToolExecuteFailure;
    std::vector<std::string> argv { toolPath };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Under a test's file-system root the command acts inside it, or not at all.
    std::vector<std::string> run = argv;
    if (!rootedCommand(run))
        return AuthorizationStatus::ToolExecuteFailure;
    std::string printed;
    // The tool runs without a shell: every argument reaches it as it is.
    if (runCommandCapturingOutput(run, printed, exitStatus) != status::success)
        return AuthorizationStatus::ToolExecuteFailure;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A command rejected by rootedCommand or failing in the runner leaves no entry. A tool that
    // ends with 127 is logged and then reported as ToolExecuteFailure.
    s.log.push_back(PrivilegedCommand { argv, output != nullptr, exitStatus });
    // A program that could not be started ends with 127, as a shell reports it.
    if (exitStatus == 127)
        return AuthorizationStatus::ToolExecuteFailure;
    // Output is handed over only on success, so on ToolExecuteFailure the caller's string is
    // untouched.
    if (output != nullptr)
        *output = std::move(printed);
    return AuthorizationStatus::Success;
}

void setAuthorizationAnswer(AuthorizationAnswer answer)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.answer = answer;
}

int authorizationPrompts()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.prompts;
}

std::size_t liveAuthorizations()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.references.size();
}

std::vector<PrivilegedCommand> privilegedCommandLog()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.log;
}

void resetAuthorizationRecords()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.prompts = 0;
    s.log.clear();
    s.answer = AuthorizationAnswer::Grant;
}

} // namespace platform::host
