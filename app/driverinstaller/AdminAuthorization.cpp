/*
 * Checks an administrator password through the PAM helper and prints each step's outcome to
 * standard output. Any step other than Done gives false, including End after a successful
 * authentication. After Done, the answer is the account's membership in the group "admin".
 * Separate checks test the effective user's membership and root rights.
 */
#include "AdminAuthorization.h"

#include "PamConversation.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <iostream>

bool AdminAuthorization::verify(std::string user, std::string password, std::string)
{
    const AdminPam::Outcome outcome = AdminPam::checkPassword(user, password);
    switch (outcome.step) {
    case AdminPam::Step::Start:
        std::cout << "pam_start returned: " << outcome.code << std::endl;
        return false;
    case AdminPam::Step::Authenticate:
        if (outcome.code == PAM_AUTH_ERR)
            std::cout << "Authentication failure." << std::endl;
        else
            std::cout << "pam_authenticate returned: " << outcome.code << std::endl;
        return false;
    case AdminPam::Step::End:
        std::cout << "Authenticated." << std::endl << "pam_end returned: " << outcome.code << std::endl;
        return false;
    case AdminPam::Step::Done:
        break;
    }
    std::cout << "Authenticated." << std::endl;
    return isUserInAdminGroup(user);
}

bool AdminAuthorization::isUserInAdminGroup(const std::string& user)
{
    // An unknown user is not an administrator. Groups are matched by the name "admin", with the
    // primary group passed to getgrouplist.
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
    // Only the effective uid 0 counts; group membership alone does not.
    return geteuid() == 0;
}
