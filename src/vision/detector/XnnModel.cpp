/*
 * Builds an XNNPACK runtime from a parsed Model and runs it. GraphBuilder makes several passes
 * over the operators, each leaving maps keyed by tensor index for the next: folded constants
 * first, then planned concatenations, external values, live operators and finally nodes. The
 * XnnModel owns what the runtime points at, namely converted constants and the input, output and
 * part buffers, so the Model may go away after the build. A caller fills the inputs, calls run()
 * and reads the outputs. run() invokes the runtime and then joins the part buffers of the
 * concatenated outputs, whose values the runtime itself does not produce.
 */
#include "vision/detector/XnnModel.h"

#include <pthreadpool.h>
#include <xnnpack.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <set>

namespace varrelin::detector {

namespace {

// XNNPACK kernels load whole vectors and may read a little past the last element, so buffers are
// allocated longer than their element count.
constexpr size_t kSlack = 16;  // floats of slack after every buffer handed to the runtime

// Runs xnn_initialize() once per process, even with several threads loading models, and hands the
// same result to later callers; a failure is not retried.
bool initializeXnn() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = xnn_initialize(nullptr) == xnn_status_success; });
    return ok;
}

// Widens an IEEE half to a float by moving its bit fields. 0x3c00 has exponent 15 and mantissa 0,
// giving 127 << 23, which is 1.0; 0xc000 gives -2.0.
float halfToFloat(uint16_t h) {
    const uint32_t sign = (h & 0x8000u) << 16;
    const uint32_t exp = (h >> 10) & 0x1f;
    const uint32_t mant = h & 0x3ffu;
    uint32_t bits;
    if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else {
            // Subnormal: value = mant * 2^-24.
            float f = std::ldexp(static_cast<float>(mant), -24);
            // A half subnormal is a normal float, so it is computed rather than shifted: mantissa
            // 1 gives 2^-24.
            return sign ? -f : f;
        }
    } else if (exp == 31) {
        // Infinity and NaN keep the all-ones exponent; the shifted mantissa tells the two apart.
        bits = sign | 0x7f800000u | (mant << 13);
    } else {
        bits = sign | ((exp - 15 + 127) << 23) | (mant << 13);
    }
    float f;
    // Copying the bits avoids reading an integer through a float pointer, which would be undefined
    // behaviour.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

struct Clamp {
    float min, max;
};

// XNNPACK nodes take a fused activation as an output range. Activations that are not a plain
// clamp, such as tanh, give none, and the caller turns that into a build error.
std::optional<Clamp> clampFor(Activation a) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    switch (a) {
        case Activation::none:
            return Clamp{-inf, inf};
        case Activation::relu:
            return Clamp{0, inf};
        case Activation::reluN1To1:
            return Clamp{-1, 1};
        case Activation::relu6:
            return Clamp{0, 6};
        default:
            return std::nullopt;
    }
}

// Output height/width of a windowed operator, as the format computes it.
bool spatialFits(const Operator& op, const std::vector<int>& in, const std::vector<int>& out,
                 int kh, int kw) {
    if (in.size() != 4 || out.size() != 4 || in[0] != out[0]) return false;
    auto size = [&](int n, int k, int stride, int dilation) {
        // Rounds up and ignores the kernel: 192 with stride 2 gives 193 / 2 = 96.
        if (op.padding == Padding::same) return (n + stride - 1) / stride;
        // A dilated kernel spans (k - 1) * dilation + 1 elements: k = 3 with dilation 2 covers 5,
        // so n = 7 with stride 1 gives 3 positions. A kernel larger than the input gives 0, which
        // matches no tensor, as readModel() refuses sizes below 1.
        const int eff = (k - 1) * dilation + 1;
        return n >= eff ? (n - eff) / stride + 1 : 0;
    };
    return out[1] == size(in[1], kh, op.strideH, op.dilationH) &&
           out[2] == size(in[2], kw, op.strideW, op.dilationW);
}

// The numpy-style broadcast of two shapes, or none when they do not broadcast.
std::optional<std::vector<int>> broadcast(const std::vector<int>& a, const std::vector<int>& b) {
    std::vector<int> out(std::max(a.size(), b.size()));
    for (size_t i = 0; i < out.size(); ++i) {
        // Shapes align at their last dimension, and the shorter one is padded with ones in front:
        // {4, 1} and {3} give {4, 3}.
        const int x = i < out.size() - a.size() ? 1 : a[i - (out.size() - a.size())];
        const int y = i < out.size() - b.size() ? 1 : b[i - (out.size() - b.size())];
        if (x != y && x != 1 && y != 1) return std::nullopt;
        out[i] = std::max(x, y);
    }
    return out;
}

}  // namespace

// For one thread no pool is created; pool_ then stays null, and XNNPACK does the work on the
// calling thread.
ThreadPool::ThreadPool(int threads) : threads_(std::max(1, threads)) {
    if (threads_ > 1) pool_ = pthreadpool_create(static_cast<size_t>(threads_));
}

ThreadPool::~ThreadPool() {
    if (pool_) pthreadpool_destroy(pool_);
}

