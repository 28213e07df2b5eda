// The text-to-PostScript converter: one pass over DOS text that streams a
// complete PostScript job, Courier at the job's point size, into a printer
// port.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "postscript/block_scan.h"
#include "postscript/columns.h"
#include "postscript/dos_text.h"
#include "postscript/glyphs.h"
#include "postscript/job_deck.h"
#include "postscript/job_settings.h"
#include "printer/port.h"

namespace quillset {

// What the converter finds as it sets the text, text_measures, is in
// postscript/columns.h.

// How far the characters of a text have been read: what its bytes above 7Fh
// are read as (auto_detect until the first of them settles it), the font in
// use, once the font program has been sent, and the codes the deck of the
// system's glyphs has given (postscript/glyph_deck.h), shared and never
// changed once made, compared by value. The job of what follows depends on
// nothing else that came before a page start.
struct text_reading {
    text_charset charset = text_charset::auto_detect;
    std::optional<shown_font> font;
    std::shared_ptr<const glyph_deck> deck;  // null: no code given yet
    bool operator==(const text_reading& other) const
    {
        return charset == other.charset && font == other.font &&
               same_deck(deck.get(), other.deck.get());
    }
};

// What the converter found in a part of a text, and how it left the reading.
struct part_result {
    text_measures measures;
    text_reading reading;
    std::uint64_t pages_ended = 0;  // by the part's page starts, not by the job's end
};

// Where a part of a text lies in it. The first part starts the text, on
// the first page; every later part starts at a page start of the whole text
// (a form feed, or the first byte set after the line feed that fills a
// page: not after a fold that fills one, whose line break the byte that
// folds sends), or at the start of a line of a page that is not full, its
// line breaks folds and all: there the job is the same whatever came
// before but the reading and the line. The
// parts' jobs in order, between send_job_start and send_job_end, make the
// text's job.
struct text_part {
    text_reading reading;  // as the text before the part leaves it
    bool first = true;
    // Where set, the part's job may be cut and closed at each of these
    // counts of the port's bytes (port.sent + port.used), noted every few
    // KB: the points at which a stop request would have ended the text.
    std::vector<std::uint64_t>* clean_points = nullptr;
    // Where not 0, the part starts after this many line feeds of a page,
    // which they do not fill.
    std::uint64_t page_line = 0;
};

// The reading at the start of a text, as the settings give it.
text_reading starting_reading(const job_settings& settings);

// Sends the job of one part of a text, read from input to its end, to port.
part_result convert_part(const job_settings& settings, const text_part& part, dos_text& input,
                         printer_port& port, const block_scanner& scanner);

// The same for one part after another of a job with settings, which must
// outlive it: the fragments formatted for one part serve every later one,
// so that a short part costs no more than its own bytes.
class part_converter {
public:
    explicit part_converter(const job_settings& settings);
    ~part_converter();
    part_converter(const part_converter&) = delete;
    part_converter& operator=(const part_converter&) = delete;

    part_result convert(const text_part& part, dos_text& input, printer_port& port,
                        const block_scanner& scanner);

private:
    struct kept_fragments;
    const job_settings& settings_;
    std::unique_ptr<kept_fragments> kept_;
};

// Opens a job, up to the first string of its first page.
void send_job_start(const job_settings& settings, printer_port& port);

// Closes a job after its last part, or after any of a part's clean points.
void send_job_end(const job_settings& settings, printer_port& port);

// Sends the whole job for input to port, from the end-of-job byte that opens
// it to the one that closes it (in a document frame: from "%!PS" to the last
// showpage), and measures the text's lines. It reads until the text ends (a
// read error ends it too, as input.error shows) and never looks at the
// port's status.
text_measures convert_file(const job_settings& settings, dos_text& input, printer_port& port);

// The same with the block scanner given (convert_file takes the best that
// the processor runs). Every scanner makes the same job; tests try each.
text_measures convert_file(const job_settings& settings, dos_text& input, printer_port& port,
                           const block_scanner& scanner);

}  // namespace quillset
