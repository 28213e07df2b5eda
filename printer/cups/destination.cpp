// Finding where a job goes, from the port's target: the scheduler's queue
// or the IPP printer that open_cups_channel starts the job on.
#include "printer/cups/destination.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "printer/cups/answers.h"
#include "printer/cups/attributes.h"
#include "printer/cups/connection.h"
#include "printer/cups/cups_channel.h"
#include "printer/cups/library.h"
#include "printer/cups/password.h"
#include "printer/cups/print_job.h"
#include "printer/cups/scheduler.h"
#include "printer/cups/watched_request.h"

namespace quillset {

namespace {

std::string resource_of(const std::string& uri)
{
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (cups().httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user,
                               sizeof user, host, sizeof host, &port, resource,
                               sizeof resource) < HTTP_URI_STATUS_OK)
        return "/";
    return resource;
}

// Looks the queue up and starts the job on one connection to the scheduler. An empty queue, from
// the target "cups:", asks for the default destination.
opened_channel open_queue(const std::string& queue, const std::string& job_name,
                          const job_attributes& attributes, bool wants_paper,
                          const stall_settings& stall, const cups_calls& calls,
                          const system_calls& sys)
{
    std::string server = cups().cupsServer();
    int port = cups().ippPort();
    // A server that begins with a slash is a local socket's path and is shown without a port;
    // "localhost" with port 631 is shown as "localhost:631".
    std::string where = server.starts_with('/') ? server : with_port(server, port);
    opened_channel opened;
    cups_connection connection = connect_to(server, port, cups().cupsEncryption(), sys);
    if (!connection.http) {
        opened.failure = connection.failure;
        // Only the words change; the error number of the connection's failure is kept.
        opened.failure.reason =
            "cannot reach the CUPS scheduler at " + where + ": " + opened.failure.reason;
        return opened;
    }
    // The lookup only borrows the connection, which start_job takes over below.
    found_queue found = find_queue(connection.http.get(), where, queue, wants_paper, stall, calls);
    if (found.failure.failed()) {
        opened.failure = found.failure;
        // The notes go along with a failure too, so that the user still sees them when no queue
        // was found.
        opened.notes = found.notes;
        return opened;
    }
    // The queue's name comes from the lookup, as the one asked for may be empty.
    cups_printer printer{found.uri, resource_of(found.uri), found.queue};
    opened = start_job(std::move(connection.http), std::move(printer), job_name, attributes, stall,
                       calls, sys);
    // Set only now, because the result of start_job replaced the whole of opened.
    opened.paper = found.paper;
    opened.notes = found.notes;
    return opened;
}

// The default paper of the printer at host:port, over http: its
// media-default, or "" where it names none. Fails only for a printer that
// answers nothing within the stall limit.
channel_failure ask_paper(http_t* http, const cups_printer& printer, const std::string& where,
                          const stall_settings& stall, const cups_calls& calls, std::string& paper)
{
    ipp_t* request = new_request(IPP_OP_GET_PRINTER_ATTRIBUTES, printer);
    // Naming the one attribute wanted keeps the printer from being asked for all it has.
    static const char* const wanted[] = {"media-default"};
    cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                         static_cast<int>(std::size(wanted)), nullptr, wanted);
    watched_answer got = ask_watched(http, request, printer.resource, stall, calls);
    if (got.stalled)
        return {ETIMEDOUT, "the printer at " + where + " has answered nothing for " +
                               stall_limit_words(stall)};
    // Any other failure is the print request's to tell.
    if (got.answer && !refuses(got.answer.get()))
        paper = first_text_of(got.answer.get(), "media-default");
    // A refusal or a lost answer ends here as well, with paper left as the caller passed it.
    return {};
}

opened_channel open_printer(const std::string& target, const std::string& job_name,
                            const job_attributes& attributes, bool wants_paper,
                            const stall_settings& stall, const cups_calls& calls,
                            const system_calls& sys)
{
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    opened_channel opened;
    // An empty host is refused even where the address could be split, as there would be nothing to
    // connect to.
    if (cups().httpSeparateURI(HTTP_URI_CODING_ALL, target.c_str(), scheme, sizeof scheme, user,
                               sizeof user, host, sizeof host, &port, resource,
                               sizeof resource) < HTTP_URI_STATUS_OK ||
        host[0] == '\0') {
        opened.failure = {EINVAL, "not a printer address of the form ipp://HOST[:PORT]/PATH"};
        return opened;
    }
    std::string_view credentials = user;
    // Only the first colon divides, so "user:a:b" gives the name "user" and the password "a:b".
    // Without a colon the whole text is the name and the password is empty.
    auto colon = credentials.find(':');
    use_credentials(std::string(credentials.substr(0, colon)),
                    colon == std::string_view::npos ? ""
                                                    : std::string(credentials.substr(colon + 1)));
    // ipps encrypts from the start; with any other scheme the connection is encrypted only if the
    // other side asks for it.
    http_encryption_t encryption =
        std::strcmp(scheme, "ipps") == 0 ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED;
    cups_connection connection = connect_to(host, port, encryption, sys);
    if (!connection.http) {
        opened.failure = connection.failure;
        return opened;
    }
    // The empty queue name marks a printer reached directly, without a scheduler.
    cups_printer printer{target, resource, ""};
    // Kept apart from opened, which start_job's result overwrites below.
    std::string paper;
    if (wants_paper) {
        // This has to come before start_job, which takes the connection away and begins the
        // request that the job's bytes follow.
        opened.failure =
            ask_paper(connection.http.get(), printer, with_port(host, port), stall, calls, paper);
        if (opened.failure.failed())
            return opened;
    }
    opened = start_job(std::move(connection.http), std::move(printer), job_name, attributes, stall,
                       calls, sys);
    opened.paper = paper;
    return opened;
}

}  // namespace

// Loads libcups, clears the credentials, then hands the target to open_queue or open_printer by
// its scheme.
opened_channel open_cups_channel(const std::string& target, const std::string& job_name,
                                 const job_attributes& attributes, bool wants_paper,
                                 const stall_settings& stall, const cups_calls& calls,
                                 const system_calls& sys)
{
    opened_channel opened;
    // Comes before everything else, since both ways on call libcups through cups(). The error is 0
    // because the reason is in the words alone.
    if (std::string why; load_cups(why) == nullptr) {
        opened.failure = {0, why};
        return opened;
    }
    // Forgets the name and password of an earlier target, so that they are not offered to this
    // one. open_printer sets those of its own address afterwards, so this must stay ahead of it.
    use_credentials("", "");
    constexpr std::string_view cups_scheme = "cups:";
    // "cups:office" leaves "office" and "cups:" leaves an empty name. Any other target goes to
    // open_printer, which refuses what it cannot split into an address.
    if (target.starts_with(cups_scheme))
        return open_queue(target.substr(cups_scheme.size()), job_name, attributes, wants_paper,
                          stall, calls, sys);
    return open_printer(target, job_name, attributes, wants_paper, stall, calls, sys);
}

}  // namespace quillset
