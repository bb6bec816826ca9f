// Small helpers shared by the foundations tests.
#ifndef QIV_TESTS_FOUNDATIONS_TEST_UTIL_H
#define QIV_TESTS_FOUNDATIONS_TEST_UTIL_H

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

// A fresh directory under the temporary folder, removed with its files when the object goes.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/qiv_foundations_XXXXXX";
        char *made = mkdtemp(pattern);
        path_ = made ? made : "";
    }
    ~TempDir()
    {
        if (!path_.empty()) {
            std::string command = "rm -rf '" + path_ + "'";
            if (system(command.c_str()) != 0) {
                fprintf(stderr, "could not remove %s\n", path_.c_str());
            }
        }
    }
    const std::string &path() const
    {
        return path_;
    }
    std::string file(const std::string &name) const
    {
        return path_ + "/" + name;
    }

private:
    std::string path_;
};

#endif
