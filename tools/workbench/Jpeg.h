// JPEG of the simulated picture (libjpeg-turbo), for the ONVIF snapshot.
#ifndef WORKBENCH_JPEG_H
#define WORKBENCH_JPEG_H

#include <cstdint>
#include <vector>

#include "HostControls.h"

namespace workbench {

// Baseline JPEG quality of the snapshot.
const int kSnapshotQuality = 85;

// A baseline JPEG (4:2:0) of an RGB picture; false when the picture is empty
// or the encoder fails.
bool encodeJpeg(const host::Picture& p_stPicture, int p_nQuality, std::vector<uint8_t>& p_vecJpeg);

}  // namespace workbench

#endif
