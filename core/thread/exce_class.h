#pragma once
// Error records raised off the main thread, their two queues, and the fatal
// entry points. Any thread queues records and calls the fatal entries; only
// the main thread drains, opens and closes the queues.
#include "core/thread/UTL_task_queue.h"

#include <string>

// An alert waiting to be raised on the main thread. Also what a thread throws
// to end itself with an error: the thread entry queues it.
class exce_class {
public:
    exce_class(std::string text1, std::string text2, std::string text3, std::string text4, const char* source_file,
               int line, int level);
    exce_class(const exce_class&) = default;
    virtual ~exce_class() = default;

    // UTL_alert with the record's texts, level and source position.
    void raise() const;
    // Appends a heap copy to the normal queue (levels 1 to 3) or the urgent
    // queue (4 and 5). Other levels, and records queued while no queues
    // exist, are dropped.
    void queue() const;

    std::string text1, text2, text3, text4;
    const char* source_file;
    int line;
    int level;
};

// Also used for other pointer queues that want the same layout.
using exce_queue = UTL_pointer_queue<exce_class>;
exce_queue* exce_queue_create();
// Frees the queue and the records still in it (they are heap copies it owns).
void exce_queue_destroy(exce_queue* queue);

// Creates the normal and the urgent queue (main-thread registration) and
// re-enables draining; closing swaps both to null under their lock first, so
// a record queued later from another thread is dropped.
void exce_queues_open();
void exce_queues_close();

// Raises queued records, urgent ones first; the normal queue only when
// include_normal is non-zero. Main thread only. Does nothing once
// exce_stop_draining was called.
void exce_drain_queued(int include_normal);
void exce_stop_draining();

// Formats the message (2047 characters at most), raises a level-5 alert whose
// fourth text is the translated "Please report this to Quillon Research.",
// and aborts when the alert returns.
[[noreturn]] void fatal_error(const char* expression, const char* source_file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Fatal assertion: "Assertion failed" with the expression.
[[noreturn]] void assert_failed(const char* expression, const char* source_file, int line);
