// Preloaded into the program under the walk: its wall clock runs ahead of the real one by a number of
// seconds read from the file named by WALL_CLOCK_SHIFT_FILE (e.g. "+14400"), read again at most once a
// second. Only wall-clock reads are shifted; every other clock, and so every timer, keeps the real time.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

typedef int (*clock_gettime_function)(clockid_t, struct timespec*);
typedef int (*gettimeofday_function)(struct timeval*, void*);
typedef time_t (*time_function)(time_t*);

static _Atomic(void*) realClockGettime;
static _Atomic(void*) realGettimeofday;
static _Atomic(void*) realTime;

// The next definition of `name` (libc's), kept in `slot` once found.
static void* next(_Atomic(void*)* slot, const char* name) {
    void* address = atomic_load(slot);
    if (!address) {
        address = dlsym(RTLD_NEXT, name);
        atomic_store(slot, address);
    }
    return address;
}

// dlsym gives a function's address as a data pointer; a copy turns it back without a cast ISO C forbids.
static clock_gettime_function nextClockGettime(void) {
    void* const address = next(&realClockGettime, "clock_gettime");
    clock_gettime_function function;
    memcpy(&function, &address, sizeof function);
    return function;
}

static atomic_llong shiftSeconds;
// When the file was last read, in nanoseconds of the monotonic clock.
static atomic_llong readAt = LLONG_MIN;

static long long readShift(const char* path) {
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return atomic_load(&shiftSeconds);
    }
    char text[32];
    const ssize_t length = read(file, text, sizeof text - 1);
    close(file);
    if (length <= 0) {
        return atomic_load(&shiftSeconds);
    }
    text[length] = '\0';
    return strtoll(text, NULL, 10);
}

// The shift now: one caller a second reads the file, the others take the last value.
static long long shift(void) {
    struct timespec now;
    if (nextClockGettime()(CLOCK_MONOTONIC, &now) != 0) {
        return atomic_load(&shiftSeconds);
    }
    const long long nanoseconds = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
    long long last = atomic_load(&readAt);
    if (last == LLONG_MIN || nanoseconds - last >= 1000000000LL) {
        if (atomic_compare_exchange_strong(&readAt, &last, nanoseconds)) {
            const char* path = getenv("WALL_CLOCK_SHIFT_FILE");
            if (path) {
                atomic_store(&shiftSeconds, readShift(path));
            }
        }
    }
    return atomic_load(&shiftSeconds);
}

int clock_gettime(clockid_t clock, struct timespec* value) {
    const int result = nextClockGettime()(clock, value);
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) {
        value->tv_sec += shift();
    }
    return result;
}

int gettimeofday(struct timeval* value, void* zone) {
    void* const address = next(&realGettimeofday, "gettimeofday");
    gettimeofday_function function;
    memcpy(&function, &address, sizeof function);
    const int result = function(value, zone);
    if (result == 0) {
        value->tv_sec += shift();
    }
    return result;
}

time_t time(time_t* out) {
    void* const address = next(&realTime, "time");
    time_function function;
    memcpy(&function, &address, sizeof function);
    const time_t now = function(NULL) + shift();
    if (out) {
        *out = now;
    }
    return now;
}
