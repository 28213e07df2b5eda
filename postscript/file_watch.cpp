#include "postscript/file_watch.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace quillset {

namespace {

constexpr std::string_view page_end = "\nshowpage\n";

}  // namespace

file_state state_of(int fd, const system_calls& sys)
{
    struct stat status = {};
    if (sys.fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return {true, status.st_size, status.st_mtim};
}

bool unchanged(const file_state& before, const file_state& now)
{
    if (!before.regular)
        return true;
    return now.regular && now.size == before.size && now.written.tv_sec == before.written.tv_sec &&
           now.written.tv_nsec == before.written.tv_nsec;
}

void count_pages(page_count& count, const unsigned char* data, std::size_t size)
{
    static_assert(sizeof count.tail == page_end.size() - 1);
    // A page end that the last bytes began: the tail and the first bytes.
    if (count.tail_size > 0) {
        unsigned char joined[2 * sizeof count.tail];
        const std::size_t head = std::min(size, sizeof count.tail);
        std::memcpy(joined, count.tail, count.tail_size);
        std::memcpy(joined + count.tail_size, data, head);
        const std::string_view across(reinterpret_cast<const char*>(joined),
                                      count.tail_size + head);
        for (std::size_t at = across.find(page_end); at != std::string_view::npos;
             at = across.find(page_end, at + 1))
            if (at < count.tail_size)
                ++count.pages;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = text.find(page_end); at != std::string_view::npos;
         at = text.find(page_end, at + page_end.size()))
        ++count.pages;
    // Keeps the last bytes, joined to those kept before where they are few.
    unsigned char last[2 * sizeof count.tail];
    std::memcpy(last, count.tail, count.tail_size);
    const std::size_t taken = std::min(size, sizeof count.tail);
    std::memcpy(last + count.tail_size, data + size - taken, taken);
    const std::size_t all = count.tail_size + taken;
    count.tail_size = std::min(all, sizeof count.tail);
    std::memcpy(count.tail, last + all - count.tail_size, count.tail_size);
}

}  // namespace quillset
