// The .tflite reader and the XNNPACK graph, checked against a small reference implementation of
// the operators on slices of the real models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "DetectorSupport.h"
#include "TinyModel.h"
#include "vision/detector/TfliteModel.h"
#include "vision/detector/XnnModel.h"

using namespace varrelin::detector;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector rather than an error, so the caller has to
// check the size; MalformedFilesFailCleanly does so before it cuts or corrupts the bytes.
std::vector<uint8_t> readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- A plain reference for the operators, written from their textbook definitions. ----

float half(uint16_t h) {
    const int sign = h >> 15, exp = (h >> 10) & 31, mant = h & 1023;
    // Exponent 0 marks zero and the subnormals, which lack the implicit leading bit and count in
    // units of 2^-24. Other values put that bit back as 1024 and scale by exp - 25. For 0x3C00,
    // exp is 15 and mant is 0, which gives 1024 * 2^-10 = 1.0.
    double v = exp == 0 ? std::ldexp(mant, -24) : std::ldexp(1024 + mant, exp - 25);
    return static_cast<float>(sign ? -v : v);
}

// Evaluates operators one at a time, in the order run() is called, and keeps results by tensor
// index. The indices are those of the full model, which slice() leaves unchanged, so an operator
// taken from a slice can be run against the full model's tensor table.
struct Ref {
    const Model& m;
    // Holds seeded inputs, operator results and constants decoded on first use. It must stay a
    // node-based map: run() keeps references to several entries at once while further get() calls
    // insert new ones, and a container that moves its elements would leave those references
    // dangling.
    std::map<int, std::vector<float>> values;
    // Maps the output of a DEQUANTIZE to its source tensor. run() has no case for that operator;
    // get() and shape() follow this map instead and read the source directly.
    std::map<int, int> dequantized;

    // Looks for a stored value first and otherwise decodes the tensor from the model's bytes. A
    // tensor that is not a constant must therefore be in values already, either seeded by
    // compareSlice or written by an earlier run().
    const std::vector<float>& get(int t) {
        if (auto d = dequantized.find(t); d != dequantized.end()) t = d->second;
        auto it = values.find(t);
        if (it != values.end()) return it->second;
        const Tensor& c = m.tensors[t];
        std::vector<float> v(c.elementCount());
        for (size_t i = 0; i < v.size(); ++i) {
            if (c.type == TensorType::float16) {
                uint16_t h;
                // Copying through memcpy puts no alignment demand on the position of the data in
                // the file buffer.
                std::memcpy(&h, m.data(c) + 2 * i, 2);
                v[i] = half(h);
            } else if (c.type == TensorType::float32) {
                std::memcpy(&v[i], m.data(c) + 4 * i, 4);
            } else {
                // Remaining types are read as int32, which serves operands such as the PAD table.
                // Converting to float is exact up to 2^24 in magnitude, and run() casts the
                // entries back to int.
                int32_t x;
                std::memcpy(&x, m.data(c) + 4 * i, 4);
                v[i] = static_cast<float>(x);
            }
        }
        // The assignment yields the map's own element, so the returned reference outlives the
        // local v.
        return values[t] = v;
    }
    // Follows the same redirection as get(), so that a shape and the values it describes come from
    // the same tensor.
    const std::vector<int>& shape(int t) const {
        if (auto d = dequantized.find(t); d != dequantized.end()) t = d->second;
        return m.tensors[t].shape;
    }

    static float act(float x, Activation a) {
        switch (a) {
            case Activation::relu:
                return std::max(x, 0.0f);
            case Activation::relu6:
                return std::clamp(x, 0.0f, 6.0f);
            case Activation::reluN1To1:
                return std::clamp(x, -1.0f, 1.0f);
            default:
                return x;
        }
    }
    // SAME padding puts the odd pixel at the end.
    static int padBefore(const Operator& op, int in, int out, int k, int stride) {
        if (op.padding == Padding::valid) return 0;
        // The padding is what the last window needs beyond the input. With in 192, out 96, k 3 and
        // stride 2 it is 95 * 2 + 3 - 192 = 1, and 1 / 2 puts 0 before and leaves 1 for the end.
        // The lower bound of 0 covers strides larger than the kernel: in 4, out 2, k 1 and stride
        // 2 would give -1.
        const int total = std::max((out - 1) * stride + k - in, 0);
        return total / 2;
    }

