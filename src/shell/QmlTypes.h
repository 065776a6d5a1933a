#pragma once

namespace varrelin {

// Registers the palette and the native items that the views use (module "Varrelin").
void registerQmlTypes();

}  // namespace varrelin
