#include "printer/cups/default_queue.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <string_view>

#include "os/ascii.h"
#include "os/system_calls.h"

namespace quillset {

namespace {

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The text of the lpoptions file at path, read only where it is a regular
// file of at most lpoptions_limit bytes: opening does not wait for a FIFO's
// writer, and a device such as /dev/zero is never read. Empty where the file
// cannot be read; a file that is passed over is told of in passed_over.
std::string lpoptions_text(const std::string& path, std::vector<std::string>& passed_over)
{
    const system_calls& sys = real_system_calls();
    owned_fd file(open_retrying(sys, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0), sys);
    struct stat status {};
    if (file.get() < 0 || sys.fstat(file.get(), &status) != 0)
        return "";
    const std::string passed = "; the default queue it may set is passed over";
    if (!S_ISREG(status.st_mode)) {
        passed_over.push_back(path + " is not a regular file" + passed);
        return "";
    }
    // One byte past the limit shows a file that grew after fstat.
    std::string text(lpoptions_limit + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        ssize_t more = read_retrying(sys, file.get(), text.data() + got, text.size() - got);
        if (more < 0)
            return "";
        if (more == 0)
            break;
        got += static_cast<std::size_t>(more);
    }
    if (got > lpoptions_limit) {
        passed_over.push_back(path + " is larger than " + std::to_string(lpoptions_limit / 1024) +
                              " KB" + passed);
        return "";
    }
    text.resize(got);
    return text;
}

// The queue of the first "Default QUEUE[/INSTANCE] [OPTIONS]" line of an
// lpoptions file; "" where it has none. A # begins a comment.
std::string default_in(const std::string& path, std::vector<std::string>& passed_over)
{
    std::istringstream file(lpoptions_text(path, passed_over));
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string keyword, queue;
        if (words >> keyword >> queue && lower_case(keyword) == "default")
            return queue.substr(0, queue.find('/'));
    }
    return "";
}

}  // namespace

local_default local_default_queue()
{
    for (const char* name : {"LPDEST", "PRINTER"}) {
        std::string queue = variable(name);
        if (!queue.empty() && !(queue == "lp" && std::string_view(name) == "PRINTER"))
            return {queue.substr(0, queue.find('/')), name, {}};
    }
    std::string home = variable("HOME");
    std::string server_root = variable("CUPS_SERVERROOT");
    local_default found;
    for (const std::string& path :
         {home.empty() ? std::string() : home + "/.cups/lpoptions",
          (server_root.empty() ? std::string("/etc/cups") : server_root) + "/lpoptions"}) {
        std::string queue = path.empty() ? "" : default_in(path, found.passed_over);
        if (!queue.empty()) {
            found.queue = queue;
            found.source = path;
            break;
        }
    }
    return found;
}

}  // namespace quillset