    // Computes the first output of one operator. The ASSERT and FAIL macros return from this
    // function at once, before the store at the bottom, so a failed operator leaves no entry in
    // values.
    void run(const Operator& op) {
        const int o = op.outputs[0];
        const auto& os = m.tensors[o].shape;
        // The elements start at zero, and PAD depends on that: it copies the input and leaves the
        // border as it is.
        std::vector<float> out(m.tensors[o].elementCount());
        switch (op.code) {
            case OpCode::conv2d:
            case OpCode::depthwiseConv2d: {
                const bool dw = op.code == OpCode::depthwiseConv2d;
                const auto& x = get(op.inputs[0]);
                const auto& w = get(op.inputs[1]);
                // Both kinds of convolution read a bias here, one value per output channel, so the
                // operator must have a third input.
                const auto& b = get(op.inputs[2]);
                const auto& xs = shape(op.inputs[0]);
                const auto& ws = shape(op.inputs[1]);
                const int H = xs[1], W = xs[2], C = xs[3], OH = os[1], OW = os[2], OC = os[3];
                // Convolution weights are laid out as output channel, height, width, input
                // channel, and depthwise weights as 1, height, width, output channel. Height and
                // width sit at positions 1 and 2 in both, so one pair of reads serves both.
                const int KH = ws[1], KW = ws[2];
                const int pt = padBefore(op, H, OH, KH, op.strideH),
                          pl = padBefore(op, W, OW, KW, op.strideW);
                for (int oy = 0; oy < OH; ++oy)
                    for (int ox = 0; ox < OW; ++ox)
                        for (int oc = 0; oc < OC; ++oc) {
                            // Summing in double keeps the reference's own rounding small beside
                            // the tolerance that compareSlice applies.
                            double sum = b[oc];
                            for (int ky = 0; ky < KH; ++ky)
                                for (int kx = 0; kx < KW; ++kx) {
                                    const int iy = oy * op.strideH + ky - pt,
                                              ix = ox * op.strideW + kx - pl;
                                    // Skipping a position outside the image has the same effect as
                                    // padding with zeros.
                                    if (iy < 0 || iy >= H || ix < 0 || ix >= W) continue;
                                    if (dw) {
                                        // OC / C is the number of outputs made from each input
                                        // channel. With C 4 and OC 8 it is 2, so output channel 5
                                        // reads input channel 2.
                                        const int ic = oc / (OC / C);
                                        sum +=
                                            x[(iy * W + ix) * C + ic] * w[(ky * KW + kx) * OC + oc];
                                    } else {
                                        // An ordinary convolution sums over all input channels,
                                        // and each output channel has its own block of KH * KW * C
                                        // weights.
                                        for (int ic = 0; ic < C; ++ic)
                                            sum += x[(iy * W + ix) * C + ic] *
                                                   w[((oc * KH + ky) * KW + kx) * C + ic];
                                    }
                                }
                            out[(oy * OW + ox) * OC + oc] =
                                act(static_cast<float>(sum), op.activation);
                        }
                break;
            }
            case OpCode::add: {
                const auto& a = get(op.inputs[0]);
                const auto& b = get(op.inputs[1]);
                // This compares element counts, not shapes. A mismatch ends the operator before
                // the loop below could read past the shorter operand.
                ASSERT_EQ(a.size(), b.size()) << "reference ADD does not broadcast";
                for (size_t i = 0; i < out.size(); ++i) out[i] = act(a[i] + b[i], op.activation);
                break;
            }
            case OpCode::prelu: {
                const auto& x = get(op.inputs[0]);
                const auto& s = get(op.inputs[1]);
                for (size_t i = 0; i < out.size(); ++i) {
                    // Channels are the last dimension, so the remainder picks the channel when
                    // there is one slope per channel: with 8 slopes, element 13 uses slope 5. A
                    // single shared slope works too, since the remainder is then 0.
                    const float slope = s[i % s.size()];
                    out[i] = x[i] >= 0 ? x[i] : x[i] * slope;
                }
                break;
            }
            case OpCode::maxPool2d: {
                const auto& x = get(op.inputs[0]);
                const auto& xs = shape(op.inputs[0]);
                const int H = xs[1], W = xs[2], C = xs[3], OH = os[1], OW = os[2];
                // The window size comes from the operator's options, as pooling has no weight
                // tensor to take it from.
                const int pt = padBefore(op, H, OH, op.filterH, op.strideH);
                const int pl = padBefore(op, W, OW, op.filterW, op.strideW);
                for (int oy = 0; oy < OH; ++oy)
                    for (int ox = 0; ox < OW; ++ox)
                        for (int c = 0; c < C; ++c) {
                            // Starting from minus infinity lets a window of negative values return
                            // its largest one. Starting from 0 would hide them, and positions in
                            // the padding would seem to take part.
                            float best = -INFINITY;
                            for (int ky = 0; ky < op.filterH; ++ky)
                                for (int kx = 0; kx < op.filterW; ++kx) {
                                    const int iy = oy * op.strideH + ky - pt,
                                              ix = ox * op.strideW + kx - pl;
                                    if (iy >= 0 && iy < H && ix >= 0 && ix < W)
                                        best = std::max(best, x[(iy * W + ix) * C + c]);
                                }
                            out[(oy * OW + ox) * C + c] = best;
                        }
                break;
            }
            case OpCode::pad: {
                const auto& x = get(op.inputs[0]);
                const auto& xs = shape(op.inputs[0]);
                // The table is a flat list of before and after pairs for batch, height, width and
                // channel. Entries 2, 4 and 6 are thus the offsets at the top, at the left and at
                // the first channel. The after amounts are not read, since they already show in
                // the output shape.
                const auto& p = get(op.inputs[1]);
                const int H = xs[1], W = xs[2], C = xs[3], OH = os[1], OW = os[2], OC = os[3];
                // Each input element moves to its shifted place. With 32 input channels, 64 output
                // channels and a channel offset of 0, channels 0 to 31 are copied and 32 to 63
                // stay zero.
                for (int y = 0; y < H; ++y)
                    for (int xx = 0; xx < W; ++xx)
                        for (int c = 0; c < C; ++c)
                            out[((y + int(p[2])) * OW + xx + int(p[4])) * OC + c + int(p[6])] =
                                x[(y * W + xx) * C + c];
                (void)OH;
                break;
            }
            case OpCode::resizeBilinear: {
                const auto& x = get(op.inputs[0]);
                const auto& xs = shape(op.inputs[0]);
                const int H = xs[1], W = xs[2], C = xs[3], OH = os[1], OW = os[2];
                for (int oy = 0; oy < OH; ++oy)
                    for (int ox = 0; ox < OW; ++ox) {
                        // Half-pixel centres.
                        const double sy = std::clamp((oy + 0.5) * H / OH - 0.5, 0.0, H - 1.0);
                        const double sx = std::clamp((ox + 0.5) * W / OW - 0.5, 0.0, W - 1.0);
                        // The clamps above keep y0 and x0 inside the image, and the minimum keeps
                        // the second neighbour inside. Going from H 2 to OH 4, row 1 gives sy =
                        // 1.5 * 2 / 4 - 0.5 = 0.25, a blend of rows 0 and 1 with fy 0.25. Row 3
                        // gives 1.25, clamped to 1, so both neighbours are row 1.
                        const int y0 = int(sy), x0 = int(sx), y1 = std::min(y0 + 1, H - 1),
                                  x1 = std::min(x0 + 1, W - 1);
                        const double fy = sy - y0, fx = sx - x0;
                        for (int c = 0; c < C; ++c) {
                            auto at = [&](int yy, int xx) { return x[(yy * W + xx) * C + c]; };
                            out[(oy * OW + ox) * C + c] = static_cast<float>(
                                (1 - fy) * ((1 - fx) * at(y0, x0) + fx * at(y0, x1)) +
                                fy * ((1 - fx) * at(y1, x0) + fx * at(y1, x1)));
                        }
                    }
                break;
            }
            case OpCode::mean: {
                const auto& x = get(op.inputs[0]);
                const auto& xs = shape(op.inputs[0]);
                // The axis operand is not read here: the average runs over height and width with a
                // batch of one, giving one value per channel.
                const int HW = xs[1] * xs[2], C = xs[3];
                for (int c = 0; c < C; ++c) {
                    double s = 0;
                    for (int i = 0; i < HW; ++i) s += x[i * C + c];
                    out[c] = static_cast<float>(s / HW);
                }
                break;
            }
            case OpCode::fullyConnected: {
                const auto& x = get(op.inputs[0]);
                const auto& w = get(op.inputs[1]);
                const auto& b = get(op.inputs[2]);
                const int O = shape(op.inputs[1])[0], I = shape(op.inputs[1])[1];
                for (int oo = 0; oo < O; ++oo) {
                    double s = b[oo];
                    for (int i = 0; i < I; ++i) s += x[i] * w[oo * I + i];
                    out[oo] = act(static_cast<float>(s), op.activation);
                }
                break;
            }
            case OpCode::logistic: {
                const auto& x = get(op.inputs[0]);
                for (size_t i = 0; i < out.size(); ++i) out[i] = 1 / (1 + std::exp(-x[i]));
                break;
            }
            default:
                FAIL() << "reference has no operator " << op.code;
        }
        // Storing the result under its tensor index is what lets the next operator find it through
        // get().
        values[o] = std::move(out);
    }
};

