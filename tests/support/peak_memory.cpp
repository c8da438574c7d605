#include "support/peak_memory.h"

#include <atomic>
#include <cstddef>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator hooks (GCC installs no header for them).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}
#else
#include <malloc.h>
#endif

namespace tolvex::test {

#if defined(__SANITIZE_ADDRESS__)

namespace {

// Signed: blocks allocated before the hooks were installed may be freed while they count.
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void onMalloc(const volatile void*, std::size_t size) {
    const long long now = liveBytes.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
    long long peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}

void onFree(const volatile void* pointer) {
    liveBytes.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(pointer)));
}

} // namespace

std::size_t peakGrowthDuring(const std::function<void()>& run) {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    (void)installed;
    const long long before = liveBytes.load();
    peakBytes.store(before);
    run();
    const long long growth = peakBytes.load() - before;
    return growth > 0 ? static_cast<std::size_t>(growth) : 0;
}

#else

namespace {

// A field of /proc/self/status in bytes.
std::size_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoul(line.substr(field.size() + 1)) * 1024;
        }
    }
    return 0;
}

} // namespace

std::size_t peakGrowthDuring(const std::function<void()>& run) {
    // Freed memory the allocator keeps would be reused unseen; hand it back first.
    malloc_trim(0);
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    const std::size_t before = statusBytes("VmRSS");
    run();
    const std::size_t peak = statusBytes("VmHWM");
    return peak > before ? peak - before : 0;
}

#endif

} // namespace tolvex::test
