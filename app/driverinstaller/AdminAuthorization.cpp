#include "AdminAuthorization.h"

#include "PamConversation.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <iostream>

namespace {

// The password of the check in progress; the checks are not meant to run at the same time.
std::string g_password;

} // namespace

int AdminAuthorization::conversation(int count, const pam_message**, pam_response** responses, void*)
{
    return AdminPam::answerAll(count, g_password, responses);
}

bool AdminAuthorization::verify(std::string user, std::string password, std::string)
{
    const pam_conv conv { &AdminAuthorization::conversation, nullptr };
    pam_handle_t* handle = nullptr;
    int rc = pam_start("login", user.c_str(), &conv, &handle);
    if (rc != PAM_SUCCESS) {
        std::cout << "pam_start returned: " << rc << std::endl;
        return false;
    }
    g_password = password;
    rc = pam_authenticate(handle, 0);
    g_password.clear();
    if (rc != PAM_SUCCESS) {
        if (rc == PAM_AUTH_ERR)
            std::cout << "Authentication failure." << std::endl;
        else
            std::cout << "pam_authenticate returned: " << rc << std::endl;
        // The transaction ends on a refusal too, or every wrong password leaks its handle.
        pam_end(handle, rc);
        return false;
    }
    std::cout << "Authenticated." << std::endl;
    rc = pam_end(handle, 0);
    if (rc != PAM_SUCCESS) {
        std::cout << "pam_end returned: " << rc << std::endl;
        return false;
    }
    return isUserInAdminGroup(user);
}

bool AdminAuthorization::isUserInAdminGroup(const std::string& user)
{
    const passwd* account = getpwnam(user.c_str());
    if (account == nullptr)
        return false;
    // Only the first 17 groups of the account are looked at.
    gid_t groups[17];
    int count = 17;
    getgrouplist(user.c_str(), account->pw_gid, groups, &count);
    if (count <= 0)
        return false;
    for (int i = 0; i < count && i < 17; ++i) {
        const group* g = getgrgid(groups[i]);
        if (g != nullptr && std::string(g->gr_name) == "admin")
            return true;
    }
    return false;
}

bool AdminAuthorization::isCurrentUserAnAdmin()
{
    const passwd* account = getpwuid(geteuid());
    return account != nullptr && isUserInAdminGroup(account->pw_name);
}

bool AdminAuthorization::hasAdminRights()
{
    return geteuid() == 0;
}
