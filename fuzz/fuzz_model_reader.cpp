// The .tflite reader takes files from outside: it must refuse anything malformed without reading
// out of bounds, and what it accepts must describe tensors that lie inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vision/detector/TfliteModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varrelin::detector;
    auto model = readModel(std::vector<uint8_t>(data, data + size));
    if (!model) {
        if (model.message().empty()) std::abort();  // a refusal always says why
        return 0;
    }
    const int tensors = static_cast<int>(model->tensors.size());
    for (const auto& t : model->tensors) {
        if (t.dataOffset + t.dataSize > model->bytes.size()) std::abort();
        if (t.isConstant() && t.dataSize != t.elementCount() * elementSize(t.type)) std::abort();
    }
    for (const auto& op : model->operators) {
        for (int i : op.inputs)
            if (i < -1 || i >= tensors) std::abort();
        for (int i : op.outputs)
            if (i < 0 || i >= tensors) std::abort();
    }
    return 0;
}
