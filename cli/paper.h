// The paper a job is laid out for: the sizes --paper knows by name.
#pragma once

#include <optional>
#include <string_view>

#include "postscript/job_settings.h"

namespace quillset {

// The paper that name means, in either case: a4 or letter. Any other name
// gives nothing.
std::optional<paper_size> known_paper(std::string_view name);

}  // namespace quillset
