#pragma once

#include <string>
#include <utility>
#include <vector>

namespace varrelin::test {

// A picture of one of mutter's monitors as its screen-cast interface streams it (what mutter
// composites, X and Wayland windows alike): a screen-cast session on the bus at `busAddress`, and
// one frame of the stream saved as PNG by GStreamer's PipeWire source. `env` reaches PipeWire.
// Empty when it worked, else what failed.
std::string screenCastShot(const std::string& busAddress, const std::string& connector,
                           const std::string& pngPath,
                           const std::vector<std::pair<std::string, std::string>>& env);

}  // namespace varrelin::test
