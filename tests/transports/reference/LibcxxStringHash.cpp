// Built with the LLVM C++ library (-stdlib=libc++): prints that library's std::hash<std::string> of the
// key of every length from 0 to 300 into the file named by its argument, one "length hash" line each, the
// hash in lower-case hex.
#include "HashKeys.h"

#include <cstdio>
#include <functional>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out)
        return 1;
    for (std::size_t length = 0; length <= 300; ++length) {
        const std::size_t h = std::hash<std::string>()(hashKeyOfLength(length));
        std::fprintf(out, "%zu %llx\n", length, static_cast<unsigned long long>(h));
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
