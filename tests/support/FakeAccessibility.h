#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "services/AccessibilityService.h"

namespace varrelin::test {

// An accessibility tree the test builds: elements with a role, a frame and a parent. The element
// at a point is the last added one whose hit area (its frame unless given) contains the point,
// so children added after their parents are found first, as the deepest element would be.
class FakeAccessibility final : public AccessibilityService {
  public:
    struct Node final : Element {
        int id = 0;
        std::optional<AccessibleRole> role;
        std::optional<Rect> frame;
        std::optional<Rect> hitArea;
        std::shared_ptr<const Node> parent;
    };

    // Adds an element; returns its id for children to name as parent (-1: none).
    int add(std::optional<AccessibleRole> role, std::optional<Rect> frame, int parent = -1,
            std::optional<Rect> hitArea = std::nullopt);

    bool isTrusted() override { return trusted; }
    bool requestTrust() override {
        ++trustRequests;
        return trusted;
    }
    ElementRef elementAt(Point p) override;
    std::optional<AccessibleRole> role(const Element& e) override;
    std::optional<Rect> frame(const Element& e) override;
    ElementRef parent(const Element& e) override;

    bool trusted = true;
    int trustRequests = 0;
    std::vector<Point> probes;  // every point asked about, in order
    int attributeCalls = 0;     // role, frame and parent reads

  private:
    std::vector<std::shared_ptr<Node>> nodes_;
};

}  // namespace varrelin::test
