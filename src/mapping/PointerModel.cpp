/*
 * Converts models to and from their stored names and gives their coefficient counts; reading a
 * name back searches the output of the forward conversion, so the two directions cannot disagree.
 */
#include "mapping/PointerModel.h"

namespace varrelin {

std::string_view pointerModelRaw(PointerModel model) {
    switch (model) {
        case PointerModel::homography:
            return "homography";
        case PointerModel::quadratic:
            return "quadratic";
        case PointerModel::aim:
            return "aim";
        case PointerModel::aimCurved:
            return "aimCurved";
    }
    return "homography";
}

std::optional<PointerModel> pointerModelFromRaw(std::string_view raw) {
    for (PointerModel m : kAllPointerModels) {
        if (pointerModelRaw(m) == raw) return m;
    }
    return std::nullopt;
}

size_t pointerModelParameterCount(PointerModel model) {
    switch (model) {
        case PointerModel::homography:
            return 0;
        case PointerModel::quadratic:
            return 15;
        case PointerModel::aim:
            // Six centre and scale numbers, then five feature weights for x and five for y, 16 in
            // total; this must match the list length feats returns for the model.
            return 6 + 2 * 5;
        case PointerModel::aimCurved:
            return 6 + 2 * 8;
    }
    return 0;
}

}  // namespace varrelin
