#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/Point.h"

namespace varrelin::test {

// One element of a program as AT-SPI describes it.
struct AtspiNode {
    int depth = 0;
    std::string role;  // libatspi's role name: "push button", "check box", ...
    std::string name;
    Rect extents;                     // in the coordinates asked for
    std::vector<std::string> states;  // libatspi's state names: "checked", "showing", ...
    bool has(const std::string& state) const;
};

// The elements of the first application whose accessible name is `app` on this process's
// accessibility bus, in tree order (at most `limit`), with extents relative to their window when
// `windowCoordinates` (GTK 4 answers no other) or to the screen; none when no such application is
// registered. With `skipHidden`, what lies inside an element of no size is left out (GTK's hidden
// pages; a browser's document reports no size of its own, so not for browsers).
std::optional<std::vector<AtspiNode>> atspiTree(const std::string& app, bool windowCoordinates,
                                                bool skipHidden = false, int limit = 4000);

// One line per element: "DEPTH<TAB>ROLE<TAB>NAME<TAB>X Y W H<TAB>STATE,STATE,..."; and back.
std::string atspiLine(const AtspiNode& n);
std::optional<AtspiNode> parseAtspiLine(const std::string& line);

// The first element with this role and name (none: any name) that has a size.
std::optional<AtspiNode> findAtspiNode(const std::vector<AtspiNode>& nodes, const std::string& role,
                                       const std::optional<std::string>& name);

}  // namespace varrelin::test
