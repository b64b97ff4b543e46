#include "PamConversation.h"

#include <cstdlib>
#include <cstring>

namespace AdminPam {

int answerAll(int count, const std::string& password, pam_response** responses)
{
    if (count <= 0 || responses == nullptr)
        return PAM_CONV_ERR;
    auto* list = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (list == nullptr)
        return PAM_CONV_ERR;
    for (int i = 0; i < count; ++i) {
        list[i].resp = strdup(password.c_str());
        if (list[i].resp == nullptr) {
            for (int j = 0; j < i; ++j)
                std::free(list[j].resp);
            std::free(list);
            return PAM_CONV_ERR;
        }
    }
    *responses = list;
    return PAM_SUCCESS;
}

} // namespace AdminPam
