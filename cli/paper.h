// The paper a job is laid out for: the sizes --paper knows by name, and the
// system's own paper.
#pragma once

#include <optional>
#include <string_view>

#include "postscript/job_settings.h"

namespace quillset {

// The paper that name means, in either case: a4 or letter. Any other name
// gives nothing.
std::optional<paper_size> known_paper(std::string_view name);

// The system's paper, as libpaper finds it: PAPERSIZE, else the first name in
// the papersize file ($PAPERCONF, else /etc/papersize). A4 where neither
// names a paper that libpaper knows.
paper_size system_paper();

}  // namespace quillset
