#include "cli/paper.h"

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

}  // namespace quillset
