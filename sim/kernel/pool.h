// The account of everything that a driver has allocated, with the means to make an allocation fail.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class Pool {
public:
    ~Pool();

    /// Lets the `count` allocations after the next `skipped` ones fail, of whatever kind they are.
    void FailAfter(int skipped, int count = 1)
    {
        untilFailure = skipped;
        failuresLeft = count;
    }
    /// Whether that failure is still to come.
    bool FailurePending() const { return untilFailure.has_value(); }
    void CancelFailure() { untilFailure.reset(); }
    /// Asked once by every kernel routine that allocates.
    bool Exhausted();

    /// Filled with rubbish; never fails.
    void* Allocate(size_t size, std::string what);
    /// Stops the machine unless the block was allocated as `what` and is no longer in the kernel's use.
    void Free(void* block, std::string_view what);

    std::vector<std::string> Outstanding() const;

private:
    struct Block {
        size_t size;
        std::string what;
    };

    std::map<void*, Block> blocks;
    std::optional<int> untilFailure;
    int failuresLeft = 0;
};

} // namespace sim
