/*
 * Turns the bytes of a model file into a Model of plain vectors and indices. readModel() verifies
 * each table before it reads fields from it, going from operator codes and buffers to tensors and
 * then operators, because later tables refer to earlier ones by index. Reader wraps the one
 * flatbuffers Verifier shared by the whole pass and keeps the reason of the last option failure.
 * Constant data is not copied per tensor: a tensor records a byte range, and the file bytes move
 * into the Model at the end. The limits enforced here on shapes, data sizes and indices are what
 * the graph builder relies on when it indexes and copies.
 */
#include "vision/detector/TfliteModel.h"

#include <flatbuffers/flatbuffers.h>

#include <fstream>
#include <limits>

namespace varrelin::detector {

namespace {

using flatbuffers::Table;
using flatbuffers::Verifier;
using flatbuffers::voffset_t;

// Field slots of the tables we read (the format's schema numbers fields from 0).
constexpr voffset_t slot(int field) {
    // A flatbuffers vtable starts with two 16-bit sizes, followed by one 16-bit entry per field,
    // so field 0 is at byte 4 and field 3 at byte 10.
    return static_cast<voffset_t>(4 + 2 * field);
}

// Model
constexpr voffset_t kModelOperatorCodes = slot(1), kModelSubgraphs = slot(2),
                    kModelBuffers = slot(4);
// OperatorCode
constexpr voffset_t kCodeDeprecated = slot(0), kCodeBuiltin = slot(3);
// SubGraph
constexpr voffset_t kGraphTensors = slot(0), kGraphInputs = slot(1), kGraphOutputs = slot(2),
                    kGraphOperators = slot(3);
// Tensor
constexpr voffset_t kTensorShape = slot(0), kTensorType = slot(1), kTensorBuffer = slot(2),
                    kTensorName = slot(3);
// Buffer
constexpr voffset_t kBufferData = slot(0), kBufferOffset = slot(1), kBufferSize = slot(2);
// Operator
constexpr voffset_t kOpCodeIndex = slot(0), kOpInputs = slot(1), kOpOutputs = slot(2),
                    kOpOptionsType = slot(3), kOpOptions = slot(4);

// Builtin option table types.
constexpr int kConv2DOptions = 1, kDepthwiseOptions = 2, kPool2DOptions = 5,
              kFullyConnectedOptions = 8, kConcatenationOptions = 10, kAddOptions = 11,
              kResizeBilinearOptions = 15, kReducerOptions = 27;

// Caps the element count of one tensor. At 4 bytes per element the largest tensor takes 2^30
// bytes, so byte sizes computed from a checked shape do not overflow.
constexpr size_t kMaxElements = size_t{1} << 28;

using IntVector = flatbuffers::Vector<int32_t>;
using TableVector = flatbuffers::Vector<flatbuffers::Offset<Table>>;

// Thin checks over the Verifier. A field that is absent passes them, so after a successful check
// the pointer getters can still return null and callers have to handle that.
struct Reader {
    Verifier& v;
    std::string why;  // the last failure's reason

