// Temporary-directory helper for the tests: a fresh directory under $TMPDIR (or "/tmp" when it is unset or empty),
// removed with everything in it when the object goes.
#ifndef QIV_TESTS_TEMP_DIR_H
#define QIV_TESTS_TEMP_DIR_H

#include <gtest/gtest.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

class TempDir {
public:
    // A directory named "<prefix>_XXXXXX" (mkdtemp); on failure the test fails and path() is empty.
    explicit TempDir(const std::string &prefix = "qiv_test")
    {
        const char *root = getenv("TMPDIR");
        std::string pattern = std::string(root != nullptr && *root != '\0' ? root : "/tmp") + "/" + prefix + "_XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary directory " << pattern;
            return;
        }
        path_ = buffer.data();
    }
    ~TempDir()
    {
        if (!path_.empty() && nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) != 0) {
            fprintf(stderr, "could not remove %s\n", path_.c_str());
        }
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    TempDir(TempDir &&other) noexcept : path_(std::move(other.path_))
    {
        other.path_.clear();
    }
    TempDir &operator=(TempDir &&) = delete;

    const std::string &path() const
    {
        return path_;
    }
    // The path of `name` inside the directory.
    std::string file(const std::string &name) const
    {
        return path_ + "/" + name;
    }

private:
    static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
    {
        return remove(path);
    }

    std::string path_;
};

#endif
