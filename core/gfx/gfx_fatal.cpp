/*
 * Implements the graphics fatal paths and the two process-wide values that decide how alerts
 * appear. gfx_abort, gfx_assert_msg and gfx_assert format their texts and funnel into raise_fatal,
 * while gfx_fatal_box_exit goes straight to the native box and exits.
 */
#include "core/gfx/gfx_fatal.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/platform/win32_platform_services.h"
#include "core/utils/UTL_translation.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// Starts clear, so until the window manager marks graphics usable, alerts are shown natively.
std::atomic<bool> graphics_usable{false};
std::atomic<int> native_modal_count{0};

// The alert of every fatal path: the flag goes first, so that the alert is
// shown natively, then the fatal alert; abort() should it return.
[[noreturn]] void raise_fatal(const std::string& text1, const std::string& text2, const char* source_file, int line)
{
    gfx_mark_unusable();
    std::string report = translate_text("Please report this to Quillon Research.", "");
    UTL_alert(text1, text2, "", report, 5, source_file, line);
    std::abort();
}

std::string format_message(const char* format, va_list args)
{
    char buffer[2048];
    // vsnprintf stops at 2047 characters plus the terminator, so an overlong message is cut rather
    // than written past the buffer.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    return buffer;
}

} // namespace

void gfx_abort(const char* source_file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string message = format_message(format, args);
    va_end(args);
    raise_fatal("gfx_abort called", message, source_file, line);
}

void gfx_assert_msg(const char* expression, const char* source_file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string message = format_message(format, args);
    va_end(args);
    // The formatted message becomes the alert's first text and the expression its second, the
    // reverse of gfx_assert's order.
    raise_fatal(message, expression, source_file, line);
}

void gfx_assert(const char* expression, const char* source_file, int line)
{
    raise_fatal("gfx_assert failed", expression, source_file, line);
}

void gfx_fatal_box_exit(const std::string& text1, const std::string& text2, const std::string& text3,
                        const std::string& text4)
{
    // With texts "A", "", "C", "" the joined box text is "A\nC": empty texts are skipped and no
    // stray line feed is added.
    const std::string* texts[] = {&text1, &text2, &text3, &text4};
    std::string joined;
    for (const std::string* text : texts) {
        if (text->empty())
            continue;
        if (!joined.empty())
            joined += '\n';
        joined += *text;
    }
    for (const std::string* text : texts)
        UTL_log_printf(UTL_log_error, "SYS", "UTL_alert: %s", text->c_str());
    // Flushes before the box so the logged texts reach the log even if the process ends while the
    // box is up.
    UTL_log_flush();
    win32_message_box(joined.c_str());
    UTL_log_flush();
    std::fflush(stderr);
    std::fflush(stdout);
    // The program could not run: the exit status says so to whoever started it.
    std::exit(1);
}

// Release and acquire pair the flag with whatever the setting thread wrote before it.
void gfx_mark_usable() { graphics_usable.store(true, std::memory_order_release); }

void gfx_mark_unusable() { graphics_usable.store(false, std::memory_order_release); }

bool gfx_is_unusable() { return !graphics_usable.load(std::memory_order_acquire); }

// Relaxed order, because the count is a plain tally that publishes no other data.
void gfx_native_modal_begin() { native_modal_count.fetch_add(1, std::memory_order_relaxed); }

void gfx_native_modal_end() { native_modal_count.fetch_sub(1, std::memory_order_relaxed); }

bool gfx_native_modal_none() { return native_modal_count.load(std::memory_order_relaxed) == 0; }
