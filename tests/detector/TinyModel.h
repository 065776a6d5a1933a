/*
 * Builds a small TensorFlow Lite model in memory with raw FlatBuffers calls, without generated
 * schema classes. Data is written from the leaves up, because a table can refer only to what is
 * already in the buffer: tensors and operators come before the graph, the graph before the model.
 * Tensors, buffers and operator codes are referred to by list position, so reordering a list means
 * changing the numbers that point into it.
 */
#pragma once

#include <flatbuffers/flatbuffers.h>

#include <cstdint>
#include <vector>

namespace varrelin::test {

// A minimal model file written field by field: input [1, 4, 4, 2] → LOGISTIC → ADD (with a
// constant fp16 tensor behind DEQUANTIZE, broadcast over the channels) → output.
inline std::vector<uint8_t> tinyModel() {
    using namespace flatbuffers;
    FlatBufferBuilder b;
    // A vtable begins with two 16-bit sizes, so field 0 is at byte 4 and field 3 at byte 10.
    auto slot = [](int field) { return static_cast<voffset_t>(4 + 2 * field); };

    // Buffers: 0 empty sentinel, 1 the fp16 constant {0.5, -2}.
    const uint16_t halfs[2] = {0x3800, 0xC000};
    auto data = b.CreateVector(reinterpret_cast<const uint8_t*>(halfs), 4);
    auto emptyBuffer = [&] { return b.EndTable(b.StartTable()); };
    const uoffset_t buf0 = emptyBuffer();
    uoffset_t start = b.StartTable();
    b.AddOffset(slot(0), data);
    const uoffset_t buf1 = b.EndTable(start);

    auto tensor = [&](std::vector<int32_t> shape, int8_t type, uint32_t buffer, const char* name) {
        // Vectors and strings must be finished before StartTable, as the builder does not allow
        // nesting them in an open table.
        auto s = b.CreateVector(shape);
        auto n = b.CreateString(name);
        const uoffset_t t = b.StartTable();
        b.AddOffset(slot(0), s);
        // A value equal to the default is not stored: type 0 and buffer 0 leave no field and read
        // back as 0.
        b.AddElement<int8_t>(slot(1), type, 0);
        b.AddElement<uint32_t>(slot(2), buffer, 0);
        b.AddOffset(slot(3), n);
        return b.EndTable(t);
    };
    std::vector<Offset<Table>> tensors = {
        tensor({1, 4, 4, 2}, 0, 0, "input"),  tensor({1, 4, 4, 2}, 0, 0, "sigmoid"),
        tensor({2}, 1, 1, "bias_fp16"),       tensor({2}, 0, 0, "bias"),
        tensor({1, 4, 4, 2}, 0, 0, "output"),
    };
    auto op = [&](uint32_t code, std::vector<int32_t> in, std::vector<int32_t> out) {
        auto i = b.CreateVector(in);
        auto o = b.CreateVector(out);
        const uoffset_t t = b.StartTable();
        b.AddElement<uint32_t>(slot(0), code, 0);
        b.AddOffset(slot(1), i);
        b.AddOffset(slot(2), o);
        return b.EndTable(t);
    };
    // The first argument is a position in codes, not a builtin number: op(2, {1, 3}, {4}) is the
    // ADD of sigmoid and bias. DEQUANTIZE comes before it because it fills tensor 3.
    std::vector<Offset<Table>> ops = {op(0, {0}, {1}), op(1, {2}, {3}), op(2, {1, 3}, {4})};
    auto code = [&](int32_t builtin) {
        const uoffset_t t = b.StartTable();
        b.AddElement<int8_t>(slot(0), static_cast<int8_t>(builtin), 0);
        b.AddElement<int32_t>(slot(3), builtin, 0);
        return b.EndTable(t);
    };
    // LOGISTIC, DEQUANTIZE, ADD (code 0: both fields at their default, so absent)
    std::vector<Offset<Table>> codes = {code(14), code(6), code(0)};

    auto tv = b.CreateVector(tensors);
    auto inputs = b.CreateVector(std::vector<int32_t>{0});
    auto outputs = b.CreateVector(std::vector<int32_t>{4});
    auto ov = b.CreateVector(ops);
    start = b.StartTable();
    b.AddOffset(slot(0), tv);
    b.AddOffset(slot(1), inputs);
    b.AddOffset(slot(2), outputs);
    b.AddOffset(slot(3), ov);
    const uoffset_t graph = b.EndTable(start);

    auto cv = b.CreateVector(codes);
    auto gv = b.CreateVector(std::vector<Offset<Table>>{graph});
    auto bv = b.CreateVector(std::vector<Offset<Table>>{buf0, buf1});
    start = b.StartTable();
    b.AddElement<uint32_t>(slot(0), 3, 0);
    b.AddOffset(slot(1), cv);
    b.AddOffset(slot(2), gv);
    b.AddOffset(slot(4), bv);
    const uoffset_t model = b.EndTable(start);
    b.Finish(Offset<Table>(model), "TFL3");
    // The builder frees its buffer on return, so the bytes are copied out.
    return {b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize()};
}

}  // namespace varrelin::test
