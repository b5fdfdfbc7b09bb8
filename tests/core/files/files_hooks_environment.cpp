// The file layer's fills of the folders below it, installed once for the
// test program as the program's entry installs them.
#include "core/files/FILE_language_files.h"

#include <gtest/gtest.h>

namespace {

class file_layer_hooks : public testing::Environment {
public:
    void SetUp() override { FILE_install_hooks(); }
};

testing::Environment* const installed = testing::AddGlobalTestEnvironment(new file_layer_hooks);

} // namespace