XnnModel::~XnnModel() {
    // This body runs before the members are destroyed, so the runtime goes while the buffers it
    // points at still exist.
    if (runtime_) xnn_delete_runtime(runtime_);
}

// Walks the model's operators and defines the matching XNNPACK values and nodes.
class GraphBuilder {
  public:
    GraphBuilder(const Model& m, XnnModel& x) : model(m), out(x) {}

    bool fail(const std::string& what) {
        why_ = what;
        return false;
    }

    // Why the last pass failed; empty when it gave no reason.
    const std::string& why() const { return why_; }

    // The passes in order; each fails with the reason in why().
    bool build(const ThreadPool* pool) {
        if (!initializeXnn()) return fail("the inference runtime cannot start on this processor");
        // The order matters: folding fills alias, which the constant tests of later passes use;
        // the concatenation plan fixes how many external values there are; and liveness has to be
        // known before nodes are checked and defined. The && chain stops at the first failure.
        return checkTensorTypes() && foldDequantized() && planOutputConcatenations() &&
               defineExternalValues() && findLiveOperators() && checkWrittenOnce() &&
               defineNodes() && createRuntime(pool);
    }

    // Only float and int32 tensors are read.
    bool checkTensorTypes() {
        for (const Tensor& t : model.tensors) {
            if (t.type != TensorType::float32 && t.type != TensorType::float16 &&
                t.type != TensorType::int32)
                return fail("tensor " + t.name + " has an unsupported type");
        }
        return true;
    }

    // Constants behind DEQUANTIZE are folded: the output stands for the converted input.
    bool foldDequantized() {
        for (const Operator& op : model.operators) {
            if (op.code != OpCode::dequantize) continue;
            // Requiring the input itself to hold data means an alias leads straight to a constant,
            // so resolve() needs a single step and chains cannot arise.
            if (op.inputs.size() != 1 || op.outputs.size() != 1 || op.inputs[0] < 0 ||
                !model.tensors[op.inputs[0]].isConstant())
                return fail("a DEQUANTIZE node has no constant input");
            alias[op.outputs[0]] = op.inputs[0];
        }
        return true;
    }

    // Concatenations feeding a model output are done after the run.
    bool planOutputConcatenations() {
        std::map<int, size_t> outputIndex;
        // Maps a tensor index to its position among the model outputs, which is what run() needs
        // to find the destination buffer.
        for (size_t i = 0; i < model.outputs.size(); ++i) outputIndex[model.outputs[i]] = i;
        for (size_t i = 0; i < model.operators.size(); ++i) {
            const Operator& op = model.operators[i];
            if (op.code != OpCode::concatenation) continue;
            auto it = outputIndex.find(op.outputs[0]);
            if (it == outputIndex.end())
                return fail("concatenation inside the graph is not supported");
            XnnModel::Concat c;
            c.output = it->second;
            const Tensor& o = model.tensors[op.outputs[0]];
            // A negative axis counts from the end: -1 on a 3-D output becomes 2.
            int axis = op.axis < 0 ? op.axis + static_cast<int>(o.shape.size()) : op.axis;
            if (axis < 0 || axis >= static_cast<int>(o.shape.size()))
                return fail("concatenation axis is out of range");
            // The number of separate runs to interleave is the product of the dimensions before
            // the axis. For an output of {1, 2016, 18} joined on axis 1 this multiplies by 1.
            for (int a = 0; a < axis; ++a) c.outer *= static_cast<size_t>(o.shape[a]);
            size_t total = 0;
            for (int in : op.inputs) {
                // Each part becomes an external output that the runtime writes into, which a
                // constant cannot be.
                if (in < 0 || isConstantTensor(in)) return fail("concatenation of a constant");
                const Tensor& t = model.tensors[in];
                if (t.shape.size() != o.shape.size()) return fail("concatenation ranks differ");
                total += t.elementCount();
                // The index is taken before the buffer is appended, so partOf, c.parts and
                // partBuffers_ agree. It also determines the part's external id later.
                partOf[in] = out.partBuffers_.size();
                c.parts.push_back(out.partBuffers_.size());
                out.partBuffers_.push_back(bufferFor(t.shape));
            }
            if (total != o.elementCount()) return fail("concatenation sizes do not add up");
            for (size_t p : c.parts) {
                // A matching total is not enough: parts of 3 and 5 elements fill an output of 8,
                // but with 2 outer runs neither splits evenly and run() would copy the wrong
                // counts.
                if (out.partBuffers_[p].size % c.outer != 0)
                    return fail("concatenation parts do not fit");
            }
            out.concats_.push_back(std::move(c));
            concatOutputs.insert({op.outputs[0], 0});
        }
        return true;
    }

