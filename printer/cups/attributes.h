// Reading the attributes of an answer, and starting a request, in the words
// that the user is shown.
#pragma once

#include <cups/cups.h>

#include <string>

#include "printer/cups/destination.h"

namespace quillset {

// text as the end of a sentence of the user's: libcups's and the printers'
// sentences end in a full stop, the user's line may go on after them. ""
// for null.
std::string words(const char* text);

// What libcups said of the last call that failed, as words.
std::string last_cups_words();

// The text of attribute name in ipp, its values joined by ", "; "" if absent.
std::string text_of(ipp_t* ipp, const char* name);

// The first text of attribute name in ipp, as it came; "" if absent or
// without a value.
std::string first_text_of(ipp_t* ipp, const char* name);

// The first integer of attribute name in ipp; 0 if absent.
int integer_of(ipp_t* ipp, const char* name);

// A new request of operation for printer, from this user; the caller owns it.
ipp_t* new_request(ipp_op_t operation, const cups_printer& printer);

}  // namespace quillset