    // Returns false so that a check can record its reason and bail out in one return statement.
    bool fail(const std::string& what) {
        why = what;
        return false;
    }
    // Starts a table and checks the listed scalar fields; EndTable must follow.
    bool table(const Table* t) { return t && t->VerifyTableStart(v); }
    // VerifyTableStart() raises the verifier's nesting depth and EndTable() lowers it again.
    // Without this call, sibling tables would count as nested and a model with many tensors would
    // hit the depth limit of 64.
    bool end() {
        v.EndTable();
        return true;
    }
    template <typename T>
    bool scalar(const Table* t, voffset_t f) {
        // Confirms that the field's bytes lie inside the buffer, which GetField() itself does not
        // check.
        return t->VerifyField<T>(v, f, sizeof(T));
    }
    bool ints(const Table* t, voffset_t f) {
        // Checks the offset first, since GetPointer() follows it to reach the vector whose length
        // is then verified.
        return t->VerifyOffset(v, f) && v.VerifyVector(t->GetPointer<const IntVector*>(f));
    }
    bool tables(const Table* t, voffset_t f) {
        // Covers the vector of offsets, not the tables behind it; each element still has to go
        // through table() before its fields are read.
        return t->VerifyOffset(v, f) && v.VerifyVector(t->GetPointer<const TableVector*>(f));
    }
    bool bytes(const Table* t, voffset_t f) {
        return t->VerifyOffset(v, f) &&
               v.VerifyVector(t->GetPointer<const flatbuffers::Vector<uint8_t>*>(f));
    }
    bool string(const Table* t, voffset_t f) {
        return t->VerifyOffset(v, f) &&
               v.VerifyString(t->GetPointer<const flatbuffers::String*>(f));
    }
    // Checks just the offset; readOptions() opens the table itself once the option type is known.
    bool subtable(const Table* t, voffset_t f) { return t->VerifyOffset(v, f); }
};

// An unknown code maps to Activation::other instead of failing the parse, which leaves the
// decision to the code that builds the node.
Activation activationOf(int8_t a) {
    switch (a) {
        case 0:
            return Activation::none;
        case 1:
            return Activation::relu;
        case 2:
            return Activation::reluN1To1;
        case 3:
            return Activation::relu6;
        case 4:
            return Activation::tanh;
        default:
            return Activation::other;
    }
}

// Unlisted types become TensorType::other, whose element size is 0; readModel() uses that to
// refuse constant data of such a type.
TensorType typeOf(int8_t t) {
    switch (t) {
        case 0:
            return TensorType::float32;
        case 1:
            return TensorType::float16;
        case 2:
            return TensorType::int32;
        default:
            return TensorType::other;
    }
}

std::vector<int> toVector(const IntVector* v) {
    std::vector<int> out;
    // An absent vector reads as empty, so a tensor without a shape field is treated as a scalar.
    if (!v) return out;
    out.reserve(v->size());
    for (auto x : *v) out.push_back(x);
    return out;
}

// Fills the option fields of out from the table that matches the declared type. An operator
// without an option table succeeds and keeps the defaults of Operator, for example strides of 1.
bool readOptions(Reader& r, const Table* op, Operator& out) {
    const int type = op->GetField<uint8_t>(kOpOptionsType, 0);
    const Table* o = op->GetPointer<const Table*>(kOpOptions);
    if (!o) return true;
    if (!r.table(o)) return r.fail("operator options are malformed");
    bool ok = true;
    switch (type) {
        case kConv2DOptions:
            // Every field is verified before the first one is read. A failed check breaks out of
            // the switch, so the table is still closed below before the error is returned.
            ok = r.scalar<int8_t>(o, slot(0)) && r.scalar<int32_t>(o, slot(1)) &&
                 r.scalar<int32_t>(o, slot(2)) && r.scalar<int8_t>(o, slot(3)) &&
                 r.scalar<int32_t>(o, slot(4)) && r.scalar<int32_t>(o, slot(5));
            if (!ok) break;
            out.padding = o->GetField<int8_t>(slot(0), 0) == 1 ? Padding::valid : Padding::same;
            // The stride's fallback is 0, not 1: a table that leaves the stride out therefore ends
            // up below the minimum and fails the range check after the switch. Dilation falls back
            // to 1 and passes.
            out.strideW = o->GetField<int32_t>(slot(1), 0);
            out.strideH = o->GetField<int32_t>(slot(2), 0);
            out.activation = activationOf(o->GetField<int8_t>(slot(3), 0));
            out.dilationW = o->GetField<int32_t>(slot(4), 1);
            out.dilationH = o->GetField<int32_t>(slot(5), 1);
            break;
        // The depth multiplier takes slot 3 here, so the activation and the dilations sit one slot
        // later than in the Conv2D table.
        case kDepthwiseOptions:
            ok = r.scalar<int8_t>(o, slot(0)) && r.scalar<int32_t>(o, slot(1)) &&
                 r.scalar<int32_t>(o, slot(2)) && r.scalar<int32_t>(o, slot(3)) &&
                 r.scalar<int8_t>(o, slot(4)) && r.scalar<int32_t>(o, slot(5)) &&
                 r.scalar<int32_t>(o, slot(6));
            if (!ok) break;
            out.padding = o->GetField<int8_t>(slot(0), 0) == 1 ? Padding::valid : Padding::same;
            out.strideW = o->GetField<int32_t>(slot(1), 0);
            out.strideH = o->GetField<int32_t>(slot(2), 0);
            out.depthMultiplier = o->GetField<int32_t>(slot(3), 0);
            out.activation = activationOf(o->GetField<int8_t>(slot(4), 0));
            out.dilationW = o->GetField<int32_t>(slot(5), 1);
            out.dilationH = o->GetField<int32_t>(slot(6), 1);
            break;
        case kPool2DOptions:
            ok = r.scalar<int8_t>(o, slot(0)) && r.scalar<int32_t>(o, slot(1)) &&
                 r.scalar<int32_t>(o, slot(2)) && r.scalar<int32_t>(o, slot(3)) &&
                 r.scalar<int32_t>(o, slot(4)) && r.scalar<int8_t>(o, slot(5));
            if (!ok) break;
            out.padding = o->GetField<int8_t>(slot(0), 0) == 1 ? Padding::valid : Padding::same;
            out.strideW = o->GetField<int32_t>(slot(1), 0);
            out.strideH = o->GetField<int32_t>(slot(2), 0);
            // Width precedes height in these tables, while the XNNPACK calls that consume the
            // values take height first.
            out.filterW = o->GetField<int32_t>(slot(3), 0);
            out.filterH = o->GetField<int32_t>(slot(4), 0);
            out.activation = activationOf(o->GetField<int8_t>(slot(5), 0));
            break;
        case kFullyConnectedOptions:
            ok = r.scalar<int8_t>(o, slot(0)) && r.scalar<int8_t>(o, slot(1)) &&
                 r.scalar<uint8_t>(o, slot(2));
            if (!ok) break;
            out.activation = activationOf(o->GetField<int8_t>(slot(0), 0));
            // The activation field doubles as a rejection marker: Activation::other has no clamp
            // range, so defining the fully-connected node fails for any weight layout but 0.
            if (o->GetField<int8_t>(slot(1), 0) != 0)
                out.activation = Activation::other;  // shuffled weights
            out.keepDims = o->GetField<uint8_t>(slot(2), 0) != 0;
            break;
        case kConcatenationOptions:
            ok = r.scalar<int32_t>(o, slot(0)) && r.scalar<int8_t>(o, slot(1));
            if (!ok) break;
            out.axis = o->GetField<int32_t>(slot(0), 0);
            out.activation = activationOf(o->GetField<int8_t>(slot(1), 0));
            break;
        case kAddOptions:
            ok = r.scalar<int8_t>(o, slot(0));
            if (!ok) break;
            out.activation = activationOf(o->GetField<int8_t>(slot(0), 0));
            break;
        case kResizeBilinearOptions:
            ok = r.scalar<uint8_t>(o, slot(2)) && r.scalar<uint8_t>(o, slot(3));
            if (!ok) break;
            out.alignCorners = o->GetField<uint8_t>(slot(2), 0) != 0;
            out.halfPixelCenters = o->GetField<uint8_t>(slot(3), 0) != 0;
            break;
        case kReducerOptions:
            ok = r.scalar<uint8_t>(o, slot(0));
            if (!ok) break;
            out.keepDims = o->GetField<uint8_t>(slot(0), 0) != 0;
            break;
        default:
            break;  // options we do not use
    }
    r.end();
    if (!ok) return r.fail("operator options are malformed");
    // Besides refusing zero and negative values, the upper bounds keep later int arithmetic small:
    // filterH * filterW is at most 4096 * 4096 = 2^24.
    if (out.strideW < 1 || out.strideH < 1 || out.dilationW < 1 || out.dilationH < 1 ||
        out.filterW < 1 || out.filterH < 1 || out.depthMultiplier < 1 || out.strideW > 64 ||
        out.strideH > 64 || out.dilationW > 64 || out.dilationH > 64 || out.filterW > 4096 ||
        out.filterH > 4096 || out.depthMultiplier > 4096) {
        // Zero strides come from option tables of another operator type than declared.
        if (type == kConv2DOptions || type == kDepthwiseOptions || type == kPool2DOptions)
            return r.fail("operator options are out of range");
    }
    return true;
}

}  // namespace

// Bytes per element as stored in the file; 0 marks a type whose constants cannot be read.
size_t elementSize(TensorType type) {
    switch (type) {
        case TensorType::float32:
            return 4;
        case TensorType::float16:
            return 2;
        case TensorType::int32:
            return 4;
        case TensorType::other:
            return 0;
    }
    return 0;
}

// An empty shape gives 1, the count of a scalar. The product is not checked for overflow here,
// because readModel() has already capped it for the tensors it returns.
size_t Tensor::elementCount() const {
    size_t n = 1;
    for (int d : shape) n *= static_cast<size_t>(d);
    return n;
}

Result<Model> readModel(std::vector<std::uint8_t> bytes) {
    auto fail = [](const std::string& what) { return Failure{what}; };
    // Four bytes of root offset and four of identifier are the least the checks below touch.
    if (bytes.size() < 8) return fail("model file is too short");
    // Flatbuffers offsets are 32 bits wide, and the verifier expects a buffer below this size.
    if (bytes.size() >= std::numeric_limits<int32_t>::max()) return fail("model file is too large");
    if (std::string_view(reinterpret_cast<const char*>(bytes.data()) + 4, 4) != "TFL3")
        return fail("not a model file (no TFL3 identifier)");

    // Nesting is limited to 64 levels and the whole pass to 1000000 tables, which bounds the work
    // a malformed file can cause.
    Verifier verifier(bytes.data(), bytes.size(), 64, 1000000);
    Reader r{verifier, {}};
    // Has to come before GetRoot(), which follows the offset without checking it.
    if (!verifier.VerifyOffset(0)) return fail("model root offset is out of range");
    const Table* root = flatbuffers::GetRoot<Table>(bytes.data());

    Model model;
    if (!r.table(root) || !r.tables(root, kModelOperatorCodes) ||
        !r.tables(root, kModelSubgraphs) || !r.tables(root, kModelBuffers))
        return fail("model table is malformed");
    r.end();

    // Operator codes: the newer int32 field and the deprecated byte; the larger one is meant.
    std::vector<int> codes;
    if (const auto* v = root->GetPointer<const TableVector*>(kModelOperatorCodes)) {
        for (flatbuffers::uoffset_t i = 0; i < v->size(); ++i) {
            const Table* c = v->Get(i);
            if (!r.table(c) || !r.scalar<int8_t>(c, kCodeDeprecated) ||
                !r.scalar<int32_t>(c, kCodeBuiltin))
                return fail("operator code table is malformed");
            r.end();
            // A file with byte 3 and no int32 field gives max(3, 0) = 3; one with byte 127 and
            // int32 150 gives 150.
            codes.push_back(std::max<int>(c->GetField<int8_t>(kCodeDeprecated, 0),
                                          c->GetField<int32_t>(kCodeBuiltin, 0)));
        }
    }

    // Buffers: inline data, or an offset/size pair into the file for large models.
    struct Range {
        size_t offset = 0, size = 0;
    };
    std::vector<Range> buffers;
    if (const auto* v = root->GetPointer<const TableVector*>(kModelBuffers)) {
        for (flatbuffers::uoffset_t i = 0; i < v->size(); ++i) {
            const Table* b = v->Get(i);
            if (!r.table(b) || !r.bytes(b, kBufferData) || !r.scalar<uint64_t>(b, kBufferOffset) ||
                !r.scalar<uint64_t>(b, kBufferSize))
                return fail("buffer table is malformed");
            r.end();
            Range range;
            if (const auto* d = b->GetPointer<const flatbuffers::Vector<uint8_t>*>(kBufferData)) {
                // Stored relative to the start of the file, so the range stays meaningful after
                // the bytes move into the Model.
                range.offset = static_cast<size_t>(d->data() - bytes.data());
                range.size = d->size();
            } else {
                const uint64_t off = b->GetField<uint64_t>(kBufferOffset, 0);
                const uint64_t size = b->GetField<uint64_t>(kBufferSize, 0);
                // Written as a subtraction so that off + size cannot wrap. In a file of 1000
                // bytes, offset 900 with size 200 fails because 200 > 100. Offsets 0 and 1 mean
                // there is no external data.
                if (off > 1 && (off > bytes.size() || size > bytes.size() - off))
                    return fail("buffer " + std::to_string(i) + " lies outside the file");
                if (off > 1) range = {static_cast<size_t>(off), static_cast<size_t>(size)};
            }
            // Empty buffers are added too, because tensors refer to buffers by position in this
            // list.
            buffers.push_back(range);
        }
    }

    const auto* graphs = root->GetPointer<const TableVector*>(kModelSubgraphs);
    if (!graphs || graphs->size() != 1) return fail("model must have exactly one subgraph");
    const Table* g = graphs->Get(0);
    if (!r.table(g) || !r.tables(g, kGraphTensors) || !r.ints(g, kGraphInputs) ||
        !r.ints(g, kGraphOutputs) || !r.tables(g, kGraphOperators))
        return fail("subgraph table is malformed");
    r.end();

    const auto* tensors = g->GetPointer<const TableVector*>(kGraphTensors);
    if (!tensors || tensors->size() == 0) return fail("subgraph has no tensors");
    for (flatbuffers::uoffset_t i = 0; i < tensors->size(); ++i) {
        const Table* t = tensors->Get(i);
        if (!r.table(t) || !r.ints(t, kTensorShape) || !r.scalar<int8_t>(t, kTensorType) ||
            !r.scalar<uint32_t>(t, kTensorBuffer) || !r.string(t, kTensorName))
            return fail("tensor table " + std::to_string(i) + " is malformed");
        r.end();
        Tensor tensor;
        tensor.shape = toVector(t->GetPointer<const IntVector*>(kTensorShape));
        tensor.type = typeOf(t->GetField<int8_t>(kTensorType, 0));
        if (const auto* name = t->GetPointer<const flatbuffers::String*>(kTensorName))
            tensor.name = name->str();
        if (tensor.shape.size() > 6)
            return fail("tensor " + tensor.name + " has too many dimensions");
        size_t n = 1;
        for (int d : tensor.shape) {
            // Dividing the cap by the running product tests n * d without overflowing. Zero and
            // negative sizes are refused as well, so later code may divide by any dimension.
            if (d < 1 || static_cast<size_t>(d) > kMaxElements / n)
                return fail("tensor " + tensor.name + " has an invalid shape");
            n *= static_cast<size_t>(d);
        }
        const uint32_t b = t->GetField<uint32_t>(kTensorBuffer, 0);
        // Index 0 is accepted even if the file has no buffers at all, which is why the lookup
        // below tests b != 0 first.
        if (b >= buffers.size() && !(b == 0 && buffers.empty()))
            return fail("tensor " + tensor.name + " names a missing buffer");
        // Buffer 0 is the format's empty sentinel; other empty buffers mean "no data" too.
        if (b != 0 && buffers[b].size > 0) {
            const size_t want = n * elementSize(tensor.type);
            if (want == 0)
                return fail("tensor " + tensor.name + " has constant data of an unsupported type");
            // The exact match lets constants be copied by element count without another bounds
            // check. A float16 tensor of shape {2, 3} needs 6 * 2 = 12 bytes.
            if (buffers[b].size != want)
                return fail("tensor " + tensor.name + " data size does not match its shape");
            tensor.dataOffset = buffers[b].offset;
            tensor.dataSize = buffers[b].size;
        }
        model.tensors.push_back(std::move(tensor));
    }

    const int tensorCount = static_cast<int>(model.tensors.size());
    // Returns whether each index names an existing tensor. -1 is accepted just for operator
    // inputs, where it marks an omitted optional one.
    auto checkIndices = [&](const std::vector<int>& v, bool allowMissing) {
        for (int i : v) {
            if (i == -1 && allowMissing) continue;
            if (i < 0 || i >= tensorCount) return false;
        }
        return true;
    };
    model.inputs = toVector(g->GetPointer<const IntVector*>(kGraphInputs));
    model.outputs = toVector(g->GetPointer<const IntVector*>(kGraphOutputs));
    if (model.inputs.empty() || model.outputs.empty() || !checkIndices(model.inputs, false) ||
        !checkIndices(model.outputs, false))
        return fail("subgraph inputs or outputs are invalid");

    if (const auto* ops = g->GetPointer<const TableVector*>(kGraphOperators)) {
        for (flatbuffers::uoffset_t i = 0; i < ops->size(); ++i) {
            const Table* o = ops->Get(i);
            if (!r.table(o) || !r.scalar<uint32_t>(o, kOpCodeIndex) || !r.ints(o, kOpInputs) ||
                !r.ints(o, kOpOutputs) || !r.scalar<uint8_t>(o, kOpOptionsType) ||
                !r.subtable(o, kOpOptions))
                return fail("operator " + std::to_string(i) + " is malformed");
            r.end();
            Operator op;
            const uint32_t ci = o->GetField<uint32_t>(kOpCodeIndex, 0);
            // Operators name their kind indirectly through the code table, so the index is checked
            // before it is replaced by the code.
            if (ci >= codes.size()) return fail("operator " + std::to_string(i) + " has no code");
            op.code = codes[ci];
            op.inputs = toVector(o->GetPointer<const IntVector*>(kOpInputs));
            op.outputs = toVector(o->GetPointer<const IntVector*>(kOpOutputs));
            if (!checkIndices(op.inputs, true) || !checkIndices(op.outputs, false) ||
                op.outputs.empty())
                return fail("operator " + std::to_string(i) + " names a missing tensor");
            if (!readOptions(r, o, op)) return fail("operator " + std::to_string(i) + ": " + r.why);
            model.operators.push_back(std::move(op));
        }
    }
    if (model.operators.empty()) return fail("subgraph has no operators");
    // Done last, because the table pointers used above point into these bytes. Moving a vector
    // keeps its storage, and the recorded offsets stay valid.
    model.bytes = std::move(bytes);
    return model;
}

Result<Model> loadModel(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Failure{"cannot read " + path.string()};
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    auto model = readModel(std::move(bytes));
    if (!model) return Failure{path.string() + ": " + model.message()};
    return model;
}

}  // namespace varrelin::detector
