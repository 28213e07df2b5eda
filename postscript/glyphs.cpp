#include "postscript/glyphs.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace quillset {

namespace {

constexpr glyph_source courier = glyph_source::courier;
constexpr glyph_source symbol = glyph_source::symbol;
constexpr glyph_source drawn = glyph_source::drawn;

// Code page 437 from 80h. Courier's glyphs are named by their code in latin1;
// Symbol's Greek and mathematical signs by their code in Symbol. ∙ (F9h) is
// shown as Courier's bullet, the larger of its two dots, so that it stays
// apart from · (FAh).
constexpr std::array<cp437_glyph, 128> cp437_glyphs = {{
    {0x00C7, courier, 0xC7}, {0x00FC, courier, 0xFC}, {0x00E9, courier, 0xE9},  // 80h Ç ü é
    {0x00E2, courier, 0xE2}, {0x00E4, courier, 0xE4}, {0x00E0, courier, 0xE0},  // â ä à
    {0x00E5, courier, 0xE5}, {0x00E7, courier, 0xE7}, {0x00EA, courier, 0xEA},  // å ç ê
    {0x00EB, courier, 0xEB}, {0x00E8, courier, 0xE8}, {0x00EF, courier, 0xEF},  // ë è ï
    {0x00EE, courier, 0xEE}, {0x00EC, courier, 0xEC}, {0x00C4, courier, 0xC4},  // î ì Ä
    {0x00C5, courier, 0xC5},                                                    // Å
    {0x00C9, courier, 0xC9}, {0x00E6, courier, 0xE6}, {0x00C6, courier, 0xC6},  // 90h É æ Æ
    {0x00F4, courier, 0xF4}, {0x00F6, courier, 0xF6}, {0x00F2, courier, 0xF2},  // ô ö ò
    {0x00FB, courier, 0xFB}, {0x00F9, courier, 0xF9}, {0x00FF, courier, 0xFF},  // û ù ÿ
    {0x00D6, courier, 0xD6}, {0x00DC, courier, 0xDC}, {0x00A2, courier, 0xA2},  // Ö Ü ¢
    {0x00A3, courier, 0xA3}, {0x00A5, courier, 0xA5}, {0x20A7, drawn, 0},       // £ ¥ ₧
    {0x0192, courier, 0x83},                                                    // ƒ
    {0x00E1, courier, 0xE1}, {0x00ED, courier, 0xED}, {0x00F3, courier, 0xF3},  // A0h á í ó
    {0x00FA, courier, 0xFA}, {0x00F1, courier, 0xF1}, {0x00D1, courier, 0xD1},  // ú ñ Ñ
    {0x00AA, courier, 0xAA}, {0x00BA, courier, 0xBA}, {0x00BF, courier, 0xBF},  // ª º ¿
    {0x2310, drawn, 0},      {0x00AC, courier, 0xAC}, {0x00BD, courier, 0xBD},  // ⌐ ¬ ½
    {0x00BC, courier, 0xBC}, {0x00A1, courier, 0xA1}, {0x00AB, courier, 0xAB},  // ¼ ¡ «
    {0x00BB, courier, 0xBB},                                                    // »
    {0x2591, drawn, 0},      {0x2592, drawn, 0},      {0x2593, drawn, 0},       // B0h ░ ▒ ▓
    {0x2502, drawn, 0},      {0x2524, drawn, 0},      {0x2561, drawn, 0},       // │ ┤ ╡
    {0x2562, drawn, 0},      {0x2556, drawn, 0},      {0x2555, drawn, 0},       // ╢ ╖ ╕
    {0x2563, drawn, 0},      {0x2551, drawn, 0},      {0x2557, drawn, 0},       // ╣ ║ ╗
    {0x255D, drawn, 0},      {0x255C, drawn, 0},      {0x255B, drawn, 0},       // ╝ ╜ ╛
    {0x2510, drawn, 0},                                                         // ┐
    {0x2514, drawn, 0},      {0x2534, drawn, 0},      {0x252C, drawn, 0},       // C0h └ ┴ ┬
    {0x251C, drawn, 0},      {0x2500, drawn, 0},      {0x253C, drawn, 0},       // ├ ─ ┼
    {0x255E, drawn, 0},      {0x255F, drawn, 0},      {0x255A, drawn, 0},       // ╞ ╟ ╚
    {0x2554, drawn, 0},      {0x2569, drawn, 0},      {0x2566, drawn, 0},       // ╔ ╩ ╦
    {0x2560, drawn, 0},      {0x2550, drawn, 0},      {0x256C, drawn, 0},       // ╠ ═ ╬
    {0x2567, drawn, 0},                                                         // ╧
    {0x2568, drawn, 0},      {0x2564, drawn, 0},      {0x2565, drawn, 0},       // D0h ╨ ╤ ╥
    {0x2559, drawn, 0},      {0x2558, drawn, 0},      {0x2552, drawn, 0},       // ╙ ╘ ╒
    {0x2553, drawn, 0},      {0x256B, drawn, 0},      {0x256A, drawn, 0},       // ╓ ╫ ╪
    {0x2518, drawn, 0},      {0x250C, drawn, 0},      {0x2588, drawn, 0},       // ┘ ┌ █
    {0x2584, drawn, 0},      {0x258C, drawn, 0},      {0x2590, drawn, 0},       // ▄ ▌ ▐
    {0x2580, drawn, 0},                                                         // ▀
    {0x03B1, symbol, 0x61},  {0x00DF, courier, 0xDF}, {0x0393, symbol, 0x47},   // E0h α ß Γ
    {0x03C0, symbol, 0x70},  {0x03A3, symbol, 0x53},  {0x03C3, symbol, 0x73},   // π Σ σ
    {0x00B5, courier, 0xB5}, {0x03C4, symbol, 0x74},  {0x03A6, symbol, 0x46},   // µ τ Φ
    {0x0398, symbol, 0x51},  {0x03A9, symbol, 0x57},  {0x03B4, symbol, 0x64},   // Θ Ω δ
    {0x221E, symbol, 0xA5},  {0x03C6, symbol, 0x66},  {0x03B5, symbol, 0x65},   // ∞ φ ε
    {0x2229, symbol, 0xC7},                                                     // ∩
    {0x2261, symbol, 0xBA},  {0x00B1, courier, 0xB1}, {0x2265, symbol, 0xB3},   // F0h ≡ ± ≥
    {0x2264, symbol, 0xA3},  {0x2320, symbol, 0xF3},  {0x2321, symbol, 0xF5},   // ≤ ⌠ ⌡
    {0x00F7, courier, 0xF7}, {0x2248, symbol, 0xBB},  {0x00B0, courier, 0xB0},  // ÷ ≈ °
    {0x2219, courier, 0x95}, {0x00B7, courier, 0xB7}, {0x221A, symbol, 0xD6},   // ∙ · √
    {0x207F, drawn, 0},      {0x00B2, courier, 0xB2}, {0x25A0, drawn, 0},       // ⁿ ² ■
    {0x00A0, courier, 0xA0},                                                    // no-break space
}};

// Code page 437's signs at the control codes 00h-1Fh, then 7Fh; 0 where
// the code is left to the text. ♥ ♦ ♣ ♠ and the arrows are Symbol's, the
// bullet, ¶ and § Courier's.
constexpr std::array<cp437_glyph, 33> control_glyphs = {{
    {0, drawn, 0},          {0x263A, drawn, 0},      {0x263B, drawn, 0},       // 00h ☺ ☻
    {0x2665, symbol, 0xA9}, {0x2666, symbol, 0xA8},  {0x2663, symbol, 0xA7},   // ♥ ♦ ♣
    {0x2660, symbol, 0xAA}, {0x2022, courier, 0x95}, {0x25D8, drawn, 0},       // ♠ • ◘
    {0, drawn, 0},          {0, drawn, 0},           {0x2642, drawn, 0},       // tab, LF, ♂
    {0, drawn, 0},          {0, drawn, 0},           {0x266B, drawn, 0},       // FF, CR, ♫
    {0x263C, drawn, 0},                                                        // ☼
    {0x25BA, drawn, 0},     {0x25C4, drawn, 0},      {0x2195, drawn, 0},       // 10h ► ◄ ↕
    {0x203C, drawn, 0},     {0x00B6, courier, 0xB6}, {0x00A7, courier, 0xA7},  // ‼ ¶ §
    {0x25AC, drawn, 0},     {0x21A8, drawn, 0},      {0x2191, symbol, 0xAD},   // ▬ ↨ ↑
    {0x2193, symbol, 0xAF}, {0, drawn, 0},           {0x2190, symbol, 0xAC},   // ↓ Ctrl-Z ←
    {0x221F, drawn, 0},     {0x2194, symbol, 0xAB},  {0x25B2, drawn, 0},       // ∟ ↔ ▲
    {0x25BC, drawn, 0},                                                        // ▼
    {0x2302, drawn, 0},                                                        // 7Fh ⌂
}};

// Whether a sign at a control code is the one a user finds it under:
// those from Courier are latin1's.
constexpr bool found_at_control(const cp437_glyph& glyph)
{
    return glyph.code_point != 0 && glyph.source != courier;
}

// Windows-1252 at 80h-9Fh where Courier has the glyph (the euro sign is left
// out: older printers lack it), then ISO Latin-1. The no-break space and the
// soft hyphen show as the space and the hyphen.
constexpr std::array<latin1_glyph, 128> latin1_glyphs = {{
    {0, "space"},
    {0, "space"},
    {0x201A, "quotesinglbase"},
    {0x0192, "florin"},
    {0x201E, "quotedblbase"},
    {0x2026, "ellipsis"},
    {0x2020, "dagger"},
    {0x2021, "daggerdbl"},
    {0x02C6, "circumflex"},
    {0x2030, "perthousand"},
    {0x0160, "Scaron"},
    {0x2039, "guilsinglleft"},
    {0x0152, "OE"},
    {0, "space"},
    {0x017D, "Zcaron"},
    {0, "space"},
    {0, "space"},  // 90h
    {0x2018, "quoteleft"},
    {0x2019, "quoteright"},
    {0x201C, "quotedblleft"},
    {0x201D, "quotedblright"},
    {0x2022, "bullet"},
    {0x2013, "endash"},
    {0x2014, "emdash"},
    {0x02DC, "tilde"},
    {0x2122, "trademark"},
    {0x0161, "scaron"},
    {0x203A, "guilsinglright"},
    {0x0153, "oe"},
    {0, "space"},
    {0x017E, "zcaron"},
    {0x0178, "Ydieresis"},
    {0x00A0, "space"},  // A0h
    {0x00A1, "exclamdown"},
    {0x00A2, "cent"},
    {0x00A3, "sterling"},
    {0x00A4, "currency"},
    {0x00A5, "yen"},
    {0x00A6, "brokenbar"},
    {0x00A7, "section"},
    {0x00A8, "dieresis"},
    {0x00A9, "copyright"},
    {0x00AA, "ordfeminine"},
    {0x00AB, "guillemotleft"},
    {0x00AC, "logicalnot"},
    {0x00AD, "hyphen"},
    {0x00AE, "registered"},
    {0x00AF, "macron"},
    {0x00B0, "degree"},  // B0h
    {0x00B1, "plusminus"},
    {0x00B2, "twosuperior"},
    {0x00B3, "threesuperior"},
    {0x00B4, "acute"},
    {0x00B5, "mu"},
    {0x00B6, "paragraph"},
    {0x00B7, "periodcentered"},
    {0x00B8, "cedilla"},
    {0x00B9, "onesuperior"},
    {0x00BA, "ordmasculine"},
    {0x00BB, "guillemotright"},
    {0x00BC, "onequarter"},
    {0x00BD, "onehalf"},
    {0x00BE, "threequarters"},
    {0x00BF, "questiondown"},
    {0x00C0, "Agrave"},  // C0h
    {0x00C1, "Aacute"},
    {0x00C2, "Acircumflex"},
    {0x00C3, "Atilde"},
    {0x00C4, "Adieresis"},
    {0x00C5, "Aring"},
    {0x00C6, "AE"},
    {0x00C7, "Ccedilla"},
    {0x00C8, "Egrave"},
    {0x00C9, "Eacute"},
    {0x00CA, "Ecircumflex"},
    {0x00CB, "Edieresis"},
    {0x00CC, "Igrave"},
    {0x00CD, "Iacute"},
    {0x00CE, "Icircumflex"},
    {0x00CF, "Idieresis"},
    {0x00D0, "Eth"},  // D0h
    {0x00D1, "Ntilde"},
    {0x00D2, "Ograve"},
    {0x00D3, "Oacute"},
    {0x00D4, "Ocircumflex"},
    {0x00D5, "Otilde"},
    {0x00D6, "Odieresis"},
    {0x00D7, "multiply"},
    {0x00D8, "Oslash"},
    {0x00D9, "Ugrave"},
    {0x00DA, "Uacute"},
    {0x00DB, "Ucircumflex"},
    {0x00DC, "Udieresis"},
    {0x00DD, "Yacute"},
    {0x00DE, "Thorn"},
    {0x00DF, "germandbls"},
    {0x00E0, "agrave"},  // E0h
    {0x00E1, "aacute"},
    {0x00E2, "acircumflex"},
    {0x00E3, "atilde"},
    {0x00E4, "adieresis"},
    {0x00E5, "aring"},
    {0x00E6, "ae"},
    {0x00E7, "ccedilla"},
    {0x00E8, "egrave"},
    {0x00E9, "eacute"},
    {0x00EA, "ecircumflex"},
    {0x00EB, "edieresis"},
    {0x00EC, "igrave"},
    {0x00ED, "iacute"},
    {0x00EE, "icircumflex"},
    {0x00EF, "idieresis"},
    {0x00F0, "eth"},  // F0h
    {0x00F1, "ntilde"},
    {0x00F2, "ograve"},
    {0x00F3, "oacute"},
    {0x00F4, "ocircumflex"},
    {0x00F5, "otilde"},
    {0x00F6, "odieresis"},
    {0x00F7, "divide"},
    {0x00F8, "oslash"},
    {0x00F9, "ugrave"},
    {0x00FA, "uacute"},
    {0x00FB, "ucircumflex"},
    {0x00FC, "udieresis"},
    {0x00FD, "yacute"},
    {0x00FE, "thorn"},
    {0x00FF, "ydieresis"},
}};

// Every character the two fonts show, by code point, each once: where both
// have it, cp437's code. Sorted for a binary search.
struct shown_character {
    char32_t code_point;
    font_code where;
};

// Whether latin1's glyph is the one a user finds it under: cp437's comes first.
constexpr bool found_in_latin1(const latin1_glyph& glyph)
{
    return glyph.code_point != 0 && std::ranges::none_of(cp437_glyphs, [&](const cp437_glyph& g) {
               return g.code_point == glyph.code_point;
           });
}

constexpr std::size_t shown_count =
    256 + static_cast<std::size_t>(std::ranges::count_if(latin1_glyphs, found_in_latin1)) +
    static_cast<std::size_t>(std::ranges::count_if(control_glyphs, found_at_control));

constexpr std::array<shown_character, shown_count> shown_characters = [] {
    std::array<shown_character, shown_count> shown{};
    std::size_t n = 0;
    for (std::size_t c = 0; c < 0x80; ++c)
        shown[n++] = {static_cast<char32_t>(c), {shown_font::cp437, static_cast<unsigned char>(c)}};
    for (std::size_t c = 0; c < 0x80; ++c)
        shown[n++] = {cp437_glyphs[c].code_point,
                      {shown_font::cp437, static_cast<unsigned char>(0x80 + c)}};
    for (std::size_t c = 0; c < 0x80; ++c)
        if (found_in_latin1(latin1_glyphs[c]))
            shown[n++] = {latin1_glyphs[c].code_point,
                          {shown_font::latin1, static_cast<unsigned char>(0x80 + c)}};
    unsigned code = 0;  // of the control glyph: 00h-1Fh, then 7Fh
    for (const cp437_glyph& glyph : control_glyphs) {
        if (found_at_control(glyph))
            shown[n++] = {
                glyph.code_point,
                {shown_font::cp437, static_cast<unsigned char>(code < 0x20 ? code : 0x7F)}};
        ++code;
    }
    std::ranges::sort(shown, {}, &shown_character::code_point);
    return shown;
}();

}  // namespace

char32_t cp437_code_point(unsigned char byte)
{
    return byte < 0x80 ? byte : cp437_glyphs[byte - 0x80].code_point;
}

std::optional<font_code> font_code_for(char32_t code_point)
{
    const auto* found =
        std::ranges::lower_bound(shown_characters, code_point, {}, &shown_character::code_point);
    if (found == shown_characters.end() || found->code_point != code_point)
        return std::nullopt;
    return found->where;
}

std::span<const cp437_glyph, 128> cp437_upper_glyphs() { return cp437_glyphs; }

std::optional<cp437_glyph> cp437_control_glyph(unsigned char code)
{
    const std::size_t at = code < 0x20 ? code : code == 0x7F ? 0x20 : control_glyphs.size();
    if (at == control_glyphs.size() || control_glyphs[at].code_point == 0)
        return std::nullopt;
    return control_glyphs[at];
}

std::span<const latin1_glyph, 128> latin1_upper_glyphs() { return latin1_glyphs; }

}  // namespace quillset
