#pragma once
// Classes of the widget library that programs use carry QVRUI_EXPORT; the rest stays inside.
#define QVRUI_EXPORT __attribute__((visibility("default")))
