// The seed of a test that draws random moments: printed on every run so that a failure can be replayed,
// and taken from an environment variable when one is given.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <random>

// Returns the seed named by `variable` when it is set, else a fresh one; prints "what: variable=seed".
inline unsigned ReplaySeed(const char* variable, const char* what) {
  const char* text = std::getenv(variable);
  const unsigned seed = text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : std::random_device{}();
  std::printf("%s: %s=%u\n", what, variable, seed);
  std::fflush(stdout);
  return seed;
}
