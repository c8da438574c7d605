/*
 * Measures how far the process's memory rises above its starting level while a callback runs.
 * Under AddressSanitizer, allocator hooks count live heap bytes; otherwise Linux's /proc supplies
 * the resident size. Both figures cover the whole process, so other threads' allocations count
 * too.
 */
#include "content/peak_memory.h"

#include <atomic>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace tolvex::test {

#if defined(__SANITIZE_ADDRESS__)

namespace {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void onMalloc(const volatile void*, std::size_t size) {
    const std::size_t now = liveBytes.fetch_add(size) + size;
    std::size_t peak = peakBytes.load();
    // A failed exchange reloads peak, so the loop ends once another thread has stored a higher
    // value.
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}

void onFree(const volatile void* pointer) {
    liveBytes.fetch_sub(__sanitizer_get_allocated_size(const_cast<const void*>(pointer)));
}

} // namespace

std::size_t peakGrowthDuring(const std::function<void()>& run) {
    // Being static, this installs the hooks once, however often the function is called.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    (void)installed;
    const std::size_t before = liveBytes.load();
    peakBytes.store(before);
    run();
    return peakBytes.load() - before;
}

#else

namespace {

// A field of /proc/self/status in bytes.
std::size_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            // The kernel reports these fields in kB.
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
        // Writing 5 resets VmHWM to the current resident size. Without it an earlier, higher peak
        // would be taken for this run's.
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
