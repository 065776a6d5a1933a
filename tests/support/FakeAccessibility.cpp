/*
 * Answers accessibility queries from a flat list of nodes linked to their parents, and records the
 * probes and attribute reads so tests can check how much was asked.
 */
#include "FakeAccessibility.h"

namespace varrelin::test {

namespace {

bool contains(const Rect& r, Point p) {
    // All four edges count as inside, so a point on a shared border hits both rectangles.
    return p.x >= r.minX() && p.x <= r.maxX() && p.y >= r.minY() && p.y <= r.maxY();
}

}  // namespace

int FakeAccessibility::add(std::optional<AccessibleRole> role, std::optional<Rect> frame,
                           int parent, std::optional<Rect> hitArea) {
    auto node = std::make_shared<Node>();
    node->id = int(nodes_.size());
    node->role = role;
    node->frame = frame;
    node->hitArea = hitArea;
    // Ids are indexes into nodes_, so a parent must be added first; an id out of range leaves the
    // node without one.
    if (parent >= 0 && parent < int(nodes_.size())) node->parent = nodes_[size_t(parent)];
    nodes_.push_back(node);
    return node->id;
}

AccessibilityService::ElementRef FakeAccessibility::elementAt(Point p) {
    probes.push_back(p);
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
        const auto& area = (*it)->hitArea ? (*it)->hitArea : (*it)->frame;
        // A node with neither hit area nor frame is never found.
        if (area && contains(*area, p)) return *it;
    }
    return nullptr;
}

std::optional<AccessibleRole> FakeAccessibility::role(const Element& e) {
    ++attributeCalls;
    // The cast requires an element that came from this fake.
    return static_cast<const Node&>(e).role;
}

std::optional<Rect> FakeAccessibility::frame(const Element& e) {
    ++attributeCalls;
    return static_cast<const Node&>(e).frame;
}

AccessibilityService::ElementRef FakeAccessibility::parent(const Element& e) {
    ++attributeCalls;
    return static_cast<const Node&>(e).parent;
}

}  // namespace varrelin::test
