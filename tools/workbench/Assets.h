// The page's files, built into the workbench binary (see EmbedAssets.cmake).
#ifndef WORKBENCH_ASSETS_H
#define WORKBENCH_ASSETS_H

#include <cstddef>

namespace workbench {

struct Asset {
    const char* path;  // "/index.html"
    const unsigned char* bytes;
    size_t size;
};

extern const Asset kAssets[];
extern const size_t kAssetCount;

}  // namespace workbench

#endif