    // The model's inputs, outputs and concatenation parts are the graph's external values.
    bool defineExternalValues() {
        // Ids are handed out as inputs, then outputs, then parts. With 1 input, 2 outputs and 2
        // parts, the input is 0, the outputs are 1 and 2 and the parts 3 and 4. createRuntime()
        // repeats the same arithmetic and must stay in step.
        const uint32_t external = static_cast<uint32_t>(model.inputs.size() + model.outputs.size() +
                                                        out.partBuffers_.size());
        if (xnn_create_subgraph(external, 0, &subgraph) != xnn_status_success)
            return fail("cannot create the inference graph");

        for (size_t i = 0; i < model.inputs.size(); ++i) {
            const Tensor& t = model.tensors[model.inputs[i]];
            if (t.type != TensorType::float32 || t.isConstant())
                return fail("model input is not a float activation");
            out.inputs_.push_back(bufferFor(t.shape));
            uint32_t id;
            if (!defineValue(t.shape, nullptr, static_cast<uint32_t>(i),
                             XNN_VALUE_FLAG_EXTERNAL_INPUT, &id))
                return false;
            values[model.inputs[i]] = id;
        }
        for (size_t i = 0; i < model.outputs.size(); ++i) {
            const Tensor& t = model.tensors[model.outputs[i]];
            out.outputs_.push_back(bufferFor(t.shape));
            // The buffer above is still needed, because run() assembles the output there. The
            // runtime does not produce this tensor, so its id stays reserved but undefined.
            if (concatOutputs.count(model.outputs[i])) continue;
            uint32_t id;
            if (!defineValue(t.shape, nullptr, static_cast<uint32_t>(model.inputs.size() + i),
                             XNN_VALUE_FLAG_EXTERNAL_OUTPUT, &id))
                return false;
            values[model.outputs[i]] = id;
        }
        for (auto [tensor, part] : partOf) {
            uint32_t id;
            if (!defineValue(
                    model.tensors[tensor].shape, nullptr,
                    static_cast<uint32_t>(model.inputs.size() + model.outputs.size() + part),
                    XNN_VALUE_FLAG_EXTERNAL_OUTPUT, &id))
                return false;
            values[tensor] = id;
        }
        return true;
    }

    // Nodes whose results nobody reads are left out (the runtime does not accept them).
    bool findLiveOperators() {
        live.assign(model.operators.size(), false);
        // Seeded with the model outputs; walking the operators backwards then adds the inputs of
        // each one found to be needed, so a single sweep is enough when producers precede their
        // consumers.
        std::set<int> needed(model.outputs.begin(), model.outputs.end());
        for (size_t i = model.operators.size(); i-- > 0;) {
            const Operator& op = model.operators[i];
            if (std::none_of(op.outputs.begin(), op.outputs.end(),
                             [&](int t) { return needed.count(t) > 0; }))
                continue;
            live[i] = true;
            for (int t : op.inputs)
                if (t >= 0) needed.insert(t);
        }
        return true;
    }

    // Every activation is written once, before it is read.
    bool checkWrittenOnce() {
        // Starting with the model inputs also means that an operator writing to an input is
        // refused as a second write.
        std::set<int> available(model.inputs.begin(), model.inputs.end());
        for (size_t i = 0; i < model.operators.size(); ++i) {
            if (!live[i]) continue;
            const Operator& op = model.operators[i];
            // Constants need no writer. isConstantTensor() looks through the alias, so the output
            // of a folded DEQUANTIZE counts as one.
            for (int t : op.inputs)
                if (t >= 0 && !isConstantTensor(t) && !available.count(t))
                    return fail("operator " + std::to_string(i) +
                                " reads a tensor before it is written");
            for (int t : op.outputs)
                if (!available.insert(t).second || model.tensors[t].isConstant())
                    return fail("operator " + std::to_string(i) +
                                " writes a tensor that is already set");
        }
        return true;
    }

    // One XNNPACK node per live operator.
    bool defineNodes() {
        for (size_t i = 0; i < model.operators.size(); ++i) {
            if (!live[i]) continue;
            if (!defineNode(model.operators[i])) {
                // Puts the operator's position in front of the reason that the define function
                // left behind, or supplies a general message if it left none.
                why_ = why_.empty() ? "operator " + std::to_string(i) + " cannot be built"
                                    : "operator " + std::to_string(i) + ": " + why_;
                return false;
            }
        }
        return true;
    }

    // The runtime, with every external value bound to its buffer.
    bool createRuntime(const ThreadPool* pool) {
        xnn_runtime_t runtime = nullptr;
        // A null pool means single-threaded execution. With a pool, the flag asks the workers to
        // yield to the system scheduler when their work is done.
        const auto status =
            xnn_create_runtime_v2(subgraph, pool ? pool->get() : nullptr,
                                  pool && pool->get() ? XNN_FLAG_YIELD_WORKERS : 0, &runtime);
        // The runtime no longer needs the subgraph once it has been created. Clearing the pointer
        // keeps the destructor from deleting it a second time.
        xnn_delete_subgraph(subgraph);
        subgraph = nullptr;
        if (status != xnn_status_success) return fail("the inference runtime rejected the model");
        // Ownership passes on before the buffers are bound, so a failure below still has the
        // runtime deleted by ~XnnModel().
        out.runtime_ = runtime;

        // Addresses are taken now that no more buffers will be added to the lists. The runtime
        // keeps them, so these buffers must not be reallocated afterwards.
        std::vector<xnn_external_value> ext;
        for (size_t i = 0; i < out.inputs_.size(); ++i)
            ext.push_back({static_cast<uint32_t>(i), out.inputs_[i].data.data()});
        for (size_t i = 0; i < out.outputs_.size(); ++i) {
            if (concatOutputs.count(model.outputs[i])) continue;
            ext.push_back(
                {static_cast<uint32_t>(model.inputs.size() + i), out.outputs_[i].data.data()});
        }
        for (size_t p = 0; p < out.partBuffers_.size(); ++p)
            ext.push_back({static_cast<uint32_t>(model.inputs.size() + model.outputs.size() + p),
                           out.partBuffers_[p].data.data()});
        if (xnn_setup_runtime(runtime, ext.size(), ext.data()) != xnn_status_success)
            return fail("the inference runtime cannot bind its buffers");
        return true;
    }

