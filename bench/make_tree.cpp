// Makes a tree of text files for timing lnmap-files: FILES files of realistic
// lines spread over FOLDERS folders (nested two deep), sizes log-normal around
// 4 KB, every line ended by the chosen line end. The same seed makes the same
// tree.
//
// Usage: lnmap_make_tree DIR [FILES [FOLDERS [SEED [mac|dos|unix]]]]
//   (defaults: 10000 files, 1000 folders, seed 1, dos)
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "bench/corpus.h"

namespace {

bool makeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    std::fprintf(stderr, "lnmap_make_tree: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: lnmap_make_tree DIR [FILES [FOLDERS [SEED [mac|dos|unix]]]]\n");
        return 2;
    }
    const std::string root = argv[1];
    const long files = argc > 2 ? std::atol(argv[2]) : 10000;
    const long folders = argc > 3 ? std::max(1L, std::atol(argv[3])) : 1000;
    const unsigned long seed = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 1;
    const std::string kind = argc > 5 ? argv[5] : "dos";
    const std::string end = kind == "mac" ? "\r" : kind == "unix" ? "\n" : "\r\n";
    std::mt19937_64 random(seed);
    // Median e^8.3 = 4 KB, mean about 8 KB; a quarter under 1.8 KB, a quarter
    // over 9 KB, a few over 100 KB.
    std::lognormal_distribution<double> size(8.3, 1.2);
    if (!makeFolder(root)) return 1;
    lnmap::bench::CorpusLines lines(end);
    const long top = std::max(1L, static_cast<long>(std::sqrt(static_cast<double>(folders))));
    std::string text;
    for (long f = 0; f < files; ++f) {
        const long folder = f % folders;
        const std::string parent = root + "/d" + std::to_string(folder % top);
        const std::string dir = parent + "/e" + std::to_string(folder / top);
        if (f < folders && (!makeFolder(parent) || !makeFolder(dir))) return 1;
        const auto want = static_cast<std::size_t>(size(random));
        text.clear();
        while (text.size() < want) lines.appendLine(text);
        const std::string path = dir + "/f" + std::to_string(f) + ".txt";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "lnmap_make_tree: %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