// The operators [first, last] of a model as a model of their own; tensors they read that no
// operator of the slice writes become its inputs.
Model slice(const Model& full, size_t first, size_t& last) {
    while (last > first && full.operators[last].code == OpCode::dequantize) --last;
    // By now last has stepped back over trailing DEQUANTIZE operators, so the slice ends on one
    // that computes something. It is a reference, so the caller's index changes as well.
    Model m;
    // The bytes and the whole tensor table are copied although the slice uses a part of them,
    // because operators refer to tensors by index and constants refer to the bytes by offset.
    m.bytes = full.bytes;
    m.tensors = full.tensors;
    std::set<int> produced, dequantized;
    // Every DEQUANTIZE of the full model goes in front, including those outside the range, because
    // weights used in the slice may be unpacked anywhere in the list. Their sources are not
    // declared as inputs, so they have to be constants.
    for (const auto& op : full.operators)
        if (op.code == OpCode::dequantize) {
            m.operators.push_back(op);
            dequantized.insert(op.outputs[0]);
        }
    for (size_t i = first; i <= last; ++i) {
        const auto& op = full.operators[i];
        if (op.code == OpCode::dequantize) continue;
        for (int in : op.inputs) {
            // A negative index stands for an optional input that is left out, and it must be
            // tested first because it cannot index the tensor table.
            if (in < 0 || produced.count(in) || dequantized.count(in) ||
                full.tensors[in].isConstant())
                continue;
            // A tensor read by several operators is listed once. The order of first use becomes
            // the input order that compareSlice relies on when it fills xnn->input(i).
            if (std::find(m.inputs.begin(), m.inputs.end(), in) == m.inputs.end())
                m.inputs.push_back(in);
        }
        // Outputs are recorded after the inputs are examined, so a tensor counts as produced for
        // later operators and not for its own.
        for (int o : op.outputs) produced.insert(o);
        m.operators.push_back(op);
    }
    // The comparison sees the first output of the last operator. Errors in earlier operators show
    // up as far as they reach that tensor.
    m.outputs = {full.operators[last].outputs[0]};
    return m;
}

