// The algorithm-map files a model has written into a directory, by name.
#ifndef QIV_TESTS_RUNTIME_ALGORITHM_MAP_FILES_H
#define QIV_TESTS_RUNTIME_ALGORITHM_MAP_FILES_H

#include <dirent.h>

#include <cstring>
#include <string>
#include <vector>

// Scans one directory and returns the bare names of the entries that start with either prefix, in
// the order readdir yields them; a directory that cannot be opened gives an empty list.
inline std::vector<std::string> algorithm_map_files(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return names;
    }
    while (struct dirent *e = readdir(d)) {
        if (strncmp(e->d_name, "algorithmInfo_", 14) == 0 || strncmp(e->d_name, "commonAlgoInfo_", 15) == 0) {
            names.push_back(e->d_name);
        }
    }
    closedir(d);
    return names;
}

#endif
