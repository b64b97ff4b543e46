#pragma once

#include <string>

// Administrator checks on standard strings: a password check through PAM ("login") followed by
// membership in the group "admin", the same membership for the effective user, and root rights.
class AdminAuthorization {
public:
    static bool verify(std::string user, std::string password, std::string third);
    static bool isCurrentUserAnAdmin();
    static bool hasAdminRights();
    static bool isUserInAdminGroup(const std::string& user);
};
