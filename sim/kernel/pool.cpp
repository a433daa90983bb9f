#include "sim/kernel/pool.h"

#include "sim/kernel/machine.h"

namespace sim {
namespace {

constexpr int RUBBISH = 0xCD;
constexpr size_t LARGEST_POOL_BLOCK = 16 << 20;

} // namespace

Pool::~Pool()
{
    for (const auto& [block, about] : blocks)
        std::free(block);
}

bool Pool::Exhausted()
{
    if (!untilFailure || (*untilFailure)-- > 0)
        return false;
    if (--failuresLeft > 0)
        untilFailure = 0;
    else
        untilFailure.reset();
    return true;
}

void* Pool::Allocate(size_t size, std::string what)
{
    Verify(size > 0, "an allocation of no bytes");
    void* block = std::memset(std::malloc(size), RUBBISH, size);
    blocks[block] = {size, std::move(what)};
    return block;
}

void Pool::Free(void* block, std::string_view what)
{
    const auto entry = blocks.extract(block);
    Verify(entry && entry.mapped().what == what, "a block was freed twice, or by the wrong routine");
    TheMachine().scheduler.VerifyUnused(block, entry.mapped().size);
    std::free(block);
}

std::vector<std::string> Pool::Outstanding() const
{
    std::vector<std::string> list;
    for (const auto& [block, about] : blocks)
        list.push_back(about.what + " of " + std::to_string(about.size) + " bytes");
    return list;
}

} // namespace sim

using namespace sim;

void* ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T size, ULONG)
{
    Pool& pool = Enter(type == PagedPool ? APC_LEVEL : DISPATCH_LEVEL).pool;
    return size > LARGEST_POOL_BLOCK || pool.Exhausted() ? nullptr : pool.Allocate(size, "pool");
}

void ExFreePool(void* block)
{
    Enter(DISPATCH_LEVEL).pool.Free(block, "pool");
}

MM_SYSTEMSIZE MmQuerySystemSize()
{
    return TheMachine().options.size;
}
