#include "printer/cups/scheduler.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "printer/cups/answers.h"
#include "printer/cups/attributes.h"
#include "printer/cups/default_queue.h"
#include "printer/cups/library.h"
#include "printer/cups/watched_request.h"

namespace quillset {

namespace {

// The longest name that CUPS gives a queue, in bytes.
constexpr std::size_t longest_queue_name = 127;

// Where a scheduler takes the requests that name no queue of their own.
constexpr const char* scheduler_resource = "/";

// The scheduler, and how long it may keep quiet.
struct scheduler {
    // Borrowed, like stall and calls below: the struct lives only as long as the find_queue call
    // whose arguments they are.
    http_t* http;
    std::string where;
    const stall_settings& stall;
    const cups_calls& calls;
};

// A request of operation from this user, on the queue at uri unless uri is
// empty, for the attributes wanted.
ipp_t* request_for(ipp_op_t operation, const std::string& uri,
                   const std::vector<const char*>& wanted)
{
    // The caller takes over the request; here it goes straight to ask_watched, which frees it.
    ipp_t* request = cups().ippNewRequest(operation);
    if (!uri.empty())
        cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                            uri.c_str());
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                        cups().cupsUser());
    cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                         static_cast<int>(wanted.size()), nullptr, wanted.data());
    return request;
}

// Why the scheduler gave no answer that says what was asked: it answered
// nothing, spoke no IPP, refused the request or broke the connection.
channel_failure failure_of(const scheduler& to, const watched_answer& got)
{
    // An answer that gets here is a refusal, as find_queue calls this only for a missing or
    // refusing one.
    if (got.answer) {
        std::string said = text_of(got.answer.get(), "status-message");
        return {0, said.empty() ? cups().ippErrorString(cups().ippGetStatusCode(got.answer.get()))
                                : said};
    }
    // Tested before the status and the connection's error, which after a stall say only how
    // libcups gave up.
    if (got.stalled)
        return {ETIMEDOUT, "the CUPS scheduler at " + to.where + " has answered nothing for " +
                               stall_limit_words(to.stall)};
    const std::string not_cups = to.where + " is not a CUPS scheduler: ";
    const std::string hint =
        "set CUPS_SERVER, or ServerName in client.conf, to the CUPS scheduler's HOST[:PORT]";
    http_status_t status = got.status;
    // These must be picked out before the general test below, which they would pass too: 403 is a
    // scheduler that refuses, while 404 is a server that is not CUPS.
    if (status == HTTP_STATUS_UNAUTHORIZED || status == HTTP_STATUS_FORBIDDEN ||
        status >= HTTP_STATUS_CUPS_AUTHORIZATION_CANCELED)
        return {0, "the CUPS scheduler at " + to.where +
                       " refused the request: " + cups().httpStatus(status)};
    if (status >= HTTP_STATUS_MULTIPLE_CHOICES)
        return {
            0, not_cups + "it answered " + std::to_string(status) + " " + cups().httpStatus(status),
            hint};
    // libcups keeps EINVAL for an answer that it could not read as IPP.
    if (cups().httpError(to.http) == EINVAL)
        return {0, not_cups + "its answer is not IPP", hint};
    // Only the reason is reworded; the error code from connection_lost stays.
    channel_failure lost = connection_lost(to.http);
    lost.reason = "lost the CUPS scheduler at " + to.where + ": " + lost.reason;
    return lost;
}

bool not_found(const watched_answer& got)
{
    // This is the IPP status inside an answer. An HTTP 404 brings no answer and so does not count.
    return got.answer && cups().ippGetStatusCode(got.answer.get()) == IPP_STATUS_ERROR_NOT_FOUND;
}

