// The file layer's fills (the disc marker files are read through them),
// installed once for the test program as the program's entry installs them.
#include "core/files/FILE_language_files.h"

#include <gtest/gtest.h>

namespace {

class install_engine_hooks : public testing::Environment {
public:
    void SetUp() override { FILE_install_hooks(); }
};

testing::Environment* const installed = testing::AddGlobalTestEnvironment(new install_engine_hooks);

} // namespace
