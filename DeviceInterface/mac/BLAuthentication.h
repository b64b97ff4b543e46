#pragma once

#include <host/Authorization.h>

#include <mutex>
#include <string>
#include <vector>

class BLAuthentication;

// Told of what the runner did; an observer that is set receives all six messages.
class BLAuthenticationDelegate {
public:
    virtual ~BLAuthenticationDelegate() = default;
    virtual void authenticationDidAuthorize(BLAuthentication* runner) = 0; // a password prompt granted the right
    virtual void authenticationDidDeauthorize(BLAuthentication* runner) = 0; // the right was given up
    virtual void authenticationDidExecute(BLAuthentication* runner) = 0;
    virtual void authenticationFailedExecute(BLAuthentication* runner) = 0;
    virtual void authenticationDidKill(BLAuthentication* runner) = 0;
    virtual void authenticationFailedKill(BLAuthentication* runner) = 0;
};

// Runs tools as root with an administrator right for the tool's path, finds processes by name and
// signals them, and keeps the application's window in front while the system asks for a password.
// One process-wide instance.
class BLAuthentication {
public:
    static BLAuthentication& sharedInstance();
    ~BLAuthentication();
    BLAuthentication(const BLAuthentication&) = delete;
    BLAuthentication& operator=(const BLAuthentication&) = delete;

    BLAuthenticationDelegate* delegate() const;
    void setDelegate(BLAuthenticationDelegate* observer);

    // The right is already held (asked without any user interaction).
    bool isAuthenticated(const std::string& toolPath);
    // Asks for the right, letting the system prompt for an administrator password.
    bool fetchPassword(const std::string& toolPath);
    bool authenticate(const std::string& toolPath);
    void deauthenticate();

    // Run the tool as root; true only when it started and exited with status 0. At most 19 arguments
    // reach it. The synced form hands back everything it printed (also when it failed).
    bool executeCommand(const std::string& toolPath, const std::vector<std::string>& arguments);
    bool executeCommandSynced(
        const std::string& toolPath, const std::vector<std::string>& arguments, std::string* output);

    // The first process whose program is called exactly `processName` (or has that path); 0 when none.
    int getPID(const std::string& processName);
    // Whether the signal was delivered.
    bool killProcess(const std::string& processName, int signal);

    bool isAppFrontmost();
    // Brings the application's window to the front, later on the main thread.
    void returnAppToFront();

private:
    BLAuthentication();
    bool copyRights(const std::string& toolPath, unsigned flags);
    platform::host::AuthorizationStatus launch(
        const std::string& toolPath, const std::vector<std::string>& arguments, std::string* output, int& exitStatus);
    // Logs a failed launch and tells the observer; whether the tool ran and exited with status 0.
    bool report(platform::host::AuthorizationStatus launched, int exitStatus);

    std::mutex mutex;
    platform::host::AuthorizationRef _authorizationRef = 0;
    BLAuthenticationDelegate* _delegate = nullptr;
};
