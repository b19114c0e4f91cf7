// RunTypes: the run's phase and stop-request values shared by the run, the
// output page's button states and the results report.
#pragma once

#include <cstdint>

enum class RunPhase : uint8_t { Idle = 0, Running = 1, Finished = 3, Interrupted = 4 };
enum class RunStopRequest : uint8_t { None = 0, PauseRequested = 1, Abort = 2 };