// Runs the slice through XNNPACK and through the reference on the same random input.
void compareSlice(const Model& full, size_t first, size_t last, double tolerance) {
    SCOPED_TRACE("operators " + std::to_string(first) + ".." + std::to_string(last));
    const Model m = slice(full, first, last);
    auto built = XnnModel::build(m, nullptr);
    ASSERT_TRUE(built) << built.message();
    auto& xnn = *built;
    Ref ref{full, {}, {}};
    // The slice still carries its DEQUANTIZE operators for XNNPACK, while the reference gets the
    // same information as a redirection and skips them in the loop further down.
    for (const auto& op : full.operators)
        if (op.code == OpCode::dequantize) ref.dequantized[op.outputs[0]] = op.inputs[0];
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1, 1);
    // Both sides receive identical values. The generator has a fixed seed, so a failing slice
    // fails with the same input on the next run.
    for (size_t i = 0; i < m.inputs.size(); ++i) {
        std::vector<float> v(full.tensors[m.inputs[i]].elementCount());
        for (auto& x : v) x = dist(rng);
        std::copy(v.begin(), v.end(), xnn->input(i));
        ref.values[m.inputs[i]] = v;
    }
    ASSERT_TRUE(xnn->run());
    for (const auto& op : m.operators)
        if (op.code != OpCode::dequantize) ref.run(op);
    // If the reference stopped early, this lookup creates an empty vector, and the size check
    // reports it before any element is compared.
    const auto& want = ref.values[m.outputs[0]];
    ASSERT_EQ(want.size(), xnn->outputSize(0));
    // The error is relative to the largest output magnitude, not to each element, so values near
    // zero do not fail on tiny differences. A worst difference of 0.0002 at magnitude 4 is 0.00005
    // and passes a tolerance of 1e-4. The starting scale of 1e-6 avoids dividing by zero when the
    // whole output is zero.
    double worst = 0, scale = 1e-6;
    for (size_t i = 0; i < want.size(); ++i) {
        worst = std::max(worst, std::abs(double(want[i]) - xnn->output(0)[i]));
        scale = std::max(scale, std::abs(double(want[i])));
    }
    EXPECT_LE(worst / scale, tolerance) << "ops " << first << ".." << last << ": worst difference "
                                        << worst << " at output magnitude " << scale;
}