    // Covers the passes that fail between creating the subgraph and creating the runtime.
    ~GraphBuilder() {
        if (subgraph) xnn_delete_subgraph(subgraph);
    }

  private:
    // The recorded size leaves out the slack, so code that copies or compares by size sees the
    // tensor's real element count. An empty shape gives one element.
    static XnnModel::Buffer bufferFor(const std::vector<int>& shape) {
        XnnModel::Buffer b;
        b.shape = shape;
        b.size = 1;
        for (int d : shape) b.size *= static_cast<size_t>(d);
        b.data.assign(b.size + kSlack, 0.0f);
        return b;
    }

    // Leads from a DEQUANTIZE output to the constant behind it; other tensors resolve to
    // themselves.
    int resolve(int tensor) const {
        auto it = alias.find(tensor);
        return it == alias.end() ? tensor : it->second;
    }
    bool isConstantTensor(int tensor) const { return model.tensors[resolve(tensor)].isConstant(); }

    bool defineValue(const std::vector<int>& shape, const void* data, uint32_t externalId,
                     uint32_t flags, uint32_t* id) {
        // XNNPACK takes dimensions as size_t and copies them while defining the value, so a local
        // vector is enough.
        std::vector<size_t> dims(shape.begin(), shape.end());
        if (xnn_define_tensor_value(subgraph, xnn_datatype_fp32, dims.size(), dims.data(), data,
                                    externalId, flags, id) != xnn_status_success)
            return fail("cannot define a tensor");
        return true;
    }

    // The float contents of a constant tensor, converted once.
    const std::vector<float>* constantData(int tensor) {
        // The cache is keyed by the resolved index, so a constant and its DEQUANTIZE output share
        // one converted copy.
        const int t = resolve(tensor);
        auto it = floatConstants.find(t);
        if (it != floatConstants.end()) return &out.constants_[it->second];
        const Tensor& c = model.tensors[t];
        if (!c.isConstant()) return nullptr;
        // Copied even when the file already holds floats: the copy adds the slack, is suitably
        // aligned and outlives the Model, whose bytes may be freed after the build.
        std::vector<float> v(c.elementCount() + kSlack, 0.0f);
        const uint8_t* src = model.data(c);
        if (c.type == TensorType::float16) {
            for (size_t i = 0; i < c.elementCount(); ++i) {
                uint16_t h;
                std::memcpy(&h, src + 2 * i, 2);
                v[i] = halfToFloat(h);
            }
        } else if (c.type == TensorType::float32) {
            std::memcpy(v.data(), src, c.elementCount() * 4);
        } else {
            return nullptr;
        }
        // XNNPACK keeps the address of the float data. Storing further constants may move the
        // vector objects but not their heap blocks, so addresses already handed out stay valid.
        out.constants_.push_back(std::move(v));
        floatConstants[t] = out.constants_.size() - 1;
        return &out.constants_.back();
    }

    // Reads an operand that describes the operation, such as axes or paddings. None covers an
    // omitted tensor, one computed at run time and one of another type alike, so callers need a
    // single test.
    std::optional<std::vector<int32_t>> intConstant(int tensor) const {
        if (tensor < 0) return std::nullopt;
        const Tensor& c = model.tensors[resolve(tensor)];
        if (!c.isConstant() || c.type != TensorType::int32) return std::nullopt;
        std::vector<int32_t> v(c.elementCount());
        std::memcpy(v.data(), model.data(c), v.size() * 4);
        return v;
    }

    // The value of a tensor: static for constants (optionally with another shape), defined on first
    // use.
    std::optional<uint32_t> value(int tensor, const std::vector<int>* shapeOverride = nullptr) {
        if (tensor < 0) return std::nullopt;
        const int t = resolve(tensor);
        const std::vector<int>& shape = shapeOverride ? *shapeOverride : model.tensors[t].shape;
        if (model.tensors[t].isConstant()) {
            const auto* data = constantData(t);
            if (!data) {
                fail("constant " + model.tensors[t].name + " is not float");
                return std::nullopt;
            }
            uint32_t id;
            // Constants are not entered in values, so each use defines its own value over the
            // shared data. That lets one constant appear with different shapes.
            if (!defineValue(shape, data->data(), XNN_INVALID_VALUE_ID, 0, &id))
                return std::nullopt;
            return id;
        }
        auto it = values.find(t);
        // An activation keeps the shape it was first defined with; a shapeOverride passed on a
        // later call has no effect.
        if (it != values.end()) return it->second;
        uint32_t id;
        if (!defineValue(shape, nullptr, XNN_INVALID_VALUE_ID, 0, &id)) return std::nullopt;
        values[t] = id;
        // Recorded because an override can differ from the model's shape, and later nodes have to
        // be checked against what XNNPACK was really told.
        valueShapes[t] = shape;
        return id;
    }

