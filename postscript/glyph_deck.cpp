#include "postscript/glyph_deck.h"

#include <string>

namespace quillset {

namespace {

// A font of the deck, defined where its first code is given. One Type 3
// font whose glyphs come as the text needs them, rather than a new font for
// each batch: a level 1 interpreter lets a job put into a dictionary it made
// at any time, and BuildChar looks the code up in that dictionary (bound to
// the font's own name in the job's dictionary, so that a glyph's definition
// is short) when the glyph is first shown; the fonts and the switches
// between them stay few. The font's dictionary binds the short names that
// the glyphs' procedures use, and BuildChar opens it for them. A code
// without a glyph, which the deck never shows, is a blank one column wide
// rather than an error that would end the job.
std::string font_definition(int font)
{
    const std::string name = deck_font_name(font);
    return "/" + name + " 256 dict def\n\r/" + name +
           " 16 dict begin /FontType 3 def /FontMatrix [.001 0 0 .001 0 0] def\n\r"
           "/FontBBox [0 -250 1200 750] def /Encoding StandardEncoding def\n\r"
           "/CharProcs " +
           name +
           " def /d /setcachedevice load def /m /moveto load def\n\r"
           "/M /rmoveto load def /l /rlineto load def /c /rcurveto load def\n\r"
           "/h /closepath load def /f /fill load def /e /eofill load def\n\r"
           "/BuildChar {exch begin CharProcs 1 index known {CharProcs exch get exec}\n\r"
           "{pop 600 0 setcharwidth} ifelse end} def\n\r"
           "currentdict end definefont pop\n\r";
}

}  // namespace

std::optional<deck_code> deck_code_of(const glyph_deck& deck, char32_t code_point)
{
    auto found = deck.codes.find(code_point);
    if (found == deck.codes.end())
        return std::nullopt;
    return found->second;
}

std::optional<deck_code> add_to_deck(glyph_deck& deck, char32_t code_point)
{
    if (deck.given >= deck.max_fonts * deck_font_size || deck.codes.contains(code_point))
        return std::nullopt;
    deck_code where = {deck.given / deck_font_size,
                       static_cast<unsigned char>(deck.given % deck_font_size)};
    ++deck.given;
    deck.codes.emplace(code_point, where);
    return where;
}

std::string deck_font_name(int font)
{
    // Built up in steps: GCC 12 at -O3 warns wrongly of overlapping copies
    // in "Q" + number.
    std::string name = "Q";
    name += std::to_string(font);
    return name;
}

std::string deck_definition(deck_code where, std::string_view procedure)
{
    std::string text = where.code == 0 ? font_definition(where.font) : std::string();
    return text + deck_font_name(where.font) + " " + std::to_string(where.code) + " " +
           std::string(procedure) + " put\n\r";
}

std::string deck_font_switch(std::int16_t point_size, int font)
{
    return ") show /" + deck_font_name(font) + " findfont " + std::to_string(point_size) +
           " scalefont setfont (";
}

}  // namespace quillset
