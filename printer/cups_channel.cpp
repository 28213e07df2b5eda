#include "printer/cups_channel.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "printer/cups_library.h"
#include "printer/socket_channel.h"

namespace quillset {

namespace {

struct ipp_deleter {
    void operator()(ipp_t* ipp) const { cups().ippDelete(ipp); }
};
using owned_ipp = std::unique_ptr<ipp_t, ipp_deleter>;

http_status_t send_request(http_t* http, ipp_t* request, const char* resource, std::size_t length)
{
    return cups().cupsSendRequest(http, request, resource, length);
}

http_status_t write_request_data(http_t* http, const char* data, std::size_t size)
{
    return cups().cupsWriteRequestData(http, data, size);
}

ipp_t* get_response(http_t* http, const char* resource)
{
    return cups().cupsGetResponse(http, resource);
}

ipp_t* do_request(http_t* http, ipp_t* request, const char* resource)
{
    return cups().cupsDoRequest(http, request, resource);
}

// libcups's and the printers' sentences end in a full stop; the user's
// line may go on after them.
std::string words(const char* text)
{
    std::string said = text != nullptr ? text : "";
    if (said.ends_with('.'))
        said.pop_back();
    return said;
}

std::string last_cups_words() { return words(cups().cupsLastErrorString()); }

// The text of attribute name in ipp, its values joined by ", "; "" if absent.
std::string text_of(ipp_t* ipp, const char* name)
{
    ipp_attribute_t* found = cups().ippFindAttribute(ipp, name, IPP_TAG_ZERO);
    std::string text;
    for (int i = 0; found != nullptr && i < cups().ippGetCount(found); ++i) {
        const char* value = cups().ippGetString(found, i, nullptr);
        if (value != nullptr && *value != '\0')
            text += (text.empty() ? "" : ", ") + words(value);
    }
    return text;
}

int integer_of(ipp_t* ipp, const char* name)
{
    ipp_attribute_t* found = cups().ippFindAttribute(ipp, name, IPP_TAG_ZERO);
    return found != nullptr ? cups().ippGetInteger(found, 0) : 0;
}

// How often libcups asks whether to go on waiting for a printer that is
// quiet, in seconds.
constexpr double quiet_slice_s = 0.25;

// A connection that is not made within its time gives up.
int give_up(http_t*, void*) { return 0; }

std::string with_port(const std::string& host, int port)
{
    std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return shown + ":" + std::to_string(port);
}

// Why a connection to host (or the local socket at that path) failed.
// libcups says "Host is down" for any refused or failed connection, so a
// connection of the program's own names the cause, in the socket port's
// words.
channel_failure connection_failure(const std::string& host, int port, int error,
                                   const system_calls& sys)
{
    if (cups().cupsLastError() == IPP_STATUS_ERROR_CUPS_PKI)
        return {0, "TLS handshake failed: " + last_cups_words()};
    if (error == ETIMEDOUT)
        return system_failure(error);
    if (!host.starts_with('/')) {
        opened_channel probe = open_socket_channel(with_port(host, port), {}, sys);
        return probe.channel ? channel_failure{0, last_cups_words()} : probe.failure;
    }
    sockaddr_un address{};
    address.sun_family = AF_LOCAL;
    host.copy(address.sun_path, sizeof address.sun_path - 1);
    owned_fd probe(::socket(AF_LOCAL, SOCK_STREAM | SOCK_CLOEXEC, 0), sys);
    if (probe.get() >= 0 &&
        sys.connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
        return system_failure(errno);
    return {0, last_cups_words()};
}

// Connects to host within socket_connect_timeout_ms, the TLS handshake
// included: a blocking libcups connection has no time limit of its own.
// Null on failure, with errno set.
owned_http connect_to(const std::string& host, int port, http_encryption_t encryption)
{
    owned_http http(
        cups().httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, encryption, 1, 0, nullptr));
    if (!http)
        return http;
    cups().httpSetTimeout(http.get(), socket_connect_timeout_ms / 1000.0, give_up, nullptr);
    if (cups().httpReconnect2(http.get(), socket_connect_timeout_ms, nullptr) != 0) {
        int error = errno;
        http.reset();
        errno = error;
    }
    return http;
}

// The failure of a request whose connection broke.
channel_failure connection_lost(http_t* http)
{
    if (int error = cups().httpError(http); error != 0)
        return system_failure(error);
    if (cups().cupsLastError() >= IPP_STATUS_REDIRECTION_OTHER_SITE)
        return {0, last_cups_words()};
    return {0, "the connection ended before the answer came"};
}

bool refuses(ipp_t* answer)
{
    return cups().ippGetStatusCode(answer) >= IPP_STATUS_REDIRECTION_OTHER_SITE;
}

// The failure that an answer refusing the job stands for, in the printer's
// own words or, where it gives none, the IPP status. A printer that takes
// no PostScript can still print through a CUPS queue, which converts.
channel_failure refusal(ipp_t* answer, const cups_printer& printer)
{
    ipp_status_t status = cups().ippGetStatusCode(answer);
    std::string said = text_of(answer, "status-message");
    channel_failure failure{0, said.empty() ? cups().ippErrorString(status) : said};
    bool format_refused = status == IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED;
    for (ipp_attribute_t* attribute = cups().ippFirstAttribute(answer); attribute != nullptr;
         attribute = cups().ippNextAttribute(answer))
        if (cups().ippGetGroupTag(attribute) == IPP_TAG_UNSUPPORTED_GROUP &&
            cups().ippGetName(attribute) &&
            std::strcmp(cups().ippGetName(attribute), "document-format") == 0)
            format_refused = true;
    std::string make_queue =
        "lpadmin -p NAME -E -v " + printer.uri + " -m everywhere, then print on cups:NAME";
    if (format_refused)
        failure.reason = "the printer takes no PostScript (" + failure.reason + ")";
    if (format_refused && printer.queue.empty())
        failure.hint = "a CUPS queue converts the job for it: " + make_queue;
    // The job streamed as it was made is gone; a queue keeps its copy and
    // waits for the printer.
    if (status == IPP_STATUS_ERROR_BUSY && printer.queue.empty())
        failure.hint = "print again later, or through a CUPS queue, which waits for the "
                       "printer: " +
                       make_queue;
    return failure;
}

ipp_t* new_request(ipp_op_t operation, const cups_printer& printer)
{
    ipp_t* request = cups().ippNewRequest(operation);
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                        printer.uri.c_str());
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                        cups().cupsUser());
    return request;
}