    // The shape an operand has in the XNNPACK graph, or the model's own if none was recorded. The
    // returned reference survives later value() calls, since inserting into a std::map does not
    // move its entries.
    const std::vector<int>& shapeOf(int tensor) {
        tensor = resolve(tensor);
        auto it = valueShapes.find(tensor);
        return it != valueShapes.end() ? it->second : model.tensors[tensor].shape;
    }

    // One operator's node, by its kind; DEQUANTIZE was folded and the concatenations run after
    // the model.
    bool defineNode(const Operator& op) {
        switch (op.code) {
            case OpCode::dequantize:
                return true;
            case OpCode::concatenation:
                return true;  // done after the run
            case OpCode::conv2d:
            case OpCode::depthwiseConv2d:
                return defineConvolution(op);
            case OpCode::add:
                return defineAdd(op);
            case OpCode::fullyConnected:
                return defineFullyConnected(op);
            case OpCode::logistic:
                return defineLogistic(op);
            case OpCode::maxPool2d:
                return defineMaxPool(op);
            case OpCode::mean:
                return defineMean(op);
            case OpCode::prelu:
                return definePrelu(op);
            case OpCode::pad:
                return definePad(op);
            case OpCode::reshape:
                return defineReshape(op);
            case OpCode::resizeBilinear:
                return defineResizeBilinear(op);
            default:
                // Refusing here makes the whole build fail, so a model is not run with a step
                // missing.
                return fail("operator code " + std::to_string(op.code) + " is not supported");
        }
    }

    // The operator's i-th input tensor; -1 where it has none (an optional input left out).
    static int input(const Operator& op, size_t i) {
        return i < op.inputs.size() ? op.inputs[i] : -1;
    }

    // ---- layers with weights ----

    // CONV_2D and DEPTHWISE_CONV_2D, with constant weights and an optional constant bias.
    bool defineConvolution(const Operator& op) {
        const auto& T = model.tensors;
        const int o = op.outputs[0];
        const auto clamp = clampFor(op.activation);
        if (!clamp) return fail("unsupported activation");
        const int x = input(op, 0), w = input(op, 1), b = input(op, 2);
        if (x < 0 || w < 0 || !isConstantTensor(w))
            return fail("convolution needs constant weights");
        // CONV_2D weights are laid out as output channels, height, width, input channels.
        // Depthwise weights are 1, height, width, output channels. Hence ws[1] and ws[2] are the
        // kernel size in both cases.
        const auto& ws = T[resolve(w)].shape;
        const auto& xs = shapeOf(x);
        if (ws.size() != 4 || xs.size() != 4) return fail("convolution shapes are not 4-D");
        const auto& os = T[o].shape;
        if (!spatialFits(op, xs, os, ws[1], ws[2]))
            return fail("convolution output size does not fit");
        // Safe to index dimension 3, as spatialFits() has confirmed that both shapes are 4-D.
        // Requiring ws[3] == xs[3] also rules out grouped CONV_2D, which matches the single group
        // passed below.
        if (op.code == OpCode::conv2d ? (os[3] != ws[0] || ws[3] != xs[3])
                                      : (ws[0] != 1 || os[3] != ws[3]))
            return fail("convolution channels do not match");
        if (b >= 0 && (!isConstantTensor(b) ||
                       T[resolve(b)].elementCount() !=
                           static_cast<size_t>(op.code == OpCode::conv2d ? ws[0] : ws[3])))
            return fail("convolution bias does not fit");
        auto xi = value(x), wi = value(w), oi = value(o);
        // XNN_INVALID_VALUE_ID tells XNNPACK there is no bias, while an empty optional means that
        // defining one failed.
        std::optional<uint32_t> bi =
            b >= 0 ? value(b) : std::optional<uint32_t>(XNN_INVALID_VALUE_ID);
        if (!xi || !wi || !oi || !bi) return false;
        // With SAME padding XNNPACK works out the amounts itself, which requires the four explicit
        // paddings to be zero; for VALID the zeros are meant literally.
        const uint32_t flags = op.padding == Padding::same ? XNN_FLAG_TENSORFLOW_SAME_PADDING : 0;
        xnn_status s;
        if (op.code == OpCode::conv2d) {
            s = xnn_define_convolution_2d(subgraph, 0, 0, 0, 0, ws[1], ws[2], op.strideH,
                                          op.strideW, op.dilationH, op.dilationW, 1, ws[3], ws[0],
                                          clamp->min, clamp->max, *xi, *wi, *bi, *oi, flags);
        } else {
            const int channels = xs[3];
            if (channels <= 0 || ws[3] % channels != 0)
                return fail("depthwise channels do not match");
            // The multiplier comes from the weights rather than from the option field: 32 weight
            // channels over 16 input channels give 2.
            s = xnn_define_depthwise_convolution_2d(subgraph, 0, 0, 0, 0, ws[1], ws[2], op.strideH,
                                                    op.strideW, op.dilationH, op.dilationW,
                                                    ws[3] / channels, channels, clamp->min,
                                                    clamp->max, *xi, *wi, *bi, *oi, flags);
        }
        return s == xnn_status_success || fail("the runtime rejected a convolution");
    }

