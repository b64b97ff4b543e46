#include "AdminExecution.h"

#include "AdminAuthorization.h"
#include "PamConversation.h"

#include <host/Authorization.h>

#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace host = platform::host;

namespace {

constexpr int kNoStatus = -100500;

// Atomic: the extension cache's rebuild may still be reading it on its own thread when the exit frees it.
std::atomic<host::AuthorizationRef> g_authorization { 0 };
std::once_flag g_authorizationOnce;

void freeSharedAuthorization()
{
    const host::AuthorizationRef ref = g_authorization.exchange(0);
    if (ref != 0)
        host::freeAuthorization(ref, host::AuthorizationFlagDestroyRights);
}

// Made once per process: the user is asked at the first root step and never again, whatever the answer.
host::AuthorizationRef sharedAuthorization()
{
    std::call_once(g_authorizationOnce, [] {
        host::AuthorizationRef ref = 0;
        if (host::createAuthorization(ref) != host::AuthorizationStatus::Success) {
            if (ref != 0)
                host::freeAuthorization(ref, host::AuthorizationFlagDestroyRights);
        } else {
            // Interaction allowed, extend rights, pre-authorize.
            constexpr unsigned kFlags = 0x13;
            if (host::copyRight(ref, "system.privilege.admin", std::string(), kFlags)
                != host::AuthorizationStatus::Success)
                host::freeAuthorization(ref, host::AuthorizationFlagDestroyRights);
            else
                g_authorization = ref;
        }
        std::atexit(freeSharedAuthorization);
    });
    return g_authorization;
}

} // namespace

bool AdminExecution::execute(QWidget*, const QString& program, const QStringList& arguments, QString& output)
{
    const host::AuthorizationRef ref = sharedAuthorization();
    if (ref == 0) {
        qWarning("Authorization error.");
        return false;
    }
    std::vector<std::string> args;
    for (const QString& a : arguments)
        args.push_back(a.toUtf8().toStdString());
    std::string printed;
    int exitStatus = 0;
    if (host::executeWithPrivileges(ref, program.toUtf8().toStdString(), args, &printed, exitStatus)
        != host::AuthorizationStatus::Success)
        return false;
    // The output channel is read a line (at most 255 bytes) at a time into one buffer; the read that
    // meets the end leaves the buffer as it was and its text is appended once more, so an output ending
    // in a line feed has its last chunk twice. getErroCode relies on this for one-line outputs.
    output.clear();
    FILE* channel = fmemopen(printed.empty() ? nullptr : printed.data(), printed.size(), "r");
    if (channel == nullptr)
        return true;
    char buffer[256] = {};
    while (!std::feof(channel)) {
        if (std::fgets(buffer, sizeof buffer, channel) == nullptr && std::ferror(channel))
            break;
        output += QString::fromLatin1(buffer);
    }
    std::fclose(channel);
    return true;
}

int AdminExecution::getErroCode(const QString& output)
{
    if (output.size() < 3)
        return kNoStatus;
    int end = output.size() - 1;
    if (output.at(end) == QLatin1Char('\n'))
        --end;
    const int lineFeed = output.lastIndexOf(QLatin1Char('\n'), end);
    if (lineFeed < 0)
        return kNoStatus;
    const QString last = output.mid(lineFeed + 1, end - lineFeed);
    if (last.isEmpty())
        return kNoStatus;
    bool ok = false;
    const int code = last.toInt(&ok, 10);
    return ok ? code : kNoStatus;
}

bool AdminExecution::verify(const QString& user, const QString& password, const QString&)
{
    const std::string name = user.toUtf8().toStdString();
    return AdminPam::checkPassword(name, password.toUtf8().toStdString()).step == AdminPam::Step::Done
        && AdminAuthorization::isUserInAdminGroup(name);
}

bool AdminExecution::isCurrentUserAnAdmin()
{
    return AdminAuthorization::isCurrentUserAnAdmin();
}

bool AdminExecution::hasAdminRights()
{
    return AdminAuthorization::hasAdminRights();
}
