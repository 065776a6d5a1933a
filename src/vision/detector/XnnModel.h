#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Result.h"
#include "vision/detector/TfliteModel.h"

struct xnn_runtime;
struct pthreadpool;

namespace varrelin::detector {

// A pool of worker threads for the inference runtime; 1 thread means "run on the caller".
class ThreadPool {
  public:
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    pthreadpool* get() const { return pool_; }
    int threads() const { return threads_; }

  private:
    pthreadpool* pool_ = nullptr;
    int threads_ = 1;
};

// One model turned into an XNNPACK runtime: fp16 weights converted to fp32 at load (the
// DEQUANTIZE nodes are folded away), activations fp32. Inputs and outputs are plain float
// buffers in the model's own layout (NHWC), set up once.
class XnnModel {
  public:
    ~XnnModel();
    XnnModel(const XnnModel&) = delete;
    XnnModel& operator=(const XnnModel&) = delete;

    // Builds the runtime, or says why the model uses something we cannot run.
    // pool may be null (single thread) and must outlive the model.
    static Result<std::unique_ptr<XnnModel>> build(const Model& model, const ThreadPool* pool);
    // Reads a model file and builds it; messages name the file where the reader does not.
    static Result<std::unique_ptr<XnnModel>> load(const std::filesystem::path& file,
                                                  const ThreadPool* pool);

    size_t inputCount() const { return inputs_.size(); }
    size_t outputCount() const { return outputs_.size(); }
    float* input(size_t i) { return inputs_[i].data.data(); }
    const std::vector<int>& inputShape(size_t i) const { return inputs_[i].shape; }
    const float* output(size_t i) const { return outputs_[i].data.data(); }
    size_t outputSize(size_t i) const { return outputs_[i].size; }
    const std::vector<int>& outputShape(size_t i) const { return outputs_[i].shape; }

    // Whether a tensor shape is exactly `want`.
    static bool shapeIs(const std::vector<int>& shape, std::initializer_list<int> want);

    // Runs the model on the current input buffers. False when the runtime fails.
    bool run();

  private:
    XnnModel() = default;
    struct Buffer {
        std::vector<int> shape;
        size_t size = 0;
        std::vector<float> data;  // size plus slack: the runtime may read a little past the end
    };
    // A model output that is the concatenation of runtime outputs (done here, after the run).
    struct Concat {
        size_t output = 0;
        std::vector<size_t> parts;  // indices into partBuffers_
        size_t outer = 1;
    };

    xnn_runtime* runtime_ = nullptr;
    std::vector<std::vector<float>> constants_;
    std::vector<Buffer> inputs_;
    std::vector<Buffer> outputs_;
    std::vector<Buffer> partBuffers_;
    std::vector<Concat> concats_;
    friend class GraphBuilder;
};

}  // namespace varrelin::detector
