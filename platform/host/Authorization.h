#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The authorization service of the platform model: references that hold rights, a password prompt whose
// answer a test chooses (grant, refuse or cancel) and counts, and tools run as root with or without an
// output pipe. Process-wide and thread-safe.
namespace platform::host {

using AuthorizationRef = std::uint32_t; // 0 = none

enum class AuthorizationStatus : int {
    Success = 0,
    Denied = -1, // the user refused, or the right is not held
    Canceled = -2, // the user dismissed the prompt
    InteractionNotAllowed = -3, // the right needs a prompt and none was allowed
    InvalidReference = -4,
    ToolExecuteFailure = -5, // the tool could not be started
};

enum AuthorizationFlags : unsigned {
    AuthorizationFlagDefaults = 0,
    AuthorizationFlagInteractionAllowed = 1u << 0,
    AuthorizationFlagExtendRights = 1u << 1,
    AuthorizationFlagDestroyRights = 1u << 3,
};

// What the password prompt answers.
enum class AuthorizationAnswer { Grant, Refuse, Cancel };

// A new reference with no rights.
AuthorizationStatus createAuthorization(AuthorizationRef& ref);
// Frees the reference; with AuthorizationFlagDestroyRights the rights it obtained go with it.
AuthorizationStatus freeAuthorization(AuthorizationRef ref, unsigned flags);

// Asks for `right` with `value` (a tool path, for example). A right the reference already holds is
// granted at once. Otherwise, without AuthorizationFlagExtendRights it is denied; without
// AuthorizationFlagInteractionAllowed it needs a prompt and fails with InteractionNotAllowed; with both,
// the user is prompted and answers as setAuthorizationAnswer chose. A granted right stays with the
// reference.
AuthorizationStatus copyRight(AuthorizationRef ref, const std::string& right, const std::string& value, unsigned flags);

// Runs a tool as root. The reference must hold "system.privilege.admin". With `output` the tool's
// standard output comes back through it (the output pipe); without, it is dropped. Its standard error
// goes where this process's goes. The tool's exit status goes to exitStatus, as waiting for the child
// gives it.
AuthorizationStatus executeWithPrivileges(AuthorizationRef ref, const std::string& toolPath,
    const std::vector<std::string>& arguments, std::string* output, int& exitStatus);

// --- Test controls and observations ---------------------------------------------------------------------
void setAuthorizationAnswer(AuthorizationAnswer answer);
int authorizationPrompts();
std::size_t liveAuthorizations();
struct PrivilegedCommand {
    std::vector<std::string> argv; // the tool path first
    bool withOutputPipe = false;
    int exitStatus = 0;
};
std::vector<PrivilegedCommand> privilegedCommandLog();
// Forgets prompts, the log and the answer (back to Grant); live references stay.
void resetAuthorizationRecords();

} // namespace platform::host
