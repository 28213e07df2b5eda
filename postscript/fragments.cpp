#include "postscript/fragments.h"

namespace quillset {

std::string string_of(std::string_view text)
{
    std::string literal = "(";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_plain(byte))
            literal += c;
        else
            literal.append(octal_escape(byte), 4);
    }
    return literal + ")";
}

std::string font_selection(std::string_view font_name, std::int16_t point_size)
{
    // Built up in steps: GCC 12 at -O3 warns wrongly of overlapping copies
    // in "/" + name.
    std::string text = "/";
    text += font_name;
    text += " findfont ";
    text += std::to_string(point_size);
    text += " scalefont setfont";
    return text;
}

namespace {

// Adds " dup /KEY VALUE put", which puts one entry into the dictionary on
// top of the stack and leaves it there.
void add_entry(std::string& entries, std::string_view key, std::string_view value)
{
    entries += " dup /";
    entries += key;
    entries += ' ';
    entries += value;
    entries += " put";
}

}  // namespace

std::string page_device_request(const page_request& request, const paper_size& paper)
{
    if (!request.asks())
        return "";
    std::string entries;
    int count = 0;
    if (request.paper) {
        // Built up in steps, as font_selection is.
        std::string size = "[";
        size += std::to_string(paper.width);
        size += ' ';
        size += std::to_string(paper.height);
        size += ']';
        add_entry(entries, "PageSize", size);
        ++count;
    }
    if (request.copies != 0) {
        add_entry(entries, "NumCopies", std::to_string(request.copies));
        ++count;
    }
    if (request.sides != job_sides::unasked) {
        add_entry(entries, "Duplex", request.sides == job_sides::one_sided ? "false" : "true");
        ++count;
    }
    if (request.sides == job_sides::two_sided_long_edge ||
        request.sides == job_sides::two_sided_short_edge) {
        add_entry(entries, "Tumble",
                  request.sides == job_sides::two_sided_short_edge ? "true" : "false");
        ++count;
    }
    // A request the printer cannot meet is an error there, which stopped
    // keeps from ending the job; cleartomark takes whatever it left.
    std::string text = "/setpagedevice where { pop mark { ";
    text += std::to_string(count);
    text += " dict";
    text += entries;
    text += " setpagedevice } stopped cleartomark } if\n\r";
    return text;
}

}  // namespace quillset