    // FULLY_CONNECTED with constant 2-D weights; an input of higher rank is flattened.
    bool defineFullyConnected(const Operator& op) {
        const auto& T = model.tensors;
        const int o = op.outputs[0];
        const auto clamp = clampFor(op.activation);
        if (!clamp) return fail("unsupported activation");
        const int x = input(op, 0), w = input(op, 1), b = input(op, 2);
        if (x < 0 || w < 0 || !isConstantTensor(w) || T[resolve(w)].shape.size() != 2)
            return fail("fully-connected needs constant 2-D weights");
        if (T[o].shape.size() != 2) return fail("fully-connected output is not 2-D");
        {
            const auto& ws = T[resolve(w)].shape;
            // The product runs over the shape in the graph. An input of {1, 1, 1, 8} with weights
            // {3, 8} has 8 / 8 = 1 row, so the output must be {1, 3}.
            size_t elements = 1;
            for (int d : shapeOf(x)) elements *= static_cast<size_t>(d);
            if (elements % static_cast<size_t>(ws[1]) != 0 || T[o].shape[1] != ws[0] ||
                static_cast<size_t>(T[o].shape[0]) != elements / ws[1])
                return fail("fully-connected shapes do not match");
            if (b >= 0 && (!isConstantTensor(b) ||
                           T[resolve(b)].elementCount() != static_cast<size_t>(ws[0])))
                return fail("fully-connected bias does not fit");
        }
        auto xi = value(x), wi = value(w), oi = value(o);
        std::optional<uint32_t> bi =
            b >= 0 ? value(b) : std::optional<uint32_t>(XNN_INVALID_VALUE_ID);
        if (!xi || !wi || !oi || !bi) return false;
        // shapeOf() matters here: a MEAN result may be 2-D in the model but held as {N, 1, 1, C}
        // in the graph, and then it needs the flattening flag.
        const uint32_t flags = shapeOf(x).size() != 2 ? XNN_FLAG_TENSORFLOW_RESHAPE_2D : 0;
        return xnn_define_fully_connected(subgraph, clamp->min, clamp->max, *xi, *wi, *bi, *oi,
                                          flags) == xnn_status_success ||
               fail("the runtime rejected a fully-connected node");
    }

    // ---- element by element ----

    // ADD of two tensors that broadcast to the output.
    bool defineAdd(const Operator& op) {
        const auto& T = model.tensors;
        const int o = op.outputs[0];
        const auto clamp = clampFor(op.activation);
        if (!clamp) return fail("unsupported activation");
        if (input(op, 0) < 0 || input(op, 1) < 0) return fail("ADD needs two inputs");
        // Comparing the broadcast shape with the declared output catches a wrong shape here, with
        // a clear message, before any value is defined.
        const auto shape =
            broadcast(shapeOf(resolve(input(op, 0))), shapeOf(resolve(input(op, 1))));
        if (!shape || *shape != T[o].shape) return fail("ADD shapes do not match");
        auto a = value(input(op, 0)), b = value(input(op, 1)), oi = value(o);
        if (!a || !b || !oi) return false;
        return xnn_define_add2(subgraph, clamp->min, clamp->max, *a, *b, *oi, 0) ==
                   xnn_status_success ||
               fail("the runtime rejected an ADD");
    }

    // LOGISTIC (sigmoid), element by element.
    bool defineLogistic(const Operator& op) {
        const auto& T = model.tensors;
        const int o = op.outputs[0];
        if (input(op, 0) < 0 || shapeOf(resolve(input(op, 0))) != T[o].shape)
            return fail("LOGISTIC shapes do not match");
        auto xi = value(input(op, 0)), oi = value(o);
        if (!xi || !oi) return false;
        return xnn_define_sigmoid(subgraph, *xi, *oi, 0) == xnn_status_success ||
               fail("the runtime rejected a LOGISTIC");
    }

    // PRELU with a constant slope per channel.
    bool definePrelu(const Operator& op) {
        const auto& T = model.tensors;
        const int o = op.outputs[0];
        const int slope = input(op, 1);
        if (slope < 0 || !isConstantTensor(slope)) return fail("PRELU needs a constant slope");
        // Slopes may be stored with leading ones, such as {1, 1, 16}; they are handed on as a flat
        // {16}. The element count has to equal the channel count, so a slope per pixel is refused.
        const std::vector<int> flat{static_cast<int>(T[resolve(slope)].elementCount())};
        const auto& xs = shapeOf(input(op, 0));
        if (xs.empty() || flat[0] != xs.back())
            return fail("PRELU slope does not match the channels");
        if (xs.size() != 4 || T[o].shape != xs) return fail("PRELU shapes do not match");
        auto xi = value(input(op, 0)), si = value(slope, &flat), oi = value(o);
        if (!xi || !si || !oi) return false;
        return xnn_define_prelu(subgraph, *xi, *si, *oi, 0) == xnn_status_success ||
               fail("the runtime rejected a PRELU");
    }

