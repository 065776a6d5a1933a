/*
 * Reads one running application's accessibility tree through libatspi into plain records that can
 * be written as text, parsed back and searched. atspiTree finds the application among the
 * desktop's children and walks it depth first, copying what it needs, so the result holds no
 * libatspi objects. atspiLine and parseAtspiLine are two directions of one tab-separated format
 * and must change together. findAtspiNode needs only the records, read live or parsed.
 */
#include "AtspiTree.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <functional>
#include <sstream>

namespace varrelin::test {

bool AtspiNode::has(const std::string& state) const {
    return std::find(states.begin(), states.end(), state) != states.end();
}

namespace {

// Takes ownership of a string from libatspi: copies it, then frees it. Null, as a failed call
// returns, becomes an empty string.
std::string take(gchar* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

// Looks the name up in GLib's enum registry; a value not registered there comes out as its decimal
// number.
std::string stateName(AtspiStateType t) {
    GEnumClass* states = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
    const GEnumValue* v = g_enum_get_value(states, t);
    std::string out = v ? v->value_nick : std::to_string(t);
    g_type_class_unref(states);
    return out;
}

}  // namespace

std::optional<std::vector<AtspiNode>> atspiTree(const std::string& app, bool windowCoordinates,
                                                bool skipHidden, int limit) {
    // atspi_init returns 1 when it was already initialised, so repeated calls in one process go
    // on.
    if (const int r = atspi_init(); r != 0 && r != 1) return std::nullopt;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return std::nullopt;
    AtspiAccessible* found = nullptr;
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int k = 0; !found && k < apps; ++k) {
        AtspiAccessible* a = atspi_accessible_get_child_at_index(desktop, k, nullptr);
        if (!a) continue;
        if (take(atspi_accessible_get_name(a, nullptr)) == app) {
            found = a;
        } else {
            g_object_unref(a);
        }
    }
    g_object_unref(desktop);
    if (!found) return std::nullopt;
    std::vector<AtspiNode> out;
    const AtspiCoordType coords =
        windowCoordinates ? ATSPI_COORD_TYPE_WINDOW : ATSPI_COORD_TYPE_SCREEN;
    // Appends an element before its children, so `out` is in pre-order and `depth` alone is enough
    // to recover the nesting.
    const std::function<void(AtspiAccessible*, int)> visit = [&](AtspiAccessible* a, int depth) {
        if (static_cast<int>(out.size()) >= limit || depth > 40) return;
        AtspiNode n;
        n.depth = depth;
        n.role = take(atspi_accessible_get_role_name(a, nullptr));
        n.name = take(atspi_accessible_get_name(a, nullptr));
        bool hidden = false;
        if (AtspiComponent* comp = atspi_accessible_get_component_iface(a)) {
            if (AtspiRect* r = atspi_component_get_extents(comp, coords, nullptr)) {
                n.extents = {double(r->x), double(r->y), double(r->width), double(r->height)};
                // Depths 0 and 1, the application and its direct children, never count as hidden,
                // so their contents are still walked. A side of 1 or less counts as no size.
                hidden = depth > 1 && (r->width <= 1 || r->height <= 1);
                g_free(r);
            }
            g_object_unref(comp);
        }
        if (AtspiStateSet* set = atspi_accessible_get_state_set(a)) {
            if (GArray* states = atspi_state_set_get_states(set)) {
                for (guint k = 0; k < states->len; ++k)
                    n.states.push_back(stateName(g_array_index(states, AtspiStateType, k)));
                g_array_free(states, TRUE);
            }
            g_object_unref(set);
        }
        // Stored before the hidden check: a hidden element is listed itself, and only its
        // descendants are left out.
        out.push_back(std::move(n));
        if (skipHidden && hidden) return;
        const int children = atspi_accessible_get_child_count(a, nullptr);
        for (int k = 0; k < children; ++k) {
            if (AtspiAccessible* c = atspi_accessible_get_child_at_index(a, k, nullptr)) {
                visit(c, depth + 1);
                g_object_unref(c);
            }
        }
    };
    visit(found, 0);
    g_object_unref(found);
    return out;
}

std::string atspiLine(const AtspiNode& n) {
    std::ostringstream out;
    out << n.depth << '\t' << n.role << '\t' << n.name << '\t' << n.extents.x << ' ' << n.extents.y
        << ' ' << n.extents.width << ' ' << n.extents.height << '\t';
    for (size_t k = 0; k < n.states.size(); ++k) out << (k ? "," : "") << n.states[k];
    return out.str();
}

std::optional<AtspiNode> parseAtspiLine(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    // Four fields are enough: with no states the line ends in a tab, and getline yields no empty
    // field after it.
    if (fields.size() < 4) return std::nullopt;
    AtspiNode n;
    n.depth = std::atoi(fields[0].c_str());
    n.role = fields[1];
    n.name = fields[2];
    std::istringstream extents(fields[3]);
    if (!(extents >> n.extents.x >> n.extents.y >> n.extents.width >> n.extents.height))
        return std::nullopt;
    if (fields.size() > 4) {
        std::istringstream states(fields[4]);
        for (std::string s; std::getline(states, s, ',');) n.states.push_back(s);
    }
    return n;
}

std::optional<AtspiNode> findAtspiNode(const std::vector<AtspiNode>& nodes, const std::string& role,
                                       const std::optional<std::string>& name) {
    for (const auto& n : nodes) {
        // Elements without a positive width and height are passed over, so a later match with a
        // size wins.
        if (n.role == role && (!name || n.name == *name) && n.extents.width > 0 &&
            n.extents.height > 0)
            return n;
    }
    return std::nullopt;
}

}  // namespace varrelin::test
