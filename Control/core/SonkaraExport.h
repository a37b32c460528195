#pragma once

// What libSonkara.so publishes. The library is built with hidden symbols; only what is
// marked here is seen by hosts, which declare it the same way when they include it.
#define SONKARA_EXPORT __attribute__((visibility("default")))
