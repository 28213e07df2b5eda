// fontconfig and FreeType, loaded when a job first meets a character that
// neither Courier nor Symbol has, rather than linked into the program: most
// jobs never need them, and start-up would pay for loading and relocating
// both, and the libraries they bring (libexpat, libpng, libbrotli, libz...),
// at every run. Their headers give the types alone.
#pragma once

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <string>

namespace quillset {

// Every function the program calls, each with the library it comes from.
#define QUILLSET_FONT_FUNCTIONS(X)                                                                 \
    X(fontconfig, FcCharSetHasChar)                                                                \
    X(fontconfig, FcConfigSubstitute)                                                              \
    X(fontconfig, FcDefaultSubstitute)                                                             \
    X(fontconfig, FcFontSetDestroy)                                                                \
    X(fontconfig, FcFontSort)                                                                      \
    X(fontconfig, FcInitLoadConfigAndFonts)                                                        \
    X(fontconfig, FcPatternAddBool)                                                                \
    X(fontconfig, FcPatternAddString)                                                              \
    X(fontconfig, FcPatternCreate)                                                                 \
    X(fontconfig, FcPatternDestroy)                                                                \
    X(fontconfig, FcPatternGetBool)                                                                \
    X(fontconfig, FcPatternGetCharSet)                                                             \
    X(fontconfig, FcPatternGetInteger)                                                             \
    X(fontconfig, FcPatternGetString)                                                              \
    X(freetype, FT_Done_Face)                                                                      \
    X(freetype, FT_Get_Char_Index)                                                                 \
    X(freetype, FT_Init_FreeType)                                                                  \
    X(freetype, FT_Load_Glyph)                                                                     \
    X(freetype, FT_Open_Face)                                                                      \
    X(freetype, FT_Outline_Decompose)                                                              \
    X(freetype, FT_Select_Charmap)

struct font_libraries {
// The name is a declarator, which cannot stand in parentheses.
#define QUILLSET_FONT_POINTER(library, name)                                                       \
    decltype(&::name) name;  // NOLINT(bugprone-macro-parentheses)
    QUILLSET_FONT_FUNCTIONS(QUILLSET_FONT_POINTER)
#undef QUILLSET_FONT_POINTER
};

// The sonames the table is taken from.
struct font_sonames {
    const char* fontconfig = "libfontconfig.so.1";
    const char* freetype = "libfreetype.so.6";
};

// Both libraries, loaded on the first call and kept; null when either cannot
// be loaded, with why set to the reason, the same on every call.
const font_libraries* load_font_libraries(std::string& why);

// Opens both sonames and takes every function of the table from them. False,
// with why set, when one cannot be opened ("cannot load fontconfig:" and the
// loader's reason) or lacks a function ("cannot load freetype: libfreetype.so.6 has no
// FT_Open_Face"); both are then closed again and the table cleared.
bool load_font_libraries(const font_sonames& sonames, font_libraries& libraries, std::string& why);

}  // namespace quillset
