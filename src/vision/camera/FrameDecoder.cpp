/*
 * Turns a camera buffer or an OpenCV picture into an RGB Image at a reduced working size.
 * decodeFrame branches on the buffer's format: a JPEG goes through libjpeg, which scales while it
 * decodes, YUYV is converted at full size and then shrunk, and BGR is passed on to decodeBgr. Each
 * path takes its divisor from reductionFor, so equal widths shrink by the same factor whatever the
 * format. Costs are added to the caller's times only when a picture comes out.
 */
#include "vision/camera/FrameDecoder.h"

#include <jpeglib.h>
#include <malloc.h>

#include <csetjmp>
#include <cstdio>
#include <mutex>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "common/Clock.h"

namespace varrelin {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back
// into decodeJpeg. Warnings (a truncated frame from a camera, say) are not printed.
struct JpegError {
    // Must stay the first member: libjpeg hands jpegFailed a pointer to the manager alone, which
    // is cast back to the whole JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFailed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// A warning does not fail the decode: a picture cut short still counts as decoded, with the
// missing part filled in by libjpeg.
void jpegMessage(j_common_ptr, int) {}

// Decodes into `out` (allocated here once the size is known). Nothing with a destructor lives
// in this frame, since a fatal error leaves it by longjmp.
bool decodeJpeg(const std::uint8_t* data, std::size_t size, Image& out) {
    if (!data || size < 4) return false;
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFailed;
    error.manager.emit_message = jpegMessage;
    jpeg_create_decompress(&info);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_RGB;
    info.scale_num = 1;
    // Set after the header is read, which supplies the width and resets the scale, and before
    // decompression starts. A 1280 wide JPEG gets 1/2 and comes out 640 wide.
    info.scale_denom = static_cast<unsigned int>(reductionFor(static_cast<int>(info.image_width)));
    jpeg_calc_output_dimensions(&info);
    out = Image(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.row(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// The working-size copy of an RGB or BGR picture, as RGB.
Image reducedRgb(const cv::Mat& picture, bool swapRedBlue) {
    const int r = reductionFor(picture.cols);
    cv::Mat small = picture;
    if (r > 1) {
        // Shrinking before the red and blue swap leaves fewer pixels to convert.
        cv::resize(picture, small, cv::Size(picture.cols / r, picture.rows / r), 0, 0,
                   cv::INTER_AREA);
    }
    Image out(small.cols, small.rows);
    // A header over out's own pixels. The calls below fill it in place because size and type
    // already match; on a mismatch OpenCV would allocate another buffer and out would stay
    // unfilled.
    cv::Mat dst(small.rows, small.cols, CV_8UC3, out.pixels.data());
    if (swapRedBlue) {
        cv::cvtColor(small, dst, cv::COLOR_BGR2RGB);
    } else {
        small.copyTo(dst);
    }
    return out;
}

}  // namespace

void prepareForFrames() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Above a 1080p RGB frame; below this a freed block is kept for the next frame.
        constexpr int kFrameBytes = 16 << 20;
        // 16 << 20 is 16,777,216 bytes; a 1920 x 1080 RGB frame takes 6,220,800.
        mallopt(M_MMAP_THRESHOLD, kFrameBytes);
        mallopt(M_TRIM_THRESHOLD, kFrameBytes);
        cv::setNumThreads(0);
    });
}

// Tests one doubling ahead: 1920 / 2 = 960 is wide enough, 1920 / 4 = 480 is not, so the result is
// 2. Widths below 1280 stay at 1.
int reductionFor(int width) {
    int r = 1;
    while (r < 8 && width / (2 * r) >= kWorkingWidth) r *= 2;
    return r;
}

std::optional<Image> decodeFrame(const RawFrame& frame, CaptureTimes* times) {
    const double t0 = SystemClock::instance().now();
    switch (frame.format) {
        case PixelFormat::mjpeg: {
            Image out;
            if (!decodeJpeg(frame.data, frame.size, out)) return std::nullopt;
            if (times) times->decodeSeconds += SystemClock::instance().now() - t0;
            return out;
        }
        case PixelFormat::yuyv:
        case PixelFormat::bgr: {
            const bool yuyv = frame.format == PixelFormat::yuyv;
            const std::size_t packed = static_cast<std::size_t>(frame.width) * (yuyv ? 2 : 3);
            const std::size_t stride = frame.stride ? frame.stride : packed;
            // The last row may lack its padding: a 4 x 2 BGR picture with stride 16 needs 16 + 12
            // = 28 bytes. YUYV needs an even width because two pixels share one U and V.
            if (!frame.data || frame.width <= 0 || frame.height <= 0 || stride < packed ||
                (yuyv && frame.width % 2 != 0) ||
                frame.size < stride * static_cast<std::size_t>(frame.height - 1) + packed)
                return std::nullopt;
            const cv::Mat in(frame.height, frame.width, yuyv ? CV_8UC2 : CV_8UC3,
                             const_cast<std::uint8_t*>(frame.data), stride);
            if (!yuyv) return decodeBgr(in, times);
            cv::Mat rgb;
            cv::cvtColor(in, rgb, cv::COLOR_YUV2RGB_YUYV);
            Image out = reducedRgb(rgb, false);
            if (times) times->convertSeconds += SystemClock::instance().now() - t0;
            return out;
        }
    }
    return std::nullopt;
}

std::optional<Image> decodeBgr(const cv::Mat& bgr, CaptureTimes* times) {
    if (bgr.empty() || bgr.depth() != CV_8U) return std::nullopt;
    const double t0 = SystemClock::instance().now();
    Image out;
    if (bgr.channels() == 3) {
        out = reducedRgb(bgr, true);
    } else {
        cv::Mat colour;
        cv::cvtColor(bgr, colour, bgr.channels() == 4 ? cv::COLOR_BGRA2BGR : cv::COLOR_GRAY2BGR);
        out = reducedRgb(colour, true);
    }
    if (times) times->convertSeconds += SystemClock::instance().now() - t0;
    return out;
}

}  // namespace varrelin
