// The leak check of a process in which a live thread holds a library's
// dynamic thread-local block 16 bytes past a page boundary. The address
// checker's runtime (GCC 12's) records such blocks on their first use for
// the leak check, guessing their extent from the C library's layout: at 16
// past a page it takes the 16 bytes in front of the block for a header that
// older C libraries put there ("glibc >=2.19 suspected" in its verbose log).
// With glibc 2.36 those bytes are its own allocator's chunk header, so it
// records a range starting at (allocating thread << 32 | stack id), and the
// leak check's tracer faults reading it ("Tracer caught signal 11") unless
// the process runs with intercept_tls_get_addr=0.
// tests/scripts/leak_check_settings_test.py runs it under the options of
// the test runs.
//
//   leak_check_probe LIBRARY quiet   nothing leaks: prints "checked", exits 0
//   leak_check_probe LIBRARY leak    one block leaks: the check reports it
//
// Exits 3 when the block could not be placed (the allocator must hand a
// freed block out again at once: run it with the checker's quarantine off).
#include <sanitizer/lsan_interface.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t tls_block_size = 24; // the library's thread-local size
constexpr std::uintptr_t page = 4096;

void* volatile last_block = nullptr;

// Leaves a block that nothing refers to: made and forgotten on a thread that
// has ended, so that no stack or register of a live thread still holds it.
void leak_one()
{
    std::thread([] {
        last_block = std::malloc(77);
        last_block = nullptr;
    }).join();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[2], "quiet") != 0 && std::strcmp(argv[2], "leak") != 0)) {
        std::fprintf(stderr, "usage: leak_check_probe LIBRARY quiet|leak\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto slot = reinterpret_cast<void** (*)()>(dlsym(library, "leak_check_probe_slot"));
    std::atomic<int> stage{0};
    bool placed = false;
    std::thread holder([&] {
        // A block of the thread-local block's size at 16 past a page, freed:
        // with no quarantine the thread's next request of that size gets it.
        std::vector<void*> others;
        void* at_page = nullptr;
        for (int i = 0; i < 1000000 && !at_page; ++i) {
            void* block = std::malloc(tls_block_size);
            if (reinterpret_cast<std::uintptr_t>(block) % page == 16)
                at_page = block;
            else
                others.push_back(block);
        }
        std::free(at_page);
        placed = at_page && reinterpret_cast<void*>(slot()) == at_page;
        for (void* block : others)
            std::free(block);
        stage = 1;
        while (stage != 2)
            std::this_thread::yield();
    });
    while (stage != 1)
        std::this_thread::yield();
    if (!placed) {
        stage = 2;
        holder.join();
        std::fprintf(stderr, "the thread-local block was not placed at 16 past a page\n");
        return 3;
    }
    if (std::strcmp(argv[2], "leak") == 0)
        leak_one();
    __lsan_do_leak_check();
    stage = 2;
    holder.join();
    std::printf("checked\n");
    return 0;
}
