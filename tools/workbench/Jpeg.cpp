// JPEG encoding with libjpeg's in-memory destination. Its errors end in a
// longjmp back to compress(); everything that changes after the setjmp lives
// in the caller's Context, so it is still sound to read and free after it.
#include "Jpeg.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace workbench {

namespace {

struct Context {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    jmp_buf back;
    unsigned char* out = nullptr;  // libjpeg's buffer (malloc'd, grown by it); freed by the caller
    unsigned long outSize = 0;
};

void onError(j_common_ptr p_pInfo) { longjmp(static_cast<Context*>(p_pInfo->client_data)->back, 1); }

void onMessage(j_common_ptr) {}  // warnings are not printed

bool compress(const host::Picture& p_stPicture, int p_nQuality, Context& p_stContext) {
    jpeg_compress_struct& info = p_stContext.info;
    info.err = jpeg_std_error(&p_stContext.errors);
    p_stContext.errors.error_exit = onError;
    p_stContext.errors.output_message = onMessage;
    info.client_data = &p_stContext;
    if (setjmp(p_stContext.back) != 0) return false;
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &p_stContext.out, &p_stContext.outSize);
    info.image_width = static_cast<JDIMENSION>(p_stPicture.width);
    info.image_height = static_cast<JDIMENSION>(p_stPicture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, p_nQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t rowBytes = static_cast<size_t>(p_stPicture.width) * 3;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(p_stPicture.rgb.data() + static_cast<size_t>(info.next_scanline) * rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

}  // namespace

bool encodeJpeg(const host::Picture& p_stPicture, int p_nQuality, std::vector<uint8_t>& p_vecJpeg) {
    const size_t rowBytes = static_cast<size_t>(p_stPicture.width) * 3;
    if (p_stPicture.width <= 0 || p_stPicture.height <= 0 ||
        p_stPicture.rgb.size() != rowBytes * static_cast<size_t>(p_stPicture.height))
        return false;
    Context context;
    const bool done = compress(p_stPicture, p_nQuality, context);
    if (done) p_vecJpeg.assign(context.out, context.out + context.outSize);
    jpeg_destroy_compress(&context.info);
    free(context.out);
    return done;
}

}  // namespace workbench
