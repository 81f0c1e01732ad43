#include "Support/ProcessMemory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace ProcessMemory = tavrin::ProcessMemory;

namespace {

// The flags ("VmFlags:" of /proc/self/smaps) of the mapping that holds `address`.
std::optional<std::string> mappingFlags(const void* address)
{
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= wanted && wanted < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.substr(8) + " ";
        }
    }
    return std::nullopt;
}

// The process's resident memory in KiB ("VmRSS:" of /proc/self/status).
long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long value = 0;
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

bool kernelHasHugePages()
{
    return std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled");
}

} // namespace

// The heap part is marked for huge pages and handed back: a large block asked for later is
// made from it, and grows neither the heap nor the memory in use by more than the block.
TEST(ProcessMemoryTests, LaterHeapBlocksLieInMemoryMarkedForHugePages)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator has no heap of glibc's";
#endif
    if (!kernelHasHugePages()) {
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    }
    ProcessMemory::keepFreedMemoryForReuse();
    const long residentBefore = residentKiB();
    ProcessMemory::backHeapWithHugePages();
    // Address space only: at most the two blocks' first huge pages are touched.
    EXPECT_LT(residentKiB() - residentBefore, 8 * 1024);

    const void* top = sbrk(0);
    constexpr std::size_t blockSize = 16 * 1024 * 1024;
    void* block = std::malloc(blockSize);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, blockSize);
    const auto flags = mappingFlags(block);
    const void* topAfter = sbrk(0);
    std::free(block);

    ASSERT_TRUE(flags.has_value()) << "no mapping holds the block";
    EXPECT_NE(flags->find(" hg "), std::string::npos) << "the block's mapping:" << *flags;
    EXPECT_EQ(topAfter, top) << "the block grew the heap instead of reusing the part given back";
}
