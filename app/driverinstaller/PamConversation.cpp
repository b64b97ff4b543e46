/*
 * Checks a user's password through PAM's "login" service. checkPassword puts the password in a
 * file-wide slot and runs the transaction. The conversation callback that PAM calls during
 * authentication copies that slot into every response. The slot holds the password only while
 * pam_authenticate runs.
 */
#include "PamConversation.h"

#include <cstdlib>
#include <cstring>

namespace AdminPam {

namespace {

// The password of the check in progress.
std::string g_password;

} // namespace

int conversation(int count, const pam_message**, pam_response** responses, void*)
{
    // A zero or negative count, or no place to put the answer, is refused before anything is
    // allocated.
    if (count <= 0 || responses == nullptr)
        return PAM_CONV_ERR;
    auto* list = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (list == nullptr)
        return PAM_CONV_ERR;
    for (int i = 0; i < count; ++i) {
        list[i].resp = strdup(g_password.c_str());
        if (list[i].resp == nullptr) {
            // Frees the copies made so far, so a failed copy hands PAM nothing half-built.
            for (int j = 0; j < i; ++j)
                std::free(list[j].resp);
            std::free(list);
            return PAM_CONV_ERR;
        }
    }
    *responses = list;
    return PAM_SUCCESS;
}

Outcome checkPassword(const std::string& user, const std::string& password)
{
    const pam_conv conv { &conversation, nullptr };
    pam_handle_t* handle = nullptr;
    int rc = pam_start("login", user.c_str(), &conv, &handle);
    if (rc != PAM_SUCCESS)
        return { Step::Start, rc };
    // Filled only after pam_start succeeds, and cleared right after authentication, whatever its
    // result.
    g_password = password;
    rc = pam_authenticate(handle, 0);
    g_password.clear();
    if (rc != PAM_SUCCESS) {
        // The transaction ends on a refusal too, or every wrong password leaks its handle.
        pam_end(handle, rc);
        return { Step::Authenticate, rc };
    }
    rc = pam_end(handle, 0);
    if (rc != PAM_SUCCESS)
        return { Step::End, rc };
    return { Step::Done, rc };
}

} // namespace AdminPam
