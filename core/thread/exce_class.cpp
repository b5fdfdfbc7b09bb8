/*
 * Keeps error records from any thread in two queues, urgent for levels 4 and 5 and normal for 1 to
 * 3, and raises them later as alerts on whichever thread drains them. exce_queues_open installs
 * fresh queues and frees any old ones. exce_queues_close removes them, so records queued after it
 * are dropped. One mutex guards both queue pointers, and each record is raised only after that
 * lock is released. Fatal reports go out as level-5 alerts and then abort.
 */
#include "core/thread/exce_class.h"

#include "core/debug/UTL_alert.h"
#include "core/utils/UTL_translation.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Guards the two queue pointers against being freed while another thread
// appends to them.
struct record_queues {
    std::mutex lock;
    exce_queue* normal = nullptr;
    exce_queue* urgent = nullptr;
};

record_queues& queues()
{
    static record_queues q;
    return q;
}

// Set by exce_stop_draining and cleared again by exce_queues_open; while it is set,
// exce_drain_queued returns without raising anything.
std::atomic<bool> draining_stopped{false};

std::string translated(const char* text)
{
    std::string out;
    translate_text(out, text, translation_string, std::string());
    return out;
}

// Raises records of one queue until it has none left.
void drain(exce_queue* record_queues::*which)
{
    // Takes one record under the lock, then raises and deletes it outside the lock; a closed or
    // empty queue or a null record ends the loop.
    for (;;) {
        exce_class* record = nullptr;
        {
            std::lock_guard guard(queues().lock);
            exce_queue* queue = queues().*which;
            if (!queue || !queue->try_take(&record))
                return;
        }
        if (!record)
            return;
        record->raise();
        delete record;
    }
}

[[noreturn]] void fatal_report(const std::string& text1, const char* expression, const char* source_file, int line)
{
    UTL_alert(text1, expression ? expression : "", "", translated("Please report this to Quillon Research."), 5,
              source_file, line);
    // abort keeps the noreturn promise whatever the alert itself does.
    std::abort();
}

} // namespace

exce_class::exce_class(std::string t1, std::string t2, std::string t3, std::string t4, const char* file, int line_no,
                       int level_no)
    : text1(std::move(t1)), text2(std::move(t2)), text3(std::move(t3)), text4(std::move(t4)), source_file(file),
      line(line_no), level(level_no)
{
}

void exce_class::raise() const { UTL_alert(text1, text2, text3, text4, level, source_file, line); }

void exce_class::queue() const
{
    // A level outside 1 to 5 is never queued. For example, level 4 goes to the urgent queue and
    // level 3 to the normal one.
    if (level < 1 || level > 5)
        return;
    std::lock_guard guard(queues().lock);
    exce_queue* target = level >= 4 ? queues().urgent : queues().normal;
    if (target)
        target->push_back(new exce_class(*this));
}

exce_queue* exce_queue_create() { return new exce_queue; }

void exce_queue_destroy(exce_queue* queue)
{
    if (!queue)
        return;
    queue->drain([](exce_class* record) { delete record; });
    delete queue;
}

void exce_queues_open()
{
    exce_queue* normal = exce_queue_create();
    exce_queue* urgent = exce_queue_create();
    exce_queue* old_normal;
    exce_queue* old_urgent;
    {
        std::lock_guard guard(queues().lock);
        old_normal = queues().normal;
        old_urgent = queues().urgent;
        queues().normal = normal;
        queues().urgent = urgent;
    }
    // The old queues are freed outside the lock, and any records still in them are deleted without
    // being raised.
    exce_queue_destroy(old_normal);
    exce_queue_destroy(old_urgent);
    draining_stopped.store(false, std::memory_order_release);
}

void exce_queues_close()
{
    exce_queue* normal;
    exce_queue* urgent;
    {
        std::lock_guard guard(queues().lock);
        normal = queues().normal;
        urgent = queues().urgent;
        queues().normal = nullptr;
        queues().urgent = nullptr;
    }
    exce_queue_destroy(normal);
    exce_queue_destroy(urgent);
}

void exce_drain_queued(int include_normal)
{
    if (draining_stopped.load(std::memory_order_acquire))
        return;
    // Urgent records are always drained first; normal ones only when include_normal is non-zero.
    drain(&record_queues::urgent);
    if (include_normal)
        drain(&record_queues::normal);
}

void exce_stop_draining() { draining_stopped.store(true, std::memory_order_release); }

void fatal_error(const char* expression, const char* source_file, int line, const char* format, ...)
{
    char message[2048];
    va_list args;
    va_start(args, format);
    // A message longer than 2047 bytes is cut off.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    fatal_report(message, expression, source_file, line);
}

void assert_failed(const char* expression, const char* source_file, int line)
{
    fatal_report("Assertion failed", expression, source_file, line);
}