opened_channel start_job(owned_http http, cups_printer printer, const std::string& job_name,
                         const stall_settings& stall, const cups_calls& calls,
                         const system_calls& sys)
{
    opened_channel opened;
    auto channel =
        std::make_unique<cups_channel>(std::move(http), std::move(printer), stall, calls, sys);
    opened.failure = channel->start(job_name);
    if (!opened.failure.failed())
        opened.channel = std::move(channel);
    return opened;
}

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

// The queues that the scheduler at where has, for the hint after an
// unknown queue.
std::string queue_list(http_t* http, const std::string& where)
{
    cups_dest_t* dests = nullptr;
    int count = cups().cupsGetDests2(http, &dests);
    std::string names;
    for (int i = 0; i < count; ++i)
        if (dests[i].instance == nullptr)
            names += (names.empty() ? "" : ", ") + std::string(dests[i].name);
    cups().cupsFreeDests(count, dests);
    if (names.empty())
        return "there is no CUPS queue at " + where + "; lpadmin adds one";
    return "the CUPS queues at " + where + " are: " + names;
}

opened_channel open_queue(const std::string& queue, const std::string& job_name,
                          const stall_settings& stall, const cups_calls& calls,
                          const system_calls& sys)
{
    std::string server = cups().cupsServer();
    int port = cups().ippPort();
    std::string where = server.starts_with('/') ? server : with_port(server, port);
    opened_channel opened;
    owned_http http = connect_to(server, port, cups().cupsEncryption());
    if (!http) {
        opened.failure = connection_failure(server, port, errno, sys);
        opened.failure.reason =
            "cannot reach the CUPS scheduler at " + where + ": " + opened.failure.reason;
        return opened;
    }
    // Without a name libcups finds the default as lp does: LPDEST, PRINTER,
    // the user's lpoptions, the scheduler's default.
    cups_dest_t* dest =
        cups().cupsGetNamedDest(http.get(), queue.empty() ? nullptr : queue.c_str(), nullptr);
    if (dest == nullptr) {
        opened.failure = {0, last_cups_words()};
        if (cups().cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
            if (!queue.empty())
                opened.failure.reason = "no such CUPS queue";
            opened.failure.hint = queue_list(http.get(), where);
        }
        return opened;
    }
    cups_printer printer;
    printer.queue = dest->name;
    const char* uri =
        cups().cupsGetOption("printer-uri-supported", dest->num_options, dest->options);
    printer.uri = uri != nullptr ? uri : "ipp://localhost/printers/" + printer.queue;
    printer.resource = resource_of(printer.uri);
    cups().cupsFreeDests(1, dest);
    return start_job(std::move(http), std::move(printer), job_name, stall, calls, sys);
}