// Returns the operator count when nothing matches, which is not a valid index, so check the result
// where the operator might be absent.
size_t firstOp(const Model& m, int code, size_t from = 0) {
    for (size_t i = from; i < m.operators.size(); ++i)
        if (m.operators[i].code == code) return i;
    return m.operators.size();
}

}  // namespace

// Checks the parsed structure first and then the computed numbers: a LOGISTIC followed by an ADD
// whose constant operand is stored as float16 and reaches it through the DEQUANTIZE.
TEST(ModelReader, ReadsAndRunsAHandWrittenModel) {
    auto m = readModel(varrelin::test::tinyModel());
    ASSERT_TRUE(m) << m.message();
    ASSERT_EQ(m->operators.size(), 3u);
    EXPECT_EQ(m->operators[0].code, OpCode::logistic);
    EXPECT_EQ(m->operators[1].code, OpCode::dequantize);
    EXPECT_EQ(m->operators[2].code, OpCode::add) << "ADD has code 0, stored as an absent field";
    EXPECT_EQ(m->tensors[2].type, TensorType::float16);
    EXPECT_TRUE(m->tensors[2].isConstant());
    EXPECT_FALSE(m->tensors[0].isConstant()) << "buffer 0 is the empty sentinel";

    auto built = XnnModel::build(*m, nullptr);
    ASSERT_TRUE(built) << built.message();
    auto& xnn = *built;
    // The inputs run from -4.0 to 3.75 in steps of 0.25, so both sides of the sigmoid are covered.
    for (int i = 0; i < 32; ++i) xnn->input(0)[i] = (i - 16) * 0.25f;
    ASSERT_TRUE(xnn->run());
    for (int i = 0; i < 32; ++i) {
        const float x = (i - 16) * 0.25f;
        // The constant alternates between two values, so reading it one element off would show. At
        // i = 16, x is 0 and the expected output is 0.5 + 0.5 = 1.0.
        const float bias = i % 2 == 0 ? 0.5f : -2.0f;
        EXPECT_NEAR(xnn->output(0)[i], 1 / (1 + std::exp(-x)) + bias, 1e-5) << i;
    }

    // Every truncation of the small model is refused.
    const auto bytes = varrelin::test::tinyModel();
    // The loop stops one byte short of the full length, because the complete model is valid and
    // was accepted above.
    for (size_t len = 0; len < bytes.size(); ++len)
        EXPECT_FALSE(readModel(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(len))))
            << len;
}

