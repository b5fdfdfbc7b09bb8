#pragma once
// The log block of a failed file operation in a pipeline stage: five error
// lines between two lines of dashes. Any thread (each line takes the log's lock).
#include "core/installer/ins_error.h"

// `heading` is printf text with two %d (domain, signed value) and one %s (error
// text), e.g. "Error reading DVD (%d - %d): %s"; `subject_label` is printf
// text with one %s, e.g. "Reading file: %s".
void ins_log_file_failure(const char* tag, const char* heading, const char* subject_label, const ins_error& error);
