#pragma once

#include "common/TaskQueue.h"

namespace varrelin {

// The thread that owns the windows and every published value. The application implements it on
// its event loop; tests and the headless replay use a ManualQueue. Engine code only ever posts
// to it asynchronously: the engine queue never waits for the main thread.
using MainThread = TaskQueue;

}  // namespace varrelin
