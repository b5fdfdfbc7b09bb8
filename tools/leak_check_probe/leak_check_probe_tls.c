/* A library with a thread-local variable, loaded by leak_check_probe at run
 * time: each thread's copy is then a block that the C library allocates on
 * the thread's first use (dynamic TLS), as it does for the Vulkan driver's
 * LLVM library. 24 bytes, as that one's. */
__thread void* leak_check_probe_slots[3];

void** leak_check_probe_slot(void) { return leak_check_probe_slots; }