    // ---- pooling ----

    // MAX_POOL_2D over a window of at least two elements.
    bool defineMaxPool(const Operator& op) {
        const auto& T = model.tensors;
        const int o = op.outputs[0];
        const auto clamp = clampFor(op.activation);
        if (!clamp) return fail("unsupported activation");
        if (input(op, 0) < 0) return fail("MAX_POOL_2D needs an input");
        const auto& xs = shapeOf(input(op, 0));
        // spatialFits() comes first in the condition because it establishes that the shapes are
        // 4-D before index 3 is read.
        if (!spatialFits(op, xs, T[o].shape, op.filterH, op.filterW) || xs[3] != T[o].shape[3] ||
            op.filterH * op.filterW < 2)
            return fail("MAX_POOL_2D shapes do not match");
        auto xi = value(input(op, 0)), oi = value(o);
        if (!xi || !oi) return false;
        const uint32_t flags = op.padding == Padding::same ? XNN_FLAG_TENSORFLOW_SAME_PADDING : 0;
        return xnn_define_max_pooling_2d(subgraph, 0, 0, 0, 0, op.filterH, op.filterW, op.strideH,
                                         op.strideW, 1, 1, clamp->min, clamp->max, *xi, *oi,
                                         flags) == xnn_status_success ||
               fail("the runtime rejected a MAX_POOL_2D");
    }

    // Only the spatial mean of an NHWC tensor, which is global average pooling.
    bool defineMean(const Operator& op) {
        const auto& T = model.tensors;
        const int o = op.outputs[0];
        const auto axes = intConstant(input(op, 1));
        const auto& xs = shapeOf(input(op, 0));
        if (!axes || xs.size() != 4) return fail("MEAN needs constant axes and a 4-D input");
        std::vector<int32_t> a = *axes;
        // Axes may be negative and in any order: {-2, -3} becomes {2, 1} and is sorted to {1, 2}.
        for (auto& v : a)
            if (v < 0) v += 4;
        std::sort(a.begin(), a.end());
        if (a != std::vector<int32_t>{1, 2})
            return fail("MEAN is supported over axes 1 and 2 only");
        if (T[o].elementCount() != static_cast<size_t>(xs[0]) * xs[3])
            return fail("MEAN output does not fit");
        // Global average pooling yields a 4-D result even if the model declares {N, C}. The
        // override records that shape for the nodes that read it, and the element count checked
        // above is the same for both.
        const std::vector<int> pooled{xs[0], 1, 1, xs[3]};
        auto xi = value(input(op, 0)), oi = value(o, &pooled);
        if (!xi || !oi) return false;
        constexpr float inf = std::numeric_limits<float>::infinity();
        return xnn_define_global_average_pooling_2d(subgraph, -inf, inf, *xi, *oi, 0) ==
                   xnn_status_success ||
               fail("the runtime rejected a MEAN");
    }

    // ---- shape and size ----

    // PAD with constant amounts, filled with zeros.
    bool definePad(const Operator& op) {
        const auto& T = model.tensors;
        const int o = op.outputs[0];
        const auto pads = intConstant(input(op, 1));
        const auto& xs = shapeOf(input(op, 0));
        // The paddings are a flat list of before and after pairs, one pair per dimension, so entry
        // 2 * d belongs to the front of dimension d.
        if (!pads || pads->size() != xs.size() * 2) return fail("PAD needs constant paddings");
        std::vector<size_t> pre(xs.size()), post(xs.size());
        for (size_t d = 0; d < xs.size(); ++d) {
            if ((*pads)[2 * d] < 0 || (*pads)[2 * d + 1] < 0 || (*pads)[2 * d] > 4096 ||
                (*pads)[2 * d + 1] > 4096)
                return fail("PAD amounts are out of range");
            pre[d] = static_cast<size_t>((*pads)[2 * d]);
            post[d] = static_cast<size_t>((*pads)[2 * d + 1]);
        }
        if (T[o].shape.size() != xs.size()) return fail("PAD output does not fit");
        // Padding {0,0, 0,1, 0,1, 0,0} turns {1, 4, 4, 8} into {1, 5, 5, 8}; any other declared
        // output is refused.
        for (size_t d = 0; d < xs.size(); ++d)
            if (static_cast<size_t>(T[o].shape[d]) != xs[d] + pre[d] + post[d])
                return fail("PAD output does not fit");
        auto xi = value(input(op, 0)), oi = value(o);
        if (!xi || !oi) return false;
        return xnn_define_static_constant_pad(subgraph, pre.data(), post.data(), 0.0f, *xi, *oi,
                                              0) == xnn_status_success ||
               fail("the runtime rejected a PAD");
    }

