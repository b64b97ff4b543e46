#pragma once

#include <security/pam_appl.h>

#include <string>

// The PAM conversation of the administrator checks: every prompt of a call is answered with the password.
// PAM frees what a call returns, so each call gets responses of its own, one per message.
namespace AdminPam {

// Fills *responses with `count` fresh responses, each a copy of `password` with response code 0.
// PAM_CONV_ERR when there is nothing to answer or memory runs out (nothing is handed over then).
int answerAll(int count, const std::string& password, pam_response** responses);

} // namespace AdminPam
