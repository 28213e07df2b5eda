// Lines that hold right-to-left text (Hebrew, Arabic), laid out in the
// order they are read in by the Unicode bidirectional algorithm: found in
// the bytes at hand, so that the block pass leaves them to the byte loop,
// and reordered, with the Arabic letters in their joined forms, by FriBidi
// (postscript/bidi_library.h). Numbers and Latin words inside them stay
// left to right, and a line whose first strong character is right to left
// is set flush right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "postscript/bidi_library.h"

namespace quillset {

// The longest line, in bytes of the text (CRs counted), that is reordered;
// a longer one stays in the order it is stored in, as it would be without
// FriBidi. It bounds the memory a line takes.
inline constexpr std::size_t bidi_line_limit = 4096;

// Whether a character is one that makes a line worth reordering: a letter
// or mark of the right-to-left scripts from U+0590 to U+08FF, their
// presentation forms (U+FB1D to U+FDFF, U+FE70 to U+FEFE) or one of the
// explicit marks RLM, RLE, RLO and RLI.
constexpr bool is_right_to_left_sign(char32_t code_point)
{
    return (code_point >= 0x0590 && code_point <= 0x08FF) ||
           (code_point >= 0xFB1D && code_point <= 0xFDFF) ||
           (code_point >= 0xFE70 && code_point <= 0xFEFE) || code_point == 0x200F ||
           code_point == 0x202B || code_point == 0x202E || code_point == 0x2067;
}

// Whether the bytes of text from at may begin such a character: true for
// every one that does, even with CRs inside it (which DOS text drops), and
// for a few that do not.
bool may_begin_right_to_left(std::span<const unsigned char> text, std::size_t at);

// Whether text may hold such a character anywhere.
bool may_hold_right_to_left(std::span<const unsigned char> text);

// How far the block pass may take text, as the bytes at hand show it: the
// lines it starts at line_start (after a line feed or a form feed) or
// further on, up to the first line it must leave to the byte loop (one that
// may hold a right-to-left character and is no longer than
// bidi_line_limit, or one whose end the bytes at hand do not show yet but
// may be). clear is where that line starts, 0 where it is the first, or
// the end of text where none comes; at_line_start says whether clear is at
// a line start. It looks at each byte about once, however far that is.
struct bidi_look {
    std::size_t clear = 0;
    bool at_line_start = true;
};
bidi_look look_for_bidi_lines(std::span<const unsigned char> text, bool line_start);

// A line laid out in visual order: its characters, Arabic shaped, in the
// order they are shown, piece by piece (a line that folds is folded in the
// order it is read and each piece reordered on its own), and whether its
// first strong character is right to left.
struct bidi_layout {
    std::vector<char32_t> shown;
    std::vector<std::size_t> piece_ends;    // in shown, one past each piece
    std::vector<std::int64_t> piece_units;  // the width of each piece
    bool right_to_left = false;
};

// The room the layout works in, kept from line to line.
struct bidi_work {
    std::vector<FriBidiChar> text;
    std::vector<FriBidiCharType> types;
    std::vector<FriBidiBracketType> brackets;
    std::vector<FriBidiLevel> levels;
    std::vector<FriBidiArabicProp> joining;
    bidi_layout layout;
};

// Lays out the line of characters logical (no line feed or form feed in
// it), each as wide as units_of says, folded where folds_before (postscript/columns.h)
// folds it at fold_beyond: into work.layout. False where FriBidi fails on
// it (it is then shown as it stands).
bool lay_out_bidi_line(const bidi_library& fribidi, std::span<const char32_t> logical,
                       std::int64_t (*units_of)(char32_t), std::int64_t fold_beyond,
                       bidi_work& work);

}  // namespace quillset
