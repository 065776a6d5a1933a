#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/Result.h"

namespace varrelin::detector {

// The parts of a .tflite model (one subgraph, float activations) that the hand models use, read
// straight from the flatbuffer tables. The file is outside input: every offset, size and index is
// checked, and anything that does not fit is rejected with a message.
enum class TensorType { float32, float16, int32, other };

struct Tensor {
    std::vector<int> shape;
    TensorType type = TensorType::other;
    std::string name;
    // Constant contents: a byte range of Model::bytes; size 0 for activations.
    size_t dataOffset = 0;
    size_t dataSize = 0;

    bool isConstant() const { return dataSize > 0; }
    size_t elementCount() const;
};

enum class Padding { same, valid };
enum class Activation { none, relu, reluN1To1, relu6, tanh, other };

// Builtin operator codes of the format that the builder understands.
namespace OpCode {
inline constexpr int add = 0;
inline constexpr int averagePool2d = 1;
inline constexpr int concatenation = 2;
inline constexpr int conv2d = 3;
inline constexpr int depthwiseConv2d = 4;
inline constexpr int dequantize = 6;
inline constexpr int fullyConnected = 9;
inline constexpr int logistic = 14;
inline constexpr int maxPool2d = 17;
inline constexpr int mul = 18;
inline constexpr int relu = 19;
inline constexpr int relu6 = 21;
inline constexpr int reshape = 22;
inline constexpr int resizeBilinear = 23;
inline constexpr int pad = 34;
inline constexpr int mean = 40;
inline constexpr int prelu = 54;
}  // namespace OpCode

struct Operator {
    int code = -1;
    std::vector<int> inputs;  // tensor indices; -1 for an omitted optional input
    std::vector<int> outputs;
    // Options, with the format's defaults when absent.
    Padding padding = Padding::same;
    int strideW = 1, strideH = 1;
    int dilationW = 1, dilationH = 1;
    int filterW = 1, filterH = 1;
    int depthMultiplier = 1;
    Activation activation = Activation::none;
    int axis = 0;
    bool keepDims = false;
    bool alignCorners = false;
    bool halfPixelCenters = false;
};

struct Model {
    std::vector<std::uint8_t> bytes;
    std::vector<Tensor> tensors;
    std::vector<Operator> operators;
    std::vector<int> inputs;
    std::vector<int> outputs;

    const std::uint8_t* data(const Tensor& t) const { return bytes.data() + t.dataOffset; }
};

// Parses a model held in memory, or says why it cannot.
Result<Model> readModel(std::vector<std::uint8_t> bytes);
// Reads a model file; the message names the file.
Result<Model> loadModel(const std::filesystem::path& path);

size_t elementSize(TensorType type);

}  // namespace varrelin::detector
