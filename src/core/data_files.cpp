// Where the data files (the settings file and the books) are found: a
// plain name in the working directory first, then in the program's data
// directory. That is the directory the environment's ZARN_DATA_DIR names
// when it is set; otherwise share/zarn beside the bin directory the program
// runs from (an installed tree), and then the data directory of the source
// tree the program was built from, when the build names one.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/core.h"

namespace {

constexpr int PATH_SIZE = 4096;

// dir/name into path; false when it does not fit.
bool joinPath(char *path, const char *dir, const char *name) {
    int n = snprintf(path, PATH_SIZE, "%s/%s", dir, name);
    return n > 0 && n < PATH_SIZE;
}

// The directory of the running program's file, or false.
bool programDirectory(char *dir) {
    ssize_t n = readlink("/proc/self/exe", dir, PATH_SIZE - 1);
    if (n <= 0) return false;
    dir[n] = '\0';
    char *slash = strrchr(dir, '/');
    if (!slash) return false;
    *slash = '\0';
    return true;
}

FILE *openIn(const char *dir, const char *name, const char *mode) {
    char path[PATH_SIZE];
    return joinPath(path, dir, name) ? fopen(path, mode) : nullptr;
}

} // namespace

FILE *openDataFile(const char *name, const char *mode) {
    FILE *file = fopen(name, mode);
    if (file || !*name || strchr(name, '/')) return file;
    const char *named = getenv("ZARN_DATA_DIR");
    if (named && *named) return openIn(named, name, mode);
    char dir[PATH_SIZE];
    if (programDirectory(dir) && strlen(dir) + sizeof "/../share/zarn" < PATH_SIZE) {
        strcat(dir, "/../share/zarn");
        if ((file = openIn(dir, name, mode))) return file;
    }
#ifdef ZARN_SOURCE_DATA_DIR
    file = openIn(ZARN_SOURCE_DATA_DIR, name, mode);
#endif
    return file;
}
