// The file layer's fills of the folders below it, installed once for the
// test program as the program's entry installs them.
#include "core/files/FILE_language_files.h"
#include "support/hooks_environment.h"

namespace {

testing::Environment* const installed = install_hooks_for_tests(&FILE_install_hooks);

} // namespace
