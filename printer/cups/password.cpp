#include "printer/cups/password.h"

#include "printer/cups/library.h"

namespace quillset {

namespace {

struct credentials {
    std::string user;
    std::string password;
    bool given = false;  // the password went to the printer once
};

credentials& kept()
{
    static credentials the_job_s;
    return the_job_s;
}

const char* give_password(const char*, http_t*, const char*, const char*, void* context)
{
    auto* job = static_cast<credentials*>(context);
    if (job->given || job->password.empty())
        return nullptr;
    job->given = true;
    return job->password.c_str();
}

}  // namespace

void use_credentials(const std::string& user, const std::string& password)
{
    kept() = {user, password, false};
    cups().cupsSetUser(user.empty() ? nullptr : kept().user.c_str());
    cups().cupsSetPasswordCB2(give_password, &kept());
}

channel_failure password_failure()
{
    if (kept().given)
        return {0, "the printer refused the user name and password in the address"};
    return {0, "the printer asks for a user name and password: put them in the address, "
               "ipp://USER:PASSWORD@HOST/..."};
}

}  // namespace quillset
