// A sandbox root for one fuzzing process: every fixed path lands under it.
#ifndef KOVAAFP_FUZZ_SANDBOX_H
#define KOVAAFP_FUZZ_SANDBOX_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzzing {

inline const std::string &sandboxRoot() {
    static const std::string root = [] {
        // tmpfs when there is one: the targets write a few files per input.
        const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/kova-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        setenv("KOVA_ROOT", pattern.c_str(), 1);
        for (const char *folder :
             {"/etc", "/etc/kova", "/usr", "/usr/kova", "/usr/kova/etc", "/run"}) {
            mkdir((pattern + folder).c_str(), 0755);
        }
        return pattern;
    }();
    return root;
}

inline void writeFile(const std::string &fixedPath, const std::string &content) {
    std::string path = sandboxRoot() + fixedPath;
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::abort();
    }
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
}

inline std::string readFile(const std::string &fixedPath) {
    std::string path = sandboxRoot() + fixedPath;
    std::string content;
    if (std::FILE *file = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
            content.append(chunk, got);
        }
        std::fclose(file);
    }
    return content;
}

} // namespace fuzzing

#endif
