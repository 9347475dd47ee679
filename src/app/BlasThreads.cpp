#include "app/BlasThreads.h"

#include <alloca.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr char kSetting[] = "OPENBLAS_NUM_THREADS=";

// Whether `value` is a thread count the library would use: a whole number
// of one or more, blanks around it allowed. The library reads anything else
// (an empty string, 0, a negative number, a word) as unset and starts a
// worker per CPU, so such a value counts as unset here too. Written without
// the C library's conversions, which need its set-up.
bool PositiveCount(const char* value) {
    while (*value == ' ' || *value == '\t') ++value;
    bool nonzero = false;
    const char* digits = value;
    for (; *value >= '0' && *value <= '9'; ++value)
        if (*value != '0') nonzero = true;
    if (value == digits) return false;
    while (*value == ' ' || *value == '\t') ++value;
    return *value == '\0' && nonzero;
}

bool Limited(int resource) {
    struct rlimit r;
    return getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY;
}

// Runs before the initializers of every shared library (the executable's
// preinit array), so before OpenBLAS reads its settings; the C library is
// not yet set up, so only the arguments and system calls are used. Where
// the new start fails the process goes on as the library chose.
void StartWithOneBlasThread(int, char** argv, char** envp) {
    if (argv == nullptr || envp == nullptr || !(Limited(RLIMIT_AS) || Limited(RLIMIT_DATA))) return;
    size_t n = 0;
    for (; envp[n] != nullptr; ++n)
        if (std::strncmp(envp[n], kSetting, sizeof kSetting - 1) == 0 && PositiveCount(envp[n] + sizeof kSetting - 1))
            return;
    // A setting that is no count is dropped and replaced.
    char** env = static_cast<char**>(alloca((n + 2) * sizeof(char*)));
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i)
        if (std::strncmp(envp[i], kSetting, sizeof kSetting - 1) != 0) env[kept++] = envp[i];
    static char one[] = "OPENBLAS_NUM_THREADS=1";
    env[kept] = one;
    env[kept + 1] = nullptr;
    execve("/proc/self/exe", argv, env);
}

}  // namespace

__attribute__((section(".preinit_array"), used)) static void (*const startWithOneBlasThread)(int, char**, char**) =
    StartWithOneBlasThread;

void ChooseBlasThreads() {
    const char* set = std::getenv("OPENBLAS_NUM_THREADS");
    if (set != nullptr && PositiveCount(set)) return;
    // Looked up by name: libblas.so.3 may be another implementation.
    using SetThreads = void (*)(int);
    if (void* call = dlsym(RTLD_DEFAULT, "openblas_set_num_threads")) reinterpret_cast<SetThreads>(call)(1);
}
