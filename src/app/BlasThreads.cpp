#include "app/BlasThreads.h"

#include <alloca.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr char kSetting[] = "OPENBLAS_NUM_THREADS=";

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
        if (std::strncmp(envp[n], kSetting, sizeof kSetting - 1) == 0) return;
    char** env = static_cast<char**>(alloca((n + 2) * sizeof(char*)));
    for (size_t i = 0; i < n; ++i) env[i] = envp[i];
    static char one[] = "OPENBLAS_NUM_THREADS=1";
    env[n] = one;
    env[n + 1] = nullptr;
    execve("/proc/self/exe", argv, env);
}

}  // namespace

__attribute__((section(".preinit_array"), used)) static void (*const startWithOneBlasThread)(int, char**, char**) =
    StartWithOneBlasThread;

void ChooseBlasThreads() {
    if (std::getenv("OPENBLAS_NUM_THREADS") != nullptr) return;
    // Looked up by name: libblas.so.3 may be another implementation.
    using SetThreads = void (*)(int);
    if (void* set = dlsym(RTLD_DEFAULT, "openblas_set_num_threads")) reinterpret_cast<SetThreads>(set)(1);
}
