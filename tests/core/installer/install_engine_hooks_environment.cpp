// The file layer's fills (the disc marker files are read through them) and
// the install engine's own (libcurl's error texts), installed once for the
// test program as the program's entry installs them.
#include "core/files/FILE_language_files.h"
#include "core/installer/UTL_http.h"
#include "support/hooks_environment.h"

namespace {

testing::Environment* const installed = install_hooks_for_tests([] {
    FILE_install_hooks();
    UTL_http_install_hooks();
});

} // namespace
