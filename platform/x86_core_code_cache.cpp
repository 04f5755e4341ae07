// The size of the x86 core's translation cache: the buffer into which
// Unicorn 2.0.1 (Debian 12's) writes the host code it translates guest code
// to. Takes the place of one internal function of the library, as
// x86_core_code_pages.cpp takes the place of others, in the same module.
//
// The library sizes that buffer at 1 GiB and writes into it until it is
// full; only then does it flush the whole cache and start again at its
// beginning. Code it drops (a page a guest rewrote, the pages of a program
// that ended) keeps its room until that flush. So a guest that runs
// through memory it never ran before (a jump into a page of zeros:
// 00 00 is a store, about 100 bytes of host code for two of guest code),
// or one that execs a child again and again (a few KiB each time), takes
// the buffer's pages one by one, up to 1 GiB of the host's resident
// memory. The version has no control to size it (2.0.2 added one); its
// own initialisation asks for the default, and this asks for
// TRANSLATION_CACHE_BYTES instead. The library's flush when the buffer is
// full is then what keeps a guest within it: it happens between two
// translations, with no translated code running, which is how the
// library has always stopped at 1 GiB, only sooner.
//
// Allocates nothing: the library maps the buffer when an engine opens
// and unmaps it when it closes. No C++ exception may leave this function:
// it runs inside the library's frames.
#include <dlfcn.h>
#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstdlib>


namespace {

// Several times what the largest DOS program translates to (640 KiB of
// code at twenty bytes of host code a byte would be 13 MiB), so a
// program's own code is flushed only when it runs through memory as code;
// and small beside the host's memory. Each engine has a buffer of this
// size: the program thread's CPU and its loop probe.
constexpr unsigned long TRANSLATION_CACHE_BYTES = 16ul << 20;

bool knownLibrary() {
    unsigned int major = 0, minor = 0;
    uc_version(&major, &minor);
    return major == 2 && minor == 0;
}

}  // namespace

extern "C" {

struct uc_struct;

// Called by uc_open with the size the library wants, 0 for its default.
void tcg_exec_init_x86_64(uc_struct* uc, unsigned long cacheBytes) {
    using Init = void (*)(uc_struct*, unsigned long);
    static const Init init = [] {
        void* f = dlsym(RTLD_NEXT, "tcg_exec_init_x86_64");
        if (!f) {
            std::fprintf(stderr, "zbmenu: the x86 core's library lacks tcg_exec_init_x86_64\n");
            std::abort();
        }
        return reinterpret_cast<Init>(f);
    }();
    init(uc, cacheBytes == 0 && knownLibrary() ? TRANSLATION_CACHE_BYTES : cacheBytes);
}

}  // extern "C"
