/*
 * Asks each glyph source in turn and returns at the first that answers, so a later source is not
 * consulted once an earlier one has the glyph.
 */
#include "postscript/glyph_sources.h"

#include <optional>
#include <string>
#include <utility>

#include "postscript/line_art.h"
#include "postscript/printer_glyphs.h"

namespace quillset {

system_glyph find_glyph(char32_t code_point, int columns)
{
    if (columns == 1) {
        printer_glyph printer = find_printer_glyph(code_point);
        if (printer.source != printer_source::none) {
            system_glyph glyph;
            glyph.status = system_glyph_status::found;
            glyph.face.family = printer.font;
            glyph.procedure = std::move(printer.procedure);
            return glyph;
        }
    }
    // Asked at any width, since columns is not passed on; the face keeps its defaults, naming no
    // font.
    if (std::optional<std::string> drawn = line_art_procedure(code_point)) {
        // Set in steps: GCC 12 at -O3 takes a braced record for one left
        // uninitialized.
        system_glyph glyph;
        glyph.status = system_glyph_status::found;
        glyph.procedure = std::move(*drawn);
        return glyph;
    }
    // The only return whose status may be other than found, so callers must check it.
    return find_system_glyph(code_point, columns);
}

}  // namespace quillset
