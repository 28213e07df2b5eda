#include "postscript/system_fonts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "postscript/font_libraries.h"

namespace quillset {

namespace {

// A face opened with FreeType, kept for the glyphs that follow.
struct open_face {
    system_face where;
    FT_Face face = nullptr;
    double cap_height = 0;  // the top of its H, 0 without one
    std::uint64_t last_use = 0;
};

// Faces held open at once; the one used longest ago is closed for a new one.
constexpr std::size_t max_open_faces = 6;

// Faces tried for one character, where the first that fontconfig says has it
// turns out not to, before it is given up.
constexpr int max_tries = 4;

// What the search came to, set up once and kept for the process.
struct font_search {
    bool tried = false;
    bool ready = false;
    std::string failure;
    const font_libraries* fc = nullptr;
    FT_Library freetype = nullptr;
    FcConfig* config = nullptr;
    FcFontSet* fonts = nullptr;  // every face of the system, the preferred first
    // What take_from_candidates asks of each of them, in the same order, read once:
    // whether it is monospaced, and its characters (null for a face that is
    // no outline, or that does not say).
    struct face_traits {
        FcPattern* font;
        bool monospaced;
        FcCharSet* characters;
    };
    std::vector<face_traits> traits;
    std::vector<open_face> faces;
    std::uint64_t uses = 0;
    // The glyphs found or not found so far, by character and columns: a
    // threaded job asks for each of them twice, its finder and a converter
    // (at most most_kept_glyphs of them, a deck and more).
    std::unordered_map<std::uint64_t, system_glyph> glyphs;
};

constexpr std::size_t most_kept_glyphs = 8192;

std::mutex search_lock;

font_search& search()
{
    static font_search kept;
    return kept;
}

// The system's faces in the order they are tried: Courier's own design
// first, then the monospaced faces the system names, then the rest, and a
// regular upright face before its bold and italics.
FcFontSet* sorted_fonts(const font_libraries& lib, FcConfig* config)
{
    FcPattern* pattern = lib.FcPatternCreate();
    if (pattern == nullptr)
        return nullptr;
    for (const char* family : {"Nimbus Mono PS", "Courier", "monospace"})
        lib.FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    lib.FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    lib.FcConfigSubstitute(config, pattern, FcMatchPattern);
    lib.FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* fonts = lib.FcFontSort(config, pattern, FcFalse, nullptr, &result);
    lib.FcPatternDestroy(pattern);
    return fonts;
}

bool is_monospaced(const font_libraries& lib, FcPattern* font);
FcCharSet* outline_characters(const font_libraries& lib, FcPattern* font);

bool set_up(font_search& kept)
{
    kept.fc = load_font_libraries(kept.failure);
    if (kept.fc == nullptr)
        return false;
    if (kept.fc->FT_Init_FreeType(&kept.freetype) != 0) {
        kept.failure = "cannot start freetype";
        return false;
    }
    kept.config = kept.fc->FcInitLoadConfigAndFonts();
    if (kept.config != nullptr)
        kept.fonts = sorted_fonts(*kept.fc, kept.config);
    // No configuration or no fonts: every character is one no face has.
    for (int i = 0; kept.fonts != nullptr && i < kept.fonts->nfont; ++i) {
        FcPattern* font = kept.fonts->fonts[i];
        kept.traits.push_back(
            {font, is_monospaced(*kept.fc, font), outline_characters(*kept.fc, font)});
    }
    return true;
}

bool is_monospaced(const font_libraries& lib, FcPattern* font)
{
    int spacing = FC_PROPORTIONAL;
    lib.FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
    if (spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL)
        return true;
    // fontconfig gives some monospaced faces no spacing (Noto Sans Mono CJK,
    // whose wide characters are two columns wide); their names say it.
    FcChar8* family = nullptr;
    return spacing == FC_PROPORTIONAL &&
           lib.FcPatternGetInteger(font, FC_SPACING, 0, &spacing) != FcResultMatch &&
           lib.FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch &&
           std::string_view(reinterpret_cast<const char*>(family)).find("Mono") !=
               std::string_view::npos;
}

// The characters of an outline face; null for any other.
FcCharSet* outline_characters(const font_libraries& lib, FcPattern* font)
{
    FcBool outline = FcFalse;
    FcCharSet* characters = nullptr;
    if (lib.FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && outline &&
        lib.FcPatternGetCharSet(font, FC_CHARSET, 0, &characters) == FcResultMatch)
        return characters;
    return nullptr;
}

system_face face_of(const font_libraries& lib, FcPattern* font)
{
    system_face where;
    FcChar8* text = nullptr;
    if (lib.FcPatternGetString(font, FC_FILE, 0, &text) == FcResultMatch)
        where.file = reinterpret_cast<const char*>(text);
    if (lib.FcPatternGetString(font, FC_FAMILY, 0, &text) == FcResultMatch)
        where.family = reinterpret_cast<const char*>(text);
    lib.FcPatternGetInteger(font, FC_INDEX, 0, &where.index);
    return where;
}

// Calls take with the faces that may have the character, in the order they
// are tried: the monospaced ones, then the rest; at most max_tries of them,
// and none after the first that take says has it. The faces are looked
// over only as far as that one, as most characters are found in the first.
template <typename Take>
bool take_from_candidates(const font_search& kept, char32_t code_point, Take take)
{
    int tries = 0;
    for (bool monospaced : {true, false}) {
        for (std::size_t i = 0; i < kept.traits.size() && tries < max_tries; ++i) {
            const font_search::face_traits& face = kept.traits[i];
            if (face.monospaced == monospaced && face.characters != nullptr &&
                kept.fc->FcCharSetHasChar(face.characters, code_point)) {
                ++tries;
                if (take(face.font))
                    return true;
            }
        }
    }
    return false;
}

// Loads glyph index of face unscaled, as the font draws it; false for one
// that is not an outline.
bool load_outline(const font_libraries& lib, FT_Face face, FT_UInt index)
{
    return lib.FT_Load_Glyph(face, index,
                             FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
           face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
}

double cap_height_of(const font_libraries& lib, FT_Face face)
{
    FT_UInt index = lib.FT_Get_Char_Index(face, 'H');
    if (index == 0 || !load_outline(lib, face, index))
        return 0;
    const FT_Outline& outline = face->glyph->outline;
    FT_Pos top = 0;
    for (int i = 0; i < outline.n_points; ++i)
        top = std::max(top, outline.points[i].y);
    return static_cast<double>(top);
}

// A font file read with pread as FreeType asks for its bytes, rather than
// mapped whole, as FreeType maps a file it opens: the glyphs of a CJK text
// touch pages all over a font of 20 MB, and each would stay in the job's
// memory. FreeType holds only the tables it keeps and a glyph at a time.
// It reads a glyph's place and metrics a few bytes at a time, each next to
// the one before (the two ends of its charstring, its advance and side
// bearing across and down): a small read is taken from the last few spans
// read, or reads a span from there on, so that a glyph costs four system
// calls rather than seven.
struct font_file {
    FT_StreamRec stream{};
    int fd = -1;
    struct span {
        unsigned long start = 0;
        unsigned long size = 0;  // 0 for none
        std::uint64_t last_use = 0;
        std::array<unsigned char, 256> bytes{};
    };
    std::array<span, 4> spans;
    std::uint64_t reads = 0;
};

// Reads that go through the spans; a longer one is read straight.
constexpr unsigned long span_read_limit = 64;

// Reads count bytes at offset as pread does: fewer only at the end of the
// file or on an error.
unsigned long read_at(int fd, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    unsigned long done = 0;
    while (done < count) {
        const ssize_t got =
            ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<unsigned long>(got);
    }
    return done;
}

unsigned long read_font(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                        unsigned long count)
{
    // A count of 0 asks only whether the offset can be reached: 0 for yes.
    if (count == 0)
        return offset > stream->size ? 1 : 0;
    auto& file = *static_cast<font_file*>(stream->descriptor.pointer);
    if (count > span_read_limit)
        return read_at(file.fd, offset, buffer, count);
    ++file.reads;
    for (font_file::span& span : file.spans) {
        if (span.size > 0 && offset >= span.start && offset - span.start + count <= span.size) {
            std::copy_n(span.bytes.data() + (offset - span.start), count, buffer);
            span.last_use = file.reads;
            return count;
        }
    }
    font_file::span& span = *std::ranges::min_element(file.spans, {}, &font_file::span::last_use);
    span.start = offset;
    span.size = read_at(file.fd, offset, span.bytes.data(), span.bytes.size());
    span.last_use = file.reads;
    const unsigned long got = std::min(count, span.size);
    std::copy_n(span.bytes.data(), got, buffer);
    return got;
}

void close_font(FT_Stream stream)
{
    auto* file = static_cast<font_file*>(stream->descriptor.pointer);
    ::close(file->fd);
    delete file;
}

// The face of where, read through a stream of its own; null where it cannot
// be opened. The stream closes its file and frees itself when the face is
// done (or when it cannot be opened).
FT_Face open_streamed(const font_search& kept, const system_face& where)
{
    const int fd = ::open(where.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_size <= 0) {
        ::close(fd);
        return nullptr;
    }
    auto* file = new font_file;
    file->fd = fd;
    FT_StreamRec& stream = file->stream;
    stream.size = static_cast<unsigned long>(status.st_size);
    stream.descriptor.pointer = file;
    stream.read = read_font;
    stream.close = close_font;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &stream;
    FT_Face face = nullptr;
    // FreeType closes the stream itself where the face cannot be opened.
    if (kept.fc->FT_Open_Face(kept.freetype, &args, where.index, &face) != 0)
        return nullptr;
    return face;
}

// The face open for where, opened now if it is not; null if FreeType cannot
// open it.
open_face* opened(font_search& kept, const system_face& where)
{
    ++kept.uses;
    for (open_face& face : kept.faces) {
        if (face.where.file == where.file && face.where.index == where.index) {
            face.last_use = kept.uses;
            return &face;
        }
    }
    FT_Face face = open_streamed(kept, where);
    if (face == nullptr)
        return nullptr;
    kept.fc->FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (kept.faces.size() >= max_open_faces) {
        auto oldest = std::ranges::min_element(kept.faces, {}, &open_face::last_use);
        kept.fc->FT_Done_Face(oldest->face);
        kept.faces.erase(oldest);
    }
    kept.faces.push_back({where, face, cap_height_of(*kept.fc, face), kept.uses});
    return &kept.faces.back();
}

outline_point point_of(const FT_Vector* v)
{
    return {static_cast<double>(v->x), static_cast<double>(v->y)};
}

int add_step(void* user, outline_step step)
{
    static_cast<glyph_outline*>(user)->steps.push_back(step);
    return 0;
}

int move_to(const FT_Vector* to, void* user)
{
    return add_step(user, {outline_step_kind::move, {point_of(to)}});
}

int line_to(const FT_Vector* to, void* user)
{
    return add_step(user, {outline_step_kind::line, {point_of(to)}});
}

int conic_to(const FT_Vector* control, const FT_Vector* to, void* user)
{
    return add_step(user, {outline_step_kind::conic, {point_of(control), point_of(to)}});
}

int cubic_to(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
{
    return add_step(
        user, {outline_step_kind::cubic, {point_of(control1), point_of(control2), point_of(to)}});
}

// The outline of the glyph just loaded into face.
std::optional<glyph_outline> outline_of(const font_libraries& lib, FT_Face face)
{
    glyph_outline outline;
    // A step for each point at most, and a move for each contour.
    outline.steps.reserve(static_cast<std::size_t>(face->glyph->outline.n_points) +
                          static_cast<std::size_t>(face->glyph->outline.n_contours));
    FT_Outline_Funcs steps = {move_to, line_to, conic_to, cubic_to, 0, 0};
    if (lib.FT_Outline_Decompose(&face->glyph->outline, &steps, &outline) != 0)
        return std::nullopt;
    outline.even_odd = (face->glyph->outline.flags & FT_OUTLINE_EVEN_ODD_FILL) != 0;
    outline.advance = static_cast<double>(face->glyph->metrics.horiAdvance);
    return outline;
}

// The glyph of the character from one face, if it has it after all.
bool take_glyph(font_search& kept, const system_face& where, char32_t code_point, int columns,
                system_glyph& glyph)
{
    open_face* face = opened(kept, where);
    if (face == nullptr)
        return false;
    FT_UInt index = kept.fc->FT_Get_Char_Index(face->face, code_point);
    if (index == 0 || !load_outline(*kept.fc, face->face, index))
        return false;
    std::optional<glyph_outline> outline = outline_of(*kept.fc, face->face);
    if (!outline)
        return false;
    glyph.status = system_glyph_status::found;
    glyph.face = where;
    // A mark that goes on the character before (0 columns) is fitted to one
    // column and drawn back over it, with no advance of its own.
    glyph.fit = fit_to_cell(face->face->units_per_EM, face->cap_height, outline->advance,
                            std::max(columns, 1));
    if (columns == 0)
        glyph.fit.shift_x -= column_width;
    glyph.procedure = glyph_procedure(*outline, glyph.fit, columns);
    return true;
}

struct script_range {
    char32_t first, last;
    std::string_view package;
};

// The blocks each package's fonts cover well, from the most specific.
constexpr script_range package_ranges[] = {
    {0x0000, 0x052F, "fonts-urw-base35"},   // Latin, Greek, Cyrillic
    {0x1E00, 0x1FFF, "fonts-urw-base35"},   // Latin and Greek extended
    {0x0530, 0x05FF, "fonts-dejavu-core"},  // Armenian, Hebrew
    {0x0600, 0x06FF, "fonts-dejavu-core"},  // Arabic
    {0x10A0, 0x10FF, "fonts-dejavu-core"},  // Georgian
    {0x1100, 0x11FF, "fonts-noto-cjk"},     // Hangul Jamo
    {0x2000, 0x2BFF, "fonts-dejavu-core"},  // punctuation, arrows, maths, boxes, symbols
    {0x2E80, 0x9FFF, "fonts-noto-cjk"},     // CJK radicals, kana, bopomofo, ideographs
    {0xA960, 0xA97F, "fonts-noto-cjk"},     // Hangul Jamo extended
    {0xAC00, 0xD7FF, "fonts-noto-cjk"},     // Hangul syllables
    {0xF900, 0xFAFF, "fonts-noto-cjk"},     // CJK compatibility ideographs
    {0xFE30, 0xFE4F, "fonts-noto-cjk"},     // CJK compatibility forms
    {0xFF00, 0xFFEF, "fonts-noto-cjk"},     // half- and full-width forms
    {0x20000, 0x3FFFF, "fonts-noto-cjk"},   // ideographs beyond the first plane
};

}  // namespace

system_glyph find_system_glyph(char32_t code_point, int columns)
{
    std::lock_guard<std::mutex> hold(search_lock);
    font_search& kept = search();
    if (!kept.tried) {
        kept.tried = true;
        kept.ready = set_up(kept);
    }
    system_glyph glyph;
    if (!kept.ready) {
        glyph.status = system_glyph_status::no_libraries;
        glyph.why = kept.failure;
        return glyph;
    }
    const std::uint64_t key = std::uint64_t{code_point} << 8 | static_cast<unsigned char>(columns);
    if (auto found = kept.glyphs.find(key); found != kept.glyphs.end())
        return found->second;
    take_from_candidates(kept, code_point, [&](FcPattern* font) {
        return take_glyph(kept, face_of(*kept.fc, font), code_point, columns, glyph);
    });
    if (kept.glyphs.size() < most_kept_glyphs)
        kept.glyphs.emplace(key, glyph);
    return glyph;
}

std::string_view font_package_for(char32_t code_point)
{
    for (const script_range& range : package_ranges)
        if (code_point >= range.first && code_point <= range.last)
            return range.package;
    return {};
}

}  // namespace quillset
