#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tracking/FrameSource.h"
#include "tracking/Image.h"

namespace cv {
class Mat;
}

namespace varrelin {

// How a camera buffer holds its picture.
enum class PixelFormat {
    mjpeg,  // one JPEG picture
    yuyv,   // packed 4:2:2, Y0 U Y1 V, two bytes a pixel
    bgr,    // 8-bit blue, green, red, as OpenCV decodes other formats
};

// One undecoded camera buffer. `stride` is the row length in bytes (yuyv, bgr); 0: packed.
struct RawFrame {
    PixelFormat format = PixelFormat::mjpeg;
    int width = 0;  // yuyv and bgr; a JPEG says its own size
    int height = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t stride = 0;
};

// The width frames are decoded to: the preview is at most this wide, and the detector's hand
// crops place the joints as well from it as from a frame twice as wide (to about a thousandth of
// the image height on the shared clips), so a larger frame is only more pixels to decode.
constexpr int kWorkingWidth = 640;

// The name of the thread a camera source grabs and decodes its frames on (at most 15
// characters, as thread names go).
constexpr const char* kCaptureThreadName = "varrelin.grab";

// Sets up the process for a stream of frames: buffers of a few megabytes are freed and allocated
// again for every frame, and the C library would give each back to the kernel and fault it in
// anew (on the shared clips a third of the time spent outside the detector); they stay in the
// heap instead. OpenCV's worker threads go too: on pictures this small they cost more than they
// save, spinning after every call. Once per process; later calls do nothing.
void prepareForFrames();

// How many times smaller than `width` a frame is decoded: the largest of 1, 2, 4 and 8 that
// keeps it at least kWorkingWidth wide.
int reductionFor(int width);

// The frame as RGB at its working size (reductionFor), with one colour conversion: a JPEG is
// decoded by libjpeg at the reduced size straight to RGB; YUYV is converted once, then halved;
// BGR is halved while it stays wide enough and only then turned into RGB. None when the buffer
// holds no picture (a broken JPEG, a size that does not match). `times`, when given, gets what
// the decoding and the conversion cost.
std::optional<Image> decodeFrame(const RawFrame& frame, CaptureTimes* times = nullptr);

// An OpenCV BGR picture (a video file's frame) at its working size, as RGB.
std::optional<Image> decodeBgr(const cv::Mat& bgr, CaptureTimes* times = nullptr);

}  // namespace varrelin