// The queues that the scheduler has, for the hint after an unknown queue;
// empty where it does not say.
std::string queue_list(const scheduler& to)
{
    watched_answer got =
        ask_watched(to.http, request_for(IPP_OP_CUPS_GET_PRINTERS, "", {"printer-name"}),
                    scheduler_resource, to.stall, to.calls);
    // The list only serves a hint, so a failure here is swallowed and the first failure stands.
    if (!got.answer || refuses(got.answer.get()))
        return "";
    std::string names;
    // The answer repeats printer-name for each queue, so a search by name would stop at the first;
    // the walk turns office and lab into "office, lab".
    for (ipp_attribute_t* attribute = cups().ippFirstAttribute(got.answer.get());
         attribute != nullptr; attribute = cups().ippNextAttribute(got.answer.get())) {
        const char* name = cups().ippGetName(attribute);
        const char* value = cups().ippGetString(attribute, 0, nullptr);
        // The separators between the queues' groups have no name, hence the null test before
        // strcmp.
        if (name != nullptr && std::strcmp(name, "printer-name") == 0 && value != nullptr)
            names += (names.empty() ? "" : ", ") + std::string(value);
    }
    // The scheduler did answer, so an empty list means that it has no queues, unlike the empty
    // string returned above.
    if (names.empty())
        return "there is no CUPS queue at " + to.where + "; lpadmin adds one";
    return "the CUPS queues at " + to.where + " are: " + names;
}

// The address by which the scheduler knows the queue named name.
std::string queue_uri(const std::string& name)
{
    char uri[1024];
    // Escapes what a URI cannot hold, so a queue "a b" becomes /printers/a%20b. The plain form
    // below serves only when assembly fails, for instance when the result outgrows the buffer.
    if (cups().httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                               cups().ippPort(),
                               ("/printers/" + name).c_str()) < HTTP_URI_STATUS_OK)
        return "ipp://localhost/printers/" + name;
    return uri;
}

}  // namespace

found_queue find_queue(http_t* http, const std::string& where, const std::string& queue,
                       bool wants_paper, const stall_settings& stall, const cups_calls& calls)
{
    scheduler to{http, where, stall, calls};
    std::vector<const char*> wanted = {"printer-name", "printer-uri-supported"};
    if (wants_paper)
        wanted.push_back("media-default");
    found_queue found;
    local_default set = queue.empty() ? local_default_queue() : local_default{queue, "", {}};
    found.notes = set.passed_over;
    // libcups would fail such a request for reasons of its own (a URI too
    // long for its buffers), which name no queue.
    if (set.queue.size() > longest_queue_name) {
        found.failure = {0, "the CUPS queue name " +
                                (set.source.empty() ? "" : "that " + set.source + " sets ") +
                                "is too long (" + std::to_string(set.queue.size()) +
                                " bytes; at most " + std::to_string(longest_queue_name) + ")"};
        return found;
    }
    std::string uri = set.queue.empty() ? "" : queue_uri(set.queue);
    watched_answer got = ask_watched(
        http,
        request_for(set.queue.empty() ? IPP_OP_CUPS_GET_DEFAULT : IPP_OP_GET_PRINTER_ATTRIBUTES,
                    uri, wanted),
        scheduler_resource, stall, calls);
    if (!got.answer || refuses(got.answer.get())) {
        found.failure = failure_of(to, got);
        if (not_found(got)) {
            found.failure.reason = !queue.empty() ? "no such CUPS queue"
                                   : set.queue.empty()
                                       ? "No default destination"
                                       : "no such CUPS queue as " + set.queue +
                                             ", the default that " + set.source + " sets";
            found.failure.hint = queue_list(to);
        }
        return found;
    }
    found.queue = text_of(got.answer.get(), "printer-name");
    if (found.queue.empty())
        found.queue = set.queue;
    found.uri = first_text_of(got.answer.get(), "printer-uri-supported");
    if (found.uri.empty())
        found.uri = queue_uri(found.queue);
    if (wants_paper)
        found.paper = first_text_of(got.answer.get(), "media-default");
    return found;
}

}  // namespace quillset
