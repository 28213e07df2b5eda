#include "cli/paper.h"

#include <fcntl.h>
#include <paper.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cli/console.h"

namespace quillset {

std::optional<paper_size> known_paper(std::string_view name)
{
    // The record's own default is A4.
    static const std::pair<std::string_view, paper_size> papers[] = {
        {"a4", paper_size{}},
        {"letter", paper_size{"Letter", 612, 792}},
    };
    std::string lower = lower_case(name);
    for (const auto& [known, paper] : papers)
        if (lower == known)
            return paper;
    return std::nullopt;
}

namespace {

// A length of paper in points, rounded half away from zero to a whole
// point, or 0 where it lies outside 1 to 32767 points. Rounded here, not by
// lround, so that the program need not load the maths library to start.
int whole_points(double points)
{
    if (!(points >= 0.5 && points < 32767.5))
        return 0;
    // The fraction comes off exactly; adding a half first could round up.
    const int whole = static_cast<int>(points);
    return points - whole >= 0.5 ? whole + 1 : whole;
}

// The length that text, a decimal number such as "8.5", gives in points at
// points_per_unit; nothing for anything else or a length of no whole point.
std::optional<int> points_of(std::string_view text, double points_per_unit)
{
    double value = 0;
    double scale = 1;
    bool point = false;
    bool digits = false;
    for (char c : text) {
        if (c == '.' && !point && digits) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (point)
                value += (scale /= 10) * (c - '0');
            else
                value = value * 10 + (c - '0');
        } else {
            return std::nullopt;
        }
    }
    const int points = whole_points(value * points_per_unit);
    if (!digits || points == 0)
        return std::nullopt;
    return points;
}

}  // namespace

std::optional<paper_size> pwg_paper(std::string_view media)
{
    if (media == "iso_a4_210x297mm")
        return known_paper("a4");
    if (media == "na_letter_8.5x11in")
        return known_paper("letter");
    auto last = media.rfind('_');
    if (last == std::string_view::npos)
        return std::nullopt;
    std::string_view size = media.substr(last + 1);
    double points_per_unit = size.ends_with("mm") ? 72 / 25.4 : size.ends_with("in") ? 72 : 0;
    size.remove_suffix(std::min<std::size_t>(size.size(), 2));
    auto by = size.find('x');
    if (points_per_unit == 0 || by == std::string_view::npos)
        return std::nullopt;
    auto width = points_of(size.substr(0, by), points_per_unit);
    auto height = points_of(size.substr(by + 1), points_per_unit);
    if (!width || !height)
        return std::nullopt;
    return paper_size{std::string(media), *width, *height};
}

namespace {

// The most of a papersize file that is read. The file names one paper in a
// few bytes; a bigger one is not such a file.
constexpr off_t largest_papersize_file = off_t{64} * 1024;

// The papersize file, and whether PAPERCONF names it.
struct papersize_file {
    std::string path;
    bool named_by_variable;
};

// PAPERCONF where it holds a slash, else /etc/papersize: a bare name in
// PAPERCONF was always passed over for /etc/papersize.
papersize_file find_papersize_file()
{
    const char* named = std::getenv("PAPERCONF");
    if (named != nullptr && std::strchr(named, '/') != nullptr)
        return {named, true};
    return {"/etc/papersize", false};
}

// The notice that file was passed over for why ("is not a regular file").
std::string passed_over(const papersize_file& file, const std::string& why)
{
    const std::string path = shown(file.path);
    return (file.named_by_variable ? "PAPERCONF names " + path + ", which " : path + " ") + why +
           "; A4 is used";
}

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The first word of text that is neither blank nor in a # comment, which
// runs to the end of its line; empty where there is none.
std::string_view first_word(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == '#') {
            at = text.find('\n', at);
        } else if (is_blank(text[at])) {
            ++at;
        } else {
            std::size_t end = at;
            while (end < text.size() && !is_blank(text[end]))
                ++end;
            return text.substr(at, end - at);
        }
    }
    return {};
}

// The first paper name in file, read as a whole through sys; empty where the
// file is missing or names none. A file that is not regular, is over
// largest_papersize_file or cannot be read gives nothing, and notice says
// so. Opened without blocking, so that a FIFO cannot hold the run.
std::string papersize_file_name(const papersize_file& file, const system_calls& sys,
                                std::string& notice)
{
    const int fd =
        open_retrying(sys, file.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno != ENOENT)
            notice = passed_over(file, std::string("cannot be read: ") + std::strerror(errno));
        return "";
    }
    owned_fd owned(fd, sys);
    struct stat status;
    if (sys.fstat(fd, &status) != 0) {
        notice = passed_over(file, std::string("cannot be read: ") + std::strerror(errno));
        return "";
    }
    if (!S_ISREG(status.st_mode)) {
        notice = passed_over(file, "is not a regular file");
        return "";
    }
    if (status.st_size > largest_papersize_file) {
        notice = passed_over(file, "is over 64 KB");
        return "";
    }
    std::string text(static_cast<std::size_t>(largest_papersize_file), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t read = read_retrying(sys, fd, text.data() + got, text.size() - got);
        if (read < 0) {
            notice = passed_over(file, std::string("cannot be read: ") + std::strerror(errno));
            return "";
        }
        if (read == 0)
            break;
        got += static_cast<std::size_t>(read);
    }
    text.resize(got);
    return std::string(first_word(text));
}

// The paper that name means, as known_paper or libpaper's own list (which
// reads no file) knows it; A4 for any other.
paper_size named_paper(const std::string& name)
{
    if (auto known = known_paper(name))
        return *known;
    paper_size paper;
    // A byte 0 would end the name early for libpaper.
    if (name.empty() || name.find('\0') != std::string::npos)
        return paper;
    paperinit();
    if (const struct paper* info = paperinfo(name.c_str()))
        paper = {papername(info), whole_points(paperpswidth(info)),
                 whole_points(paperpsheight(info))};
    paperdone();
    return paper;
}

}  // namespace

paper_choice system_paper(const system_calls& sys)
{
    paper_choice choice;
    if (const char* papersize = std::getenv("PAPERSIZE"))
        choice.paper = named_paper(papersize);
    else
        choice.paper = named_paper(papersize_file_name(find_papersize_file(), sys, choice.notice));
    return choice;
}

paper_choice settled_paper(const std::optional<paper_size>& named, std::string_view port_media)
{
    if (named)
        return {*named, ""};
    if (auto paper = pwg_paper(port_media))
        return {*paper, ""};
    return system_paper();
}

}  // namespace quillset
