#pragma once
// A folder shared by a death test and its child: the child runs the test body
// again in a new process and finds the folder through the environment. The
// parent reads what the child left there once the child has ended.
#include "support/scoped_temp_folder.h"

#include <cstdlib>
#include <memory>
#include <string>

class death_test_folder {
public:
    death_test_folder()
    {
        const char* inherited = std::getenv("SKYLOOM_DEATH_TEST_FOLDER");
        if (inherited) {
            path_ = inherited;
            return;
        }
        owned_ = std::make_unique<scoped_temp_folder>();
        path_ = owned_->path();
        setenv("SKYLOOM_DEATH_TEST_FOLDER", path_.c_str(), 1);
    }
    ~death_test_folder()
    {
        if (owned_)
            unsetenv("SKYLOOM_DEATH_TEST_FOLDER");
    }
    death_test_folder(const death_test_folder&) = delete;
    death_test_folder& operator=(const death_test_folder&) = delete;

    // The folder, ending in '/'.
    const std::string& path() const { return path_; }

private:
    std::unique_ptr<scoped_temp_folder> owned_;
    std::string path_;
};
