#pragma once

#include <security/pam_appl.h>

#include <string>

// The PAM exchange of the administrator checks (service "login"), shared by both forms: every prompt of
// a call is answered with the password. PAM frees what a call returns, so each call gets responses of
// its own, one per message.
namespace AdminPam {

// How far a check got: Done when the password was accepted and the transaction ended; otherwise the
// step PAM refused, with the return code it gave.
enum class Step { Start, Authenticate, End, Done };
struct Outcome {
    Step step = Step::Start;
    int code = PAM_SUCCESS;
};

// Starts a transaction for `user`, authenticates with `password` (flags 0) and ends the transaction.
// The checks are not meant to run at the same time: the password waits in one process-wide slot.
Outcome checkPassword(const std::string& user, const std::string& password);

// The conversation handed to PAM: fills *responses with `count` fresh responses, each a copy of the
// password being checked with response code 0. PAM_CONV_ERR when there is nothing to answer or memory
// runs out (nothing is handed over then).
int conversation(int count, const pam_message** messages, pam_response** responses, void* data);

} // namespace AdminPam
