#include "cli/paper.h"

#include <paper.h>

#include <algorithm>
#include <cstdlib>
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

paper_size system_paper()
{
    paper_size system;
    paperinit();
    char* name = systempapername();
    if (name != nullptr) {
        if (auto known = known_paper(name)) {
            system = *known;
        } else if (const paper* info = paperinfo(name)) {
            system = {papername(info), whole_points(paperpswidth(info)),
                      whole_points(paperpsheight(info))};
        }
        std::free(name);
    }
    paperdone();
    return system;
}

paper_size settled_paper(const std::optional<paper_size>& named, std::string_view port_media)
{
    if (named)
        return *named;
    if (auto paper = pwg_paper(port_media))
        return *paper;
    return system_paper();
}

}  // namespace quillset
