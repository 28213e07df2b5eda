/*
 * Turns a refusing or missing IPP answer into a channel_failure. An answer that refuses flags goes
 * to refusal, which also reads the printer's destination to choose a hint; connection_lost needs
 * only the connection. The answer and the connection stay the caller's to free.
 */
#include "printer/cups/answers.h"

#include <cstring>
#include <string>

#include "printer/cups/attributes.h"
#include "printer/cups/library.h"

namespace quillset {

bool refuses(ipp_t* answer)
{
    // IPP status codes rise from success through redirection to errors, so one comparison parts
    // them.
    return cups().ippGetStatusCode(answer) >= IPP_STATUS_REDIRECTION_OTHER_SITE;
}

channel_failure refusal(ipp_t* answer, const cups_printer& printer)
{
    ipp_status_t status = cups().ippGetStatusCode(answer);
    std::string said = text_of(answer, "status-message");
    // The errno stays 0, so failed() rests on the reason alone.
    channel_failure failure{0, said.empty() ? cups().ippErrorString(status) : said};
    bool format_refused = status == IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED;
    // The format may also be refused under another status, with document-format listed in the
    // unsupported group.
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
    // Advice to make a queue is of use only where none is named.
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

channel_failure connection_lost(http_t* http)
{
    // An errno wins over libcups's account, which counts only if its last status is a redirection
    // or an error.
    if (int error = cups().httpError(http); error != 0)
        return system_failure(error);
    if (cups().cupsLastError() >= IPP_STATUS_REDIRECTION_OTHER_SITE)
        return {0, last_cups_words()};
    return {0, "the connection ended before the answer came"};
}

}  // namespace quillset
