/*
 * Looks up attributes by name in an IPP message, whatever their value type, as IPP_TAG_ZERO
 * matches any. The text that goes into messages passes through words, while first_text_of leaves
 * its value untouched.
 */
#include "printer/cups/attributes.h"

#include "printer/cups/library.h"

namespace quillset {

std::string words(const char* text)
{
    std::string said = text != nullptr ? text : "";
    // Only one full stop goes: "Wait..." becomes "Wait..".
    if (said.ends_with('.'))
        said.pop_back();
    return said;
}

std::string last_cups_words() { return words(cups().cupsLastErrorString()); }

std::string text_of(ipp_t* ipp, const char* name)
{
    ipp_attribute_t* found = cups().ippFindAttribute(ipp, name, IPP_TAG_ZERO);
    std::string text;
    for (int i = 0; found != nullptr && i < cups().ippGetCount(found); ++i) {
        const char* value = cups().ippGetString(found, i, nullptr);
        // Empty values leave no stray separator: "Paused.", "" and "Out of paper." give "Paused,
        // Out of paper".
        if (value != nullptr && *value != '\0')
            text += (text.empty() ? "" : ", ") + words(value);
    }
    return text;
}

std::string first_text_of(ipp_t* ipp, const char* name)
{
    ipp_attribute_t* found = cups().ippFindAttribute(ipp, name, IPP_TAG_ZERO);
    const char* value = found != nullptr ? cups().ippGetString(found, 0, nullptr) : nullptr;
    return value != nullptr ? value : "";
}

int integer_of(ipp_t* ipp, const char* name)
{
    ipp_attribute_t* found = cups().ippFindAttribute(ipp, name, IPP_TAG_ZERO);
    // A caller cannot tell an absent attribute from a value of 0.
    return found != nullptr ? cups().ippGetInteger(found, 0) : 0;
}

ipp_t* new_request(ipp_op_t operation, const cups_printer& printer)
{
    ipp_t* request = cups().ippNewRequest(operation);
    // ippNewRequest has already added the charset and language, which IPP wants ahead of
    // printer-uri.
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                        printer.uri.c_str());
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                        cups().cupsUser());
    return request;
}

}  // namespace quillset
