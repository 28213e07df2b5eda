#include "cli/paper.h"

#include <paper.h>

#include <cmath>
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

paper_size system_paper()
{
    paper_size system;
    paperinit();
    char* name = systempapername();
    if (name != nullptr) {
        if (auto known = known_paper(name)) {
            system = *known;
        } else if (const paper* info = paperinfo(name)) {
            system = {papername(info), static_cast<int>(std::lround(paperpswidth(info))),
                      static_cast<int>(std::lround(paperpsheight(info)))};
        }
        std::free(name);
    }
    paperdone();
    return system;
}

}  // namespace quillset