TEST(ModelReader, ReadsTheFourHandModels) {
    VARRELIN_REQUIRE_MODELS();
    struct Case {
        const char* file;
        std::vector<int> input;
        size_t outputs;
        std::set<int> codes;
    } cases[] = {
        {"palm_detection_lite.tflite", {1, 192, 192, 3}, 2, {0, 2, 3, 4, 6, 17, 22, 23, 34, 54}},
        {"palm_detection_full.tflite", {1, 192, 192, 3}, 2, {0, 2, 3, 4, 6, 17, 22, 23, 34, 54}},
        {"hand_landmark_lite.tflite", {1, 224, 224, 3}, 4, {0, 3, 4, 6, 9, 14, 17, 40}},
        {"hand_landmark_full.tflite", {1, 224, 224, 3}, 4, {0, 3, 4, 6, 9, 14, 40}},
    };
    for (const auto& c : cases) {
        auto m = loadModel(varrelin::test::modelDir() / c.file);
        ASSERT_TRUE(m) << c.file << ": " << m.message();
        EXPECT_EQ(m->tensors[m->inputs[0]].shape, c.input) << c.file;
        EXPECT_EQ(m->outputs.size(), c.outputs) << c.file;
        std::set<int> codes;
        // The set drops repeats, and the comparison below is exact: an operator kind that is
        // missing or new in a model file fails the test.
        for (const auto& op : m->operators) codes.insert(op.code);
        EXPECT_EQ(codes, c.codes) << c.file;
        // Weights are fp16 constants behind DEQUANTIZE; the first convolution has its options.
        const auto& conv = m->operators[firstOp(*m, OpCode::conv2d)];
        EXPECT_EQ(conv.strideW, 2) << c.file;
        EXPECT_EQ(conv.padding, Padding::same) << c.file;
        const int weights = conv.inputs[1];
        // Being non-constant here is what makes slice() and Ref treat DEQUANTIZE outputs apart
        // from the constants and the real inputs.
        EXPECT_FALSE(m->tensors[weights].isConstant()) << "weights come out of a DEQUANTIZE";
        auto xnn = XnnModel::build(*m, nullptr);
        EXPECT_TRUE(xnn) << c.file << ": " << (xnn ? "" : xnn.message());
    }
}

TEST(ModelReader, RuntimeMatchesReferenceOnModelSlices) {
    VARRELIN_REQUIRE_MODELS();
    auto palm = loadModel(varrelin::test::modelDir() / "palm_detection_lite.tflite");
    auto hand = loadModel(varrelin::test::modelDir() / "hand_landmark_lite.tflite");
    ASSERT_TRUE(palm) << palm.message();
    ASSERT_TRUE(hand) << hand.message();

    // Stem of the palm model: strided SAME convolution, PRELU, depthwise, ADD, max pool, channel
    // PAD.
    const size_t firstConv = firstOp(*palm, OpCode::conv2d);
    const size_t firstPad = firstOp(*palm, OpCode::pad);
    // Without this check, a model with no PAD would send an index past the end of the operator
    // list into slice().
    ASSERT_LT(firstPad, palm->operators.size());
    // Going three operators past the PAD makes its output pass through further computation before
    // it is compared.
    compareSlice(*palm, firstConv, firstPad + 3, 1e-4);
    // Upsampling with half-pixel centres.
    const size_t resize = firstOp(*palm, OpCode::resizeBilinear);
    // A slice of a single operator accumulates no error from earlier layers, so the tolerance is
    // ten times tighter.
    compareSlice(*palm, resize, resize, 1e-5);
    // Head of the landmark model: spatial MEAN → fully connected (4-D input) → LOGISTIC.
    const size_t mean = firstOp(*hand, OpCode::mean);
    // The search starts at the MEAN, so the fully connected operator found is one that follows it
    // and the range cannot run backwards.
    const size_t fc = firstOp(*hand, OpCode::fullyConnected, mean);
    ASSERT_LT(fc, hand->operators.size());
    compareSlice(*hand, mean, fc, 1e-4);
    const size_t logistic = firstOp(*hand, OpCode::logistic, fc);
    // firstOp goes by position in the list, not by data flow. This confirms that the LOGISTIC
    // found really reads the fully connected output, so the two form a chain.
    ASSERT_EQ(hand->operators[logistic].inputs[0], hand->operators[fc].outputs[0]);
    compareSlice(*hand, fc, logistic, 1e-4);
    // Stem of the landmark model with its VALID max pool.
    compareSlice(*hand, firstOp(*hand, OpCode::conv2d), firstOp(*hand, OpCode::maxPool2d) + 1,
                 1e-4);
}