opened_channel open_printer(const std::string& target, const std::string& job_name,
                            const stall_settings& stall, const cups_calls& calls,
                            const system_calls& sys)
{
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    opened_channel opened;
    if (cups().httpSeparateURI(HTTP_URI_CODING_ALL, target.c_str(), scheme, sizeof scheme, user,
                               sizeof user, host, sizeof host, &port, resource,
                               sizeof resource) < HTTP_URI_STATUS_OK ||
        host[0] == '\0') {
        opened.failure = {EINVAL, "not a printer address of the form ipp://HOST[:PORT]/PATH"};
        return opened;
    }
    http_encryption_t encryption =
        std::strcmp(scheme, "ipps") == 0 ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED;
    owned_http http = connect_to(host, port, encryption);
    if (!http) {
        opened.failure = connection_failure(host, port, errno, sys);
        return opened;
    }
    return start_job(std::move(http), {target, resource, ""}, job_name, stall, calls, sys);
}

}  // namespace

void http_closer::operator()(http_t* http) const { cups().httpClose(http); }

const cups_calls& real_cups_calls()
{
    static const cups_calls calls = {send_request, write_request_data, get_response, do_request};
    return calls;
}

opened_channel open_cups_channel(const std::string& target, const std::string& job_name,
                                 const stall_settings& stall, const cups_calls& calls,
                                 const system_calls& sys)
{
    opened_channel opened;
    if (std::string why; load_cups(why) == nullptr) {
        opened.failure = {0, why};
        return opened;
    }
    constexpr std::string_view cups_scheme = "cups:";
    if (target.starts_with(cups_scheme))
        return open_queue(target.substr(cups_scheme.size()), job_name, stall, calls, sys);
    return open_printer(target, job_name, stall, calls, sys);
}

cups_channel::cups_channel(owned_http http, cups_printer printer, const stall_settings& stall,
                           const cups_calls& calls, const system_calls& sys)
    : http_(std::move(http)), printer_(std::move(printer)), calls_(&calls), sys_(&sys),
      watch_(stall)
{
    cups().httpSetTimeout(http_.get(), quiet_slice_s, on_quiet, this);
}

// Called by libcups after each quiet_slice_s in which the printer took
// nothing and said nothing: tells the user in time, and gives up at the stall limit, or
// once the state of an accepted job has been followed long enough.
int cups_channel::on_quiet(http_t* http, void* context)
{
    auto* channel = static_cast<cups_channel*>(context);
    if (channel->following_ && std::chrono::steady_clock::now() >= channel->follow_until_)
        return 0;
    // Bytes that the printer acknowledges show that it takes the job even
    // when it frees too little room for more.
    int held = 0;
    if (channel->sys_->ioctl(cups().httpGetFd(http), SIOCOUTQ, &held) == 0) {
        if (channel->held_ >= 0 && held < channel->held_)
            channel->watch_.progressed();
        channel->held_ = held;
    }
    channel->stalled_ = channel->watch_.look();
    return channel->stalled_.failed() ? 0 : 1;
}

void cups_channel::begin_wait()
{
    watch_.start();
    held_ = -1;
}

channel_failure cups_channel::lost()
{
    return stalled_.failed() ? stalled_ : connection_lost(http_.get());
}

channel_failure cups_channel::start(const std::string& job_name)
{
    owned_ipp request(new_request(IPP_OP_PRINT_JOB, printer_));
    cups().ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                        job_name.c_str());
    cups().ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format",
                        nullptr, "application/postscript");
    begin_wait();
    http_status_t status =
        calls_->send_request(http_.get(), request.get(), printer_.resource.c_str(),
                             static_cast<std::size_t>(CUPS_LENGTH_VARIABLE));
    if (status == HTTP_STATUS_CONTINUE)
        return {};
    answered_ = true;
    return cut_short(status);
}

channel_failure cups_channel::send(const unsigned char* data, std::size_t size)
{
    if (answered_)
        return {};
    begin_wait();
    http_status_t status =
        calls_->write_request_data(http_.get(), reinterpret_cast<const char*>(data), size);
    if (status == HTTP_STATUS_CONTINUE)
        return {};
    answered_ = true;
    return cut_short(status);
}

// The failure of a request that ended before the whole job was sent: the
// connection broke, or the scheduler or printer answered early.
channel_failure cups_channel::cut_short(http_status_t status)
{
    if (status == HTTP_STATUS_ERROR)
        return lost();
    owned_ipp answer(calls_->get_response(http_.get(), printer_.resource.c_str()));
    if (answer && refuses(answer.get()))
        return refusal(answer.get(), printer_);
    if (answer)
        return {0, "the printer answered before it had the whole job"};
    if (cups().httpError(http_.get()) != 0)
        return lost();
    std::string said = last_cups_words();
    return {0, said.empty() || cups().cupsLastError() == IPP_STATUS_OK ? cups().httpStatus(status)
                                                                       : said};
}

