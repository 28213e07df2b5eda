#include "printer/cups/default_queue.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "os/ascii.h"

namespace quillset {

namespace {

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The queue of the first "Default QUEUE[/INSTANCE] [OPTIONS]" line of an
// lpoptions file; "" where it has none. A # begins a comment.
std::string default_in(const std::string& path)
{
    std::ifstream file(path);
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
            return {queue.substr(0, queue.find('/')), name};
    }
    std::string home = variable("HOME");
    std::string server_root = variable("CUPS_SERVERROOT");
    for (const std::string& path :
         {home.empty() ? std::string() : home + "/.cups/lpoptions",
          (server_root.empty() ? std::string("/etc/cups") : server_root) + "/lpoptions"}) {
        std::string queue = path.empty() ? "" : default_in(path);
        if (!queue.empty())
            return {queue, path};
    }
    return {};
}

}  // namespace quillset