TEST(ModelReader, MalformedFilesFailCleanly) {
    VARRELIN_REQUIRE_MODELS();
    const auto good = readBytes(varrelin::test::modelDir() / "hand_landmark_lite.tflite");
    // Catches a file that could not be read, and keeps the fixed cut lengths and good.size() - 100
    // below from exceeding the data or wrapping round.
    ASSERT_GT(good.size(), 1000u);

    const auto empty = readModel({});
    ASSERT_FALSE(empty);
    EXPECT_FALSE(empty.message().empty());
    auto wrongId = good;
    // Bytes 4 to 7 hold the file identifier. The rest stays valid, so the refusal has to come from
    // the identifier check, and the message has to name the expected one.
    std::memcpy(wrongId.data() + 4, "XXXX", 4);
    const auto wrong = readModel(wrongId);
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.message().find("TFL3"), std::string::npos) << wrong.message();
    const auto missing = loadModel("/nonexistent/model.tflite");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.message().find("/nonexistent/model.tflite"), std::string::npos);

    // Truncations anywhere: a clean refusal, never a crash.
    for (size_t len : {size_t{8}, size_t{64}, size_t{1000}, good.size() / 3, good.size() - 100,
                       good.size() - 1}) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(len));
        EXPECT_FALSE(readModel(cut)) << "truncated to " << len;
    }
    // Random corruption of the table region (the first bytes and the end, where the tables are):
    // either refused or read into something the builder can judge, never out of bounds.
    std::mt19937 rng(42);
    int refused = 0, builtAfterCorruption = 0;
    for (int trial = 0; trial < 300; ++trial) {
        // Each trial starts from the good bytes, so damage does not build up from one trial to the
        // next.
        auto bad = good;
        for (int k = 0; k < 4; ++k) {
            const bool head = rng() % 2;
            const size_t span = std::min<size_t>(4096, bad.size());
            // The second choice counts back from the last byte. With 10000 bytes and a span of
            // 4096 it falls between 5904 and 9999. The span is capped at the file size, so neither
            // choice leaves the buffer.
            const size_t at = head ? rng() % span : bad.size() - 1 - rng() % span;
            bad[at] = static_cast<uint8_t>(rng());
        }
        auto m = readModel(bad);
        if (!m) {
            ++refused;
            continue;
        }
        // Each tensor of an accepted model must lie within the bytes, as constants are later read
        // from there by offset.
        for (const auto& t : m->tensors) ASSERT_LE(t.dataOffset + t.dataSize, m->bytes.size());
        // Whatever the reader lets through, the builder refuses or builds; it never aborts.
        if (XnnModel::build(*m, nullptr)) ++builtAfterCorruption;
    }
    std::printf("corrupted models: %d refused by the reader, %d built\n", refused,
                builtAfterCorruption);
    // The number of models built is printed for information and not checked. Some refusals are
    // required, so that a reader which accepts everything would fail.
    EXPECT_GT(refused, 0);
}

// Each case copies a model that loads and changes one thing in it, so a refusal can be traced to
// that change.
TEST(XnnModel, RejectsWhatItCannotRun) {
    VARRELIN_REQUIRE_MODELS();
    auto m = loadModel(varrelin::test::modelDir() / "hand_landmark_lite.tflite");
    ASSERT_TRUE(m) << m.message();
    auto unknown = *m;
    // The number has to appear in the message, so that someone with an unsupported model learns
    // which operator is to blame.
    unknown.operators[firstOp(unknown, OpCode::conv2d)].code = 99;
    const auto unknownBuilt = XnnModel::build(unknown, nullptr);
    ASSERT_FALSE(unknownBuilt);
    EXPECT_NE(unknownBuilt.message().find("99"), std::string::npos) << unknownBuilt.message();

    auto tanh = *m;
    tanh.operators[firstOp(tanh, OpCode::conv2d)].activation = Activation::tanh;
    const auto tanhBuilt = XnnModel::build(tanh, nullptr);
    ASSERT_FALSE(tanhBuilt);
    EXPECT_FALSE(tanhBuilt.message().empty());

    auto meanAxes = *m;  // a MEAN over the channels is not global pooling
    const size_t mean = firstOp(meanAxes, OpCode::mean);
    // The second input of MEAN lists its axes. It now points at the convolution weights, which
    // come out of a DEQUANTIZE and are not a constant list of height and width, so the builder has
    // to refuse it instead of assuming global pooling.
    meanAxes.operators[mean].inputs[1] =
        meanAxes.operators[firstOp(meanAxes, OpCode::conv2d)].inputs[1];
    EXPECT_FALSE(XnnModel::build(meanAxes, nullptr));
}
