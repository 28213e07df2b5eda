#include "postscript/printer_glyphs.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace quillset {

namespace {

// A character of Courier's own set by its code in StandardEncoding, the
// encoding Courier is built with: the characters of that set that Latin-1
// and Windows-1252 lack, and those the latin1 font already shows (never
// asked for here, as the 8-bit fonts come first), so that the table is the
// whole of what the printer's Courier gives.
struct courier_char {
    char32_t code_point;
    unsigned char code;
};

constexpr courier_char courier_chars[] = {
    {0x0131, 0365},  // ı dotlessi
    {0x0141, 0350},  // Ł Lslash
    {0x0142, 0370},  // ł lslash
    {0x0152, 0352},  // Œ OE
    {0x0153, 0372},  // œ oe
    {0x0192, 0246},  // ƒ florin
    {0x02C6, 0303},  // ˆ circumflex
    {0x02C7, 0317},  // ˇ caron
    {0x02C9, 0305},  // ˉ macron
    {0x02CA, 0302},  // ˊ acute
    {0x02CB, 0301},  // ˋ grave
    {0x02D8, 0306},  // ˘ breve
    {0x02D9, 0307},  // ˙ dotaccent
    {0x02DA, 0312},  // ˚ ring
    {0x02DB, 0316},  // ˛ ogonek
    {0x02DC, 0304},  // ˜ tilde
    {0x02DD, 0315},  // ˝ hungarumlaut
    {0x2013, 0261},  // – endash
    {0x2014, 0320},  // — emdash
    {0x2018, 0140},  // ‘ quoteleft
    {0x2019, 0047},  // ’ quoteright
    {0x201A, 0270},  // ‚ quotesinglbase
    {0x201C, 0252},  // “ quotedblleft
    {0x201D, 0272},  // ” quotedblright
    {0x201E, 0271},  // „ quotedblbase
    {0x2020, 0262},  // † dagger
    {0x2021, 0263},  // ‡ daggerdbl
    {0x2022, 0267},  // • bullet
    {0x2026, 0274},  // … ellipsis
    {0x2030, 0275},  // ‰ perthousand
    {0x2039, 0254},  // ‹ guilsinglleft
    {0x203A, 0255},  // › guilsinglright
    {0x2044, 0244},  // ⁄ fraction
    {0xFB01, 0256},  // ﬁ fi
    {0xFB02, 0257},  // ﬂ fl
};

// Symbol's characters by their code in its own encoding, all but the ASCII
// it shares with Courier, the glyphs that Unicode has only in its private
// area (the serif and sans registered signs, the arrow and radical
// extenders) and the euro, which the older Symbol fonts of level 1 printers
// lack.
struct symbol_char {
    char32_t code_point;
    unsigned char code;
};

constexpr symbol_char symbol_chars[] = {
    {0x0391, 'A'},  {0x0392, 'B'},  {0x03A7, 'C'},  {0x0394, 'D'},  {0x2206, 'D'},  {0x0395, 'E'},
    {0x03A6, 'F'},  {0x0393, 'G'},  {0x0397, 'H'},  {0x0399, 'I'},  {0x03D1, 'J'},  {0x039A, 'K'},
    {0x039B, 'L'},  {0x039C, 'M'},  {0x039D, 'N'},  {0x039F, 'O'},  {0x03A0, 'P'},  {0x0398, 'Q'},
    {0x03A1, 'R'},  {0x03A3, 'S'},  {0x03A4, 'T'},  {0x03A5, 'U'},  {0x03C2, 'V'},  {0x03A9, 'W'},
    {0x2126, 'W'},  {0x039E, 'X'},  {0x03A8, 'Y'},  {0x0396, 'Z'},  {0x03B1, 'a'},  {0x03B2, 'b'},
    {0x03C7, 'c'},  {0x03B4, 'd'},  {0x03B5, 'e'},  {0x03C6, 'f'},  {0x03B3, 'g'},  {0x03B7, 'h'},
    {0x03B9, 'i'},  {0x03D5, 'j'},  {0x03BA, 'k'},  {0x03BB, 'l'},  {0x03BC, 'm'},  {0x00B5, 'm'},
    {0x03BD, 'n'},  {0x03BF, 'o'},  {0x03C0, 'p'},  {0x03B8, 'q'},  {0x03C1, 'r'},  {0x03C3, 's'},
    {0x03C4, 't'},  {0x03C5, 'u'},  {0x03D6, 'v'},  {0x03C9, 'w'},  {0x03BE, 'x'},  {0x03C8, 'y'},
    {0x03B6, 'z'},  {0x03D2, 0241}, {0x2200, 0042}, {0x2203, 0044}, {0x220B, 0047}, {0x2217, 0052},
    {0x2212, 0055}, {0x2245, 0100}, {0x2234, 0134}, {0x22A5, 0136}, {0x223C, 0176}, {0x2032, 0242},
    {0x2264, 0243}, {0x2215, 0244}, {0x221E, 0245}, {0x2663, 0247}, {0x2666, 0250}, {0x2665, 0251},
    {0x2660, 0252}, {0x2194, 0253}, {0x2190, 0254}, {0x2191, 0255}, {0x2192, 0256}, {0x2193, 0257},
    {0x2033, 0262}, {0x2265, 0263}, {0x221D, 0265}, {0x2202, 0266}, {0x2260, 0271}, {0x2261, 0272},
    {0x2248, 0273}, {0x21B5, 0277}, {0x2135, 0300}, {0x2111, 0301}, {0x211C, 0302}, {0x2118, 0303},
    {0x2297, 0304}, {0x2295, 0305}, {0x2205, 0306}, {0x2229, 0307}, {0x222A, 0310}, {0x2283, 0311},
    {0x2287, 0312}, {0x2284, 0313}, {0x2282, 0314}, {0x2286, 0315}, {0x2208, 0316}, {0x2209, 0317},
    {0x2220, 0320}, {0x2207, 0321}, {0x220F, 0325}, {0x221A, 0326}, {0x22C5, 0327}, {0x2227, 0331},
    {0x2228, 0332}, {0x21D4, 0333}, {0x21D0, 0334}, {0x21D1, 0335}, {0x21D2, 0336}, {0x21D3, 0337},
    {0x25CA, 0340}, {0x27E8, 0341}, {0x2211, 0345}, {0x239B, 0346}, {0x239C, 0347}, {0x239D, 0350},
    {0x23A1, 0351}, {0x23A2, 0352}, {0x23A3, 0353}, {0x23A7, 0354}, {0x23A8, 0355}, {0x23A9, 0356},
    {0x23AA, 0357}, {0x27E9, 0361}, {0x222B, 0362}, {0x2320, 0363}, {0x23AE, 0364}, {0x2321, 0365},
    {0x239E, 0366}, {0x239F, 0367}, {0x23A0, 0370}, {0x23A4, 0371}, {0x23A5, 0372}, {0x23A6, 0373},
    {0x23AB, 0374}, {0x23AC, 0375}, {0x23AD, 0376},
};

// The pieces of tall brackets and integrals, which Symbol draws from 1000
// units up: dropped as the cp437 font drops its ⌠ and ⌡, so that they fill
// the cell and join from line to line.
bool is_piece(unsigned char code)
{
    return (code >= 0346 && code <= 0357) || (code >= 0363 && code <= 0376);
}
constexpr int piece_drop = 170;

// Courier's accents in StandardEncoding, and the marks that stand for one,
// shown small: the comma under Latvian letters (turned, over ģ) and the
// apostrophe that is the caron of ď ľ ť.
constexpr unsigned char acute = 0302, circumflex = 0303, tilde = 0304, macron = 0305, breve = 0306,
                        dotaccent = 0307, dieresis = 0310, ring = 0312, cedilla = 0313,
                        hungarumlaut = 0315, ogonek = 0316, caron = 0317, apostrophe = 0047,
                        comma = 0054, turned_comma = 0140;
constexpr unsigned char dotless_i = 0365;

// Where a composed letter's base comes from: Courier; Symbol, fitted to the
// cell; or Symbol narrowed into the cell's right three quarters, leaving
// the left for a Greek capital's tonos.
enum class base_font : unsigned char { courier, symbol, symbol_right };

// A letter drawn as a base and an accent shown over it at (dx, dy) from the
// glyph's origin, in thousandths of the em; a small accent is shown at 65% (the
// comma and apostrophe marks, as Courier's own accented letters draw them).
//
// A table rather than the characters' decompositions: the block is fixed,
// and what a decomposition leaves out is exactly what makes the letter
// right: Courier's accents sit for the lower case, and go 147 units up
// over a capital or an ascender; an accent over i takes the dotless i; ď ľ
// ť take an apostrophe, Ķ ļ ņ ŗ a comma and ģ a turned comma rather than
// the caron and cedilla they decompose to; ogoneks go to the letter's
// right foot. The places are those of Courier's own accented letters (as
// Nimbus Mono PS draws them, 0 where the accent stands as it is).
// In the order the table reads best, not the one that packs it tightest.
struct composed_letter {  // NOLINT(clang-analyzer-optin.performance.Padding)
    char32_t code_point;
    base_font font;
    unsigned char base;
    unsigned char accent;
    short dx, dy;
    bool small = false;
};

constexpr short up = 147;       // an accent over a capital or an ascender
constexpr short under = -141;   // a small comma below the baseline
constexpr short greek_up = 80;  // over Symbol's lower case, taller than Courier's

constexpr base_font c = base_font::courier;
constexpr base_font s = base_font::symbol;
constexpr base_font sr = base_font::symbol_right;

constexpr composed_letter composed_letters[] = {
    {0x0100, c, 'A', macron, 0, up},
    {0x0101, c, 'a', macron, 0, 0},
    {0x0102, c, 'A', breve, 0, up},
    {0x0103, c, 'a', breve, 0, 0},
    {0x0104, c, 'A', ogonek, 167, 0},
    {0x0105, c, 'a', ogonek, 124, 0},
    {0x0106, c, 'C', acute, 0, up},
    {0x0107, c, 'c', acute, 0, 0},
    {0x0108, c, 'C', circumflex, 0, up},
    {0x0109, c, 'c', circumflex, 0, 0},
    {0x010A, c, 'C', dotaccent, 0, up},
    {0x010B, c, 'c', dotaccent, 30, 0},
    {0x010C, c, 'C', caron, 0, up},
    {0x010D, c, 'c', caron, 30, 0},
    {0x010E, c, 'D', caron, 0, up},
    {0x010F, c, 'd', apostrophe, 429, 230, true},
    {0x0112, c, 'E', macron, 0, up},
    {0x0113, c, 'e', macron, 0, 0},
    {0x0114, c, 'E', breve, 0, up},
    {0x0115, c, 'e', breve, 0, 0},
    {0x0116, c, 'E', dotaccent, 0, up},
    {0x0117, c, 'e', dotaccent, 0, 0},
    {0x0118, c, 'E', ogonek, 116, 0},
    {0x0119, c, 'e', ogonek, 88, 0},
    {0x011A, c, 'E', caron, 0, up},
    {0x011B, c, 'e', caron, 0, 0},
    {0x011C, c, 'G', circumflex, 0, up},
    {0x011D, c, 'g', circumflex, 0, 0},
    {0x011E, c, 'G', breve, 30, up},
    {0x011F, c, 'g', breve, 0, 0},
    {0x0120, c, 'G', dotaccent, 0, up},
    {0x0121, c, 'g', dotaccent, 0, 0},
    {0x0122, c, 'G', comma, 144, under, true},
    {0x0123, c, 'g', turned_comma, 69, 259, true},
    {0x0124, c, 'H', circumflex, 0, up},
    {0x0125, c, 'h', circumflex, 0, up},
    {0x0128, c, 'I', tilde, 0, up},
    {0x0129, c, dotless_i, tilde, -47, 0},
    {0x012A, c, 'I', macron, 0, up},
    {0x012B, c, dotless_i, macron, 0, 0},
    {0x012C, c, 'I', breve, 0, up},
    {0x012D, c, dotless_i, breve, 0, 0},
    {0x012E, c, 'I', ogonek, 68, 0},
    {0x012F, c, 'i', ogonek, 88, 0},
    {0x0130, c, 'I', dotaccent, 0, up},
    {0x0134, c, 'J', circumflex, 0, up},
    {0x0136, c, 'K', comma, 144, under, true},
    {0x0137, c, 'k', comma, 104, under, true},
    {0x0139, c, 'L', acute, -80, up},
    {0x013A, c, 'l', acute, 0, up},
    {0x013B, c, 'L', comma, 115, under, true},
    {0x013C, c, 'l', comma, 105, under, true},
    {0x013D, c, 'L', apostrophe, 287, 181, true},
    {0x013E, c, 'l', apostrophe, 287, 230, true},
    {0x0143, c, 'N', acute, 0, up},
    {0x0144, c, 'n', acute, 0, 0},
    {0x0145, c, 'N', comma, 124, under, true},
    {0x0146, c, 'n', comma, 105, under, true},
    {0x0147, c, 'N', caron, 0, up},
    {0x0148, c, 'n', caron, 0, 0},
    {0x014C, c, 'O', macron, 0, up},
    {0x014D, c, 'o', macron, 0, 0},
    {0x014E, c, 'O', breve, 0, up},
    {0x014F, c, 'o', breve, 0, 0},
    {0x0150, c, 'O', hungarumlaut, 40, up},
    {0x0151, c, 'o', hungarumlaut, 0, 0},
    {0x0154, c, 'R', acute, 0, up},
    {0x0155, c, 'r', acute, 0, 0},
    {0x0156, c, 'R', comma, 144, under, true},
    {0x0157, c, 'r', comma, 64, under, true},
    {0x0158, c, 'R', caron, 0, up},
    {0x0159, c, 'r', caron, 0, 0},
    {0x015A, c, 'S', acute, 0, up},
    {0x015B, c, 's', acute, 0, 0},
    {0x015C, c, 'S', circumflex, 0, up},
    {0x015D, c, 's', circumflex, 0, 0},
    {0x015E, c, 'S', cedilla, 0, 0},
    {0x015F, c, 's', cedilla, 0, 0},
    {0x0162, c, 'T', cedilla, 0, 0},
    {0x0163, c, 't', cedilla, 0, 0},
    {0x0164, c, 'T', caron, 0, up},
    {0x0165, c, 't', apostrophe, 287, 230, true},
    {0x0168, c, 'U', tilde, 14, up},
    {0x0169, c, 'u', tilde, -7, 0},
    {0x016A, c, 'U', macron, 0, up},
    {0x016B, c, 'u', macron, 0, 0},
    {0x016C, c, 'U', breve, 0, up},
    {0x016D, c, 'u', breve, 0, 0},
    {0x016E, c, 'U', ring, 0, up},
    {0x016F, c, 'u', ring, 0, 0},
    {0x0170, c, 'U', hungarumlaut, 40, up},
    {0x0171, c, 'u', hungarumlaut, 20, 0},
    {0x0172, c, 'U', ogonek, 100, 0},
    {0x0173, c, 'u', ogonek, 124, 0},
    {0x0174, c, 'W', circumflex, 0, up},
    {0x0175, c, 'w', circumflex, 0, 0},
    {0x0176, c, 'Y', circumflex, 0, up},
    {0x0177, c, 'y', circumflex, 0, 0},
    {0x0179, c, 'Z', acute, 0, up},
    {0x017A, c, 'z', acute, 0, 0},
    {0x017B, c, 'Z', dotaccent, 0, up},
    {0x017C, c, 'z', dotaccent, 0, 0},
    // Greek with tonos and dialytika, on Symbol's letters: a capital's
    // tonos stands at its top left, as Greek sets it.
    {0x0386, sr, 'A', acute, -300, 36},
    {0x0388, sr, 'E', acute, -300, 36},
    {0x0389, sr, 'H', acute, -300, 36},
    {0x038A, sr, 'I', acute, -300, 36},
    {0x038C, sr, 'O', acute, -300, 36},
    {0x038E, sr, 'U', acute, -300, 36},
    {0x038F, sr, 'W', acute, -300, 36},
    {0x03AA, s, 'I', dieresis, 0, 210},
    {0x03AB, s, 'U', dieresis, 0, 210},
    {0x03AC, s, 'a', acute, -40, greek_up},
    {0x03AD, s, 'e', acute, -40, greek_up},
    {0x03AE, s, 'h', acute, -40, greek_up},
    {0x03AF, s, 'i', acute, -40, greek_up},
    {0x03CA, s, 'i', dieresis, 0, greek_up},
    {0x03CB, s, 'u', dieresis, 0, greek_up},
    {0x03CC, s, 'o', acute, -40, greek_up},
    {0x03CD, s, 'u', acute, -40, greek_up},
    {0x03CE, s, 'w', acute, -40, greek_up},
};

// A one-character PostScript string: letters as they are, the rest as
// octal escapes, so that the job stays printable ASCII and no parenthesis
// or backslash needs thought.
std::string string_of(unsigned char code)
{
    if ((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z'))
        return std::string("(") + static_cast<char>(code) + ")";
    char octal[8];
    std::snprintf(octal, sizeof octal, "(\\%03o)", code);
    return octal;
}

// The cell, every glyph's advance one column, with room in its box for
// accents over capitals and Symbol's tall pieces: the box the cp437 font
// gives its glyphs.
constexpr const char* glyph_start = "{600 0 -100 -300 700 1050 d\n\r";

std::string courier_at(int size)
{
    return "/Courier findfont " + std::to_string(size) + " scalefont setfont ";
}

// Courier's glyph of code shown at (x, y).
std::string courier_shown(unsigned char code, int x, int y)
{
    return std::to_string(x) + " " + std::to_string(y) + " m " + string_of(code) + " show";
}

// Symbol's glyph of code, centred in the cell where it is narrower and
// narrowed to it where it is wider, as the cp437 font fits its Symbol
// glyphs: Symbol's widths are the printer's, so the job measures them.
std::string symbol_fitted(unsigned char code)
{
    std::string text = is_piece(code) ? "0 " + std::to_string(-piece_drop) + " translate " : "";
    text += "/Symbol findfont 1000 scalefont setfont " + string_of(code) +
            "\n\rdup stringwidth pop dup 600 gt {600 exch div 1 scale}\n\r"
            "{600 exch sub 2 div 0 translate} ifelse 0 0 m show";
    return text;
}

std::string composed_procedure(const composed_letter& letter)
{
    std::string text = glyph_start;
    if (letter.font == base_font::courier) {
        text += courier_at(1000) + courier_shown(letter.base, 0, 0) + "\n\r";
    } else {
        text += "gsave";
        if (letter.font == base_font::symbol_right)
            text += " 150 0 translate .75 1 scale";
        text += "\n\r" + symbol_fitted(letter.base) + " grestore\n\r";
    }
    // The small marks are Courier's comma and quotes at 65%, as large as
    // Courier's accented letters draw them.
    if (letter.small || letter.font != base_font::courier)
        text += courier_at(letter.small ? 650 : 1000);
    return text + courier_shown(letter.accent, letter.dx, letter.dy) + "}";
}

}  // namespace

printer_glyph find_printer_glyph(char32_t code_point)
{
    if (auto found = std::ranges::find(courier_chars, code_point, &courier_char::code_point);
        found != std::end(courier_chars))
        return {printer_source::courier, "Courier",
                glyph_start + courier_at(1000) + courier_shown(found->code, 0, 0) + "}"};
    if (auto found = std::ranges::find(composed_letters, code_point, &composed_letter::code_point);
        found != std::end(composed_letters))
        return {printer_source::composed, found->font == base_font::courier ? "Courier" : "Symbol",
                composed_procedure(*found)};
    if (auto found = std::ranges::find(symbol_chars, code_point, &symbol_char::code_point);
        found != std::end(symbol_chars))
        return {printer_source::symbol, "Symbol", glyph_start + symbol_fitted(found->code) + "}"};
    return {};
}

}  // namespace quillset