channel_failure cups_channel::finish()
{
    if (answered_ || !http_) {
        http_.reset();
        return {};
    }
    answered_ = true;
    begin_wait();
    owned_ipp answer(calls_->get_response(http_.get(), printer_.resource.c_str()));
    channel_failure failure;
    if (!answer)
        failure = lost();
    else if (refuses(answer.get()))
        failure = refusal(answer.get(), printer_);
    else
        failure = follow(integer_of(answer.get(), "job-id"));
    http_.reset();
    return failure;
}

// Asks for the job's state until it ends or cups_follow_ms have passed. The
// job was accepted, so a state that cannot be had leaves it counted as
// printed.
channel_failure cups_channel::follow(int job_id)
{
    if (job_id <= 0) {
        receipt_ = "took the job";  // a printer that gave it no number
        return {};
    }
    std::string job = printer_.queue.empty() ? std::to_string(job_id)
                                             : printer_.queue + "-" + std::to_string(job_id);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(cups_follow_ms);
    following_ = true;
    follow_until_ = deadline;
    job_state now;
    std::string stop_message;
    bool stopped = false;
    bool asked_printer = false;
    for (;;) {
        if (!state_of(job_id, now) || now.state >= IPP_JSTATE_STOPPED)
            break;
        bool waiting = now.state == IPP_JSTATE_PENDING || now.state == IPP_JSTATE_HELD;
        if (waiting && !asked_printer) {
            // A stopped queue holds the job for as long as it stays stopped.
            stopped = printer_stopped(stop_message);
            asked_printer = true;
        }
        auto left = deadline - std::chrono::steady_clock::now();
        if (stopped || left <= left.zero())
            break;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(100)));
    }
    if (now.state >= IPP_JSTATE_STOPPED && now.state <= IPP_JSTATE_ABORTED) {
        const char* verb = now.state == IPP_JSTATE_STOPPED    ? "stopped"
                           : now.state == IPP_JSTATE_CANCELED ? "canceled"
                                                              : "aborted";
        return {0, "job " + job + " was " + verb + (now.why.empty() ? "" : " (" + now.why + ")")};
    }
    receipt_ = "took the job as " + (printer_.queue.empty() ? "job " : std::string()) + job;
    if (now.state == IPP_JSTATE_PENDING || now.state == IPP_JSTATE_HELD)
        receipt_ += "; it waits in the queue";
    if (stopped)
        receipt_ += ", which is stopped" + (stop_message.empty() ? "" : " (" + stop_message + ")");
    return {};
}

// Asks for the job's state; false if there was no answer.
bool cups_channel::state_of(int job_id, job_state& now)
{
    ipp_t* request = new_request(IPP_OP_GET_JOB_ATTRIBUTES, printer_);
    cups().ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
    static const char* const wanted[] = {"job-state", "job-state-reasons", "job-state-message",
                                         "job-printer-state-message"};
    cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                         static_cast<int>(std::size(wanted)), nullptr, wanted);
    owned_ipp answer(calls_->do_request(http_.get(), request, printer_.resource.c_str()));
    if (!answer || refuses(answer.get()))
        return false;
    now.state = integer_of(answer.get(), "job-state");
    // A scheduler tells what its filter or backend said; a printer has only
    // the job's own message, or its reasons.
    now.why = text_of(answer.get(), "job-printer-state-message");
    if (now.why.empty())
        now.why = text_of(answer.get(), "job-state-message");
    ipp_attribute_t* reasons =
        cups().ippFindAttribute(answer.get(), "job-state-reasons", IPP_TAG_ZERO);
    for (int i = 0; now.why.empty() && i < cups().ippGetCount(reasons); ++i) {
        // The scheduler keeps this one on every job that ended.
        std::string reason = words(cups().ippGetString(reasons, i, nullptr));
        if (reason != "none" && reason != "processing-to-stop-point")
            now.why = reason;
    }
    return true;
}

// Whether the printer is stopped, and its message if it gives one.
bool cups_channel::printer_stopped(std::string& message)
{
    ipp_t* request = new_request(IPP_OP_GET_PRINTER_ATTRIBUTES, printer_);
    static const char* const wanted[] = {"printer-state", "printer-state-message"};
    cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                         static_cast<int>(std::size(wanted)), nullptr, wanted);
    owned_ipp answer(calls_->do_request(http_.get(), request, printer_.resource.c_str()));
    if (!answer || refuses(answer.get()))
        return false;
    message = text_of(answer.get(), "printer-state-message");
    return integer_of(answer.get(), "printer-state") == IPP_PSTATE_STOPPED;
}

}  // namespace quillset
