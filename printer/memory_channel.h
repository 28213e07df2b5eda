// A printer that keeps the job in memory, for tests and benchmarks.
#pragma once

#include <string>

#include "printer/port.h"

namespace quillset {

class memory_channel : public port_channel {
public:
    int send(const unsigned char* data, std::size_t size) override
    {
        job.append(reinterpret_cast<const char*>(data), size);
        return 0;
    }
    int finish() override { return 0; }

    std::string job;
};

}  // namespace quillset
