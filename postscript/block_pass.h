// The converter's fast path, the block pass. Most of a text is plain bytes,
// line feeds, tabs and escaped bytes on pages with room: a block of 64 bytes
// of it is copied into the port's buffer whole, and the few bytes in it that
// are not plain are then patched in, an escape's four bytes from the table
// of escapes and everything else from the table of ready fragments
// (postscript/fragment_table.h), one copy of a slot each. A block dense
// with line feeds, as in a text of short lines, is taken a line at a time:
// the run in front of each line feed, then its line break.
//
// Invariant: for the bytes it takes it sends exactly what the byte loop in
// postscript/converter.cpp would send, and leaves the page and the line as
// the byte loop would. For that it stops in front of a line feed whose line
// break is not ready, and in front of a Ctrl-Z, a tab beyond the ready tab
// stops and a byte above 7Fh that it cannot show as it stands, and in front
// of the block that holds a code page 437 text's first sign of a control
// code (☺), which brings in the font program; what is left goes to the
// byte loop, which hands back.
#pragma once

#include <cstddef>
#include <span>

#include "postscript/block_scan.h"
#include "postscript/charset.h"
#include "postscript/columns.h"
#include "postscript/fragment_table.h"
#include "postscript/page.h"
#include "printer/port.h"

namespace quillset {

// Takes whole blocks of text as long as it may, with a block of text behind
// the last, and sends their job to port; returns how many bytes it took
// (0 where it takes none). The characters of UTF-8 text it shows may change
// the font in use and count characters without a glyph, which it hands
// back to reader.
std::size_t take_blocks(std::span<const unsigned char> text, page_state& page, job_fragments& ready,
                        line_widths& widths, charset_reader& reader, const block_scanner& scanner,
                        printer_port& port);

}  // namespace quillset