    // RESHAPE to the output's shape.
    bool defineReshape(const Operator& op) {
        const auto& T = model.tensors;
        const int o = op.outputs[0];
        const auto& os = T[o].shape;
        if (T[o].elementCount() != model.tensors[resolve(input(op, 0))].elementCount())
            return fail("RESHAPE changes the element count");
        // The target is the shape declared for the output tensor; the operator's own shape operand
        // is not consulted.
        std::vector<size_t> dims(os.begin(), os.end());
        auto xi = value(input(op, 0)), oi = value(o);
        if (!xi || !oi) return false;
        return xnn_define_static_reshape(subgraph, dims.size(), dims.data(), *xi, *oi, 0) ==
                   xnn_status_success ||
               fail("the runtime rejected a RESHAPE");
    }

    // RESIZE_BILINEAR to the constant size of its output.
    bool defineResizeBilinear(const Operator& op) {
        const auto& T = model.tensors;
        const int o = op.outputs[0];
        const auto& os = T[o].shape;
        if (os.size() != 4) return fail("RESIZE_BILINEAR output is not 4-D");
        if (input(op, 0) < 0) return fail("RESIZE_BILINEAR needs an input");
        {
            const auto& xs = shapeOf(input(op, 0));
            if (xs.size() != 4 || xs[0] != os[0] || xs[3] != os[3])
                return fail("RESIZE_BILINEAR shapes do not match");
        }
        // The constant holds height, then width. It has to agree with the declared output, from
        // which the node takes its size.
        if (const auto size = intConstant(input(op, 1));
            !size || size->size() != 2 || (*size)[0] != os[1] || (*size)[1] != os[2])
            return fail("RESIZE_BILINEAR size does not match its output");
        uint32_t flags = 0;  // half-pixel centres
        // alignCorners wins if both options are set. With neither, the legacy mode samples without
        // the half-pixel shift; a wrong choice here would shift the feature maps slightly without
        // any error.
        if (op.alignCorners)
            flags = XNN_FLAG_ALIGN_CORNERS;
        else if (!op.halfPixelCenters)
            flags = XNN_FLAG_TENSORFLOW_LEGACY_MODE;
        auto xi = value(input(op, 0)), oi = value(o);
        if (!xi || !oi) return false;
        return xnn_define_static_resize_bilinear_2d(subgraph, os[1], os[2], *xi, *oi, flags) ==
                   xnn_status_success ||
               fail("the runtime rejected a RESIZE_BILINEAR");
    }

    const Model& model;
    XnnModel& out;
    std::string why_;
    xnn_subgraph_t subgraph = nullptr;
    // DEQUANTIZE output to its constant input, filled by foldDequantized().
    std::map<int, int> alias;
    // Tensor index to XNNPACK value id, for activations. External values are entered first, so
    // nodes that refer to them pick up the ids bound to buffers.
    std::map<int, uint32_t> values;
    std::map<int, std::vector<int>> valueShapes;
    std::map<int, size_t> floatConstants;
    // Concatenation input to its index in partBuffers_.
    std::map<int, size_t> partOf;
    // Keyed by the output tensors that run() assembles; these are neither defined as values nor
    // bound to the runtime.
    std::map<int, int> concatOutputs;
    std::vector<bool> live;  // per operator: whether a model output depends on it
};

Result<std::unique_ptr<XnnModel>> XnnModel::build(const Model& model, const ThreadPool* pool) {
    std::unique_ptr<XnnModel> m(new XnnModel());
    // The builder writes straight into *m. If a pass fails, m is destroyed on return and takes the
    // partly built state with it.
    GraphBuilder builder(model, *m);
    if (!builder.build(pool))
        return Failure{builder.why().empty() ? "the model cannot be built" : builder.why()};
    return m;
}

bool XnnModel::run() {
    // False also covers an object without a runtime. The outputs should not be used after a
    // failure, as the parts have not been joined.
    if (!runtime_ || xnn_invoke_runtime(runtime_) != xnn_status_success) return false;
    for (const Concat& c : concats_) {
        float* dst = outputs_[c.output].data.data();
        // Takes one slice from each part in turn. With outer = 2 and parts of 6 and 4 elements,
        // the slices are 3 and 2 long, so the output receives 3, 2, 3, 2 elements.
        for (size_t o = 0; o < c.outer; ++o) {
            for (size_t p : c.parts) {
                const Buffer& part = partBuffers_[p];
                const size_t inner = part.size / c.outer;
                std::memcpy(dst, part.data.data() + o * inner, inner * sizeof(float));
                dst += inner;
            }
        }
    }
    return true;
}

Result<std::unique_ptr<XnnModel>> XnnModel::load(const std::filesystem::path& file,
                                                 const ThreadPool* pool) {
    auto model = loadModel(file);
    if (!model) return model.failure();
    // The parsed model is a local that ends with this function, which works because the build
    // copies the constants it needs.
    auto xnn = build(*model, pool);
    if (!xnn) return Failure{file.string() + ": " + xnn.message()};
    return xnn;
}

bool XnnModel::shapeIs(const std::vector<int>& shape, std::initializer_list<int> want) {
    // The four-iterator form compares lengths too, so a shape of another rank gives false instead
    // of reading past the shorter list.
    return std::equal(shape.begin(), shape.end(), want.begin(), want.end());
}

}  // namespace varrelin::detector
