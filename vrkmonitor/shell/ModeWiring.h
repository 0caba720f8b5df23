#pragma once
#include "core/ModeHooks.h"
#include "jobs/JobRun.h"

// The hooks of this build: where each area plugs its part of start-up in.
ModeHooks buildModeHooks();

// The windows of the charge step: the QR login, the per-job window with the self-service panel,
// and the decision of quiet production jobs without a window.
ChargeWindows chargeWindows();
